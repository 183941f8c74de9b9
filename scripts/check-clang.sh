#!/usr/bin/env bash
# Builds the program with clang++ 14 (the fuzzing compiler) under -Wall -Wextra -Werror,
# without precompiled headers so that a missing include shows. The build directory's
# compile_commands.json then serves scripts/check-tidy.sh. Argument: the build directory.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-clang}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++-14 \
  -DTREVOK_WERROR=ON -DTREVOK_PCH=OFF -DTREVOK_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target trevok
