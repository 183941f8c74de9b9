#!/usr/bin/env bash
# Installs the Debian packages trevok needs to build, test and benchmark. Idempotent;
# runs as root (CI, a fresh machine) or through sudo.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libsimdjson-dev libpugixml-dev
  libarchive-dev libcpp-httplib-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev clang-format-14 clang-tidy-14 ccache
  curl jq
)
if [[ "${1:-}" == "--bench" ]]; then
  packages+=(hyperfine gh libxml2-utils golang-go time)
fi
# Tools that produced the committed report fixtures (tests/data/ingest/generate.sh); the
# tests themselves do not need them.
if [[ "${1:-}" == "--fixtures" ]]; then
  packages+=(golang-go python3-pytest)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
echo "installing: ${missing[*]}" >&2
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
