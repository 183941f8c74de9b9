#!/usr/bin/env bash
# Installs the Debian packages trevok needs to build, test and benchmark. Idempotent;
# runs as root (CI, a fresh machine) or through sudo.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev
  libarchive-dev libcpp-httplib-dev libexpat1-dev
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

sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi

# simdjson is built into the program from Debian's source package, which the build fetches
# with `apt-get source` (cmake/Simdjson.cmake): that needs Debian's source index.
update=0
if ! apt-cache showsrc simdjson 2>/dev/null | grep -q '^Package: simdjson$'; then
  src_list=/etc/apt/sources.list.d/trevok-debian-src.sources
  if [[ ! -f "$src_list" ]]; then
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    echo "adding Debian's source index for $codename" >&2
    printf '%s\n' "Types: deb-src" "URIs: http://deb.debian.org/debian" "Suites: $codename" \
      "Components: main" "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" |
      $sudo tee "$src_list" >/dev/null
  fi
  update=1
fi

[[ ${#missing[@]} -eq 0 && $update -eq 0 ]] && exit 0
$sudo apt-get update -qq
[[ ${#missing[@]} -eq 0 ]] && exit 0
echo "installing: ${missing[*]}" >&2
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
