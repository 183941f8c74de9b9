#!/usr/bin/env bash
# Regenerates the real-tool report fixtures of this directory. Needs golang-go (Debian 12:
# Go 1.19), python3-pytest, libgtest-dev, g++ and cmake/ctest. The outputs are committed, so
# the tests never run these tools; run this script only to refresh them.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export GOCACHE=$tmp/gocache GOPATH=$tmp/gopath GOPROXY=off GOFLAGS=-mod=mod GOTOOLCHAIN=local

# Go: the module under gomod/ has passing, failing, skipped, nested and parallel tests, a
# panic, a TestMain that fails after its tests pass, a test killed by -timeout, a package
# without tests and one that does not compile. Go 1.19 reports the build failure as a plain
# "FAIL <pkg> [build failed]" line on stdout and the compiler output on stderr.
cd "$here/gomod"
go test -json -count=1 -timeout 3s ./... >"$here/go119-json.out" 2>/dev/null
go test -json -count=1 -timeout 3s ./... >"$here/go119-json-combined.out" 2>&1
# With -p 1 and the broken package named last, its FAIL line comes after other events.
go test -json -count=1 -p 1 ./calc ./mainfail ./broken >"$here/go119-json-late-fail.out" 2>/dev/null
go test -v -count=1 -timeout 3s ./... >"$here/go119-v.out" 2>&1
# Without -v only failures are listed, each followed by its log lines.
go test -count=1 ./calc ./mainfail >"$here/go119-plain.out" 2>&1

# pytest with captured output in the report.
cp -r "$here/pytest" "$tmp/pytest"
(cd "$tmp/pytest" && pytest-3 -p no:cacheprovider -o junit_logging=all \
  --junitxml="$here/pytest.xml" test_sample.py -q >/dev/null)

# GoogleTest.
g++ -std=c++20 -o "$tmp/gtest_sample" "$here/gtest/sample_test.cpp" -lgtest -lgtest_main -pthread
"$tmp/gtest_sample" --gtest_output="xml:$here/gtest.xml" >/dev/null

# CTest.
cmake -S "$here/ctest" -B "$tmp/ctest" -G Ninja >/dev/null
(cd "$tmp/ctest" && ctest --output-junit "$here/ctest.xml" >/dev/null 2>&1)
exit 0
