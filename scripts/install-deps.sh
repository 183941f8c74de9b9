#!/usr/bin/env bash
# Installs the Debian packages trevok needs to build, test and benchmark, and the official
# MCP TypeScript SDK (pinned by tests/mcp/sdk/package-lock.json) into .deps/mcp-sdk for the
# tool server's client test and benchmark. Idempotent; runs as root (CI, a fresh machine)
# or through sudo. With --demo, only what the demo builds and runs: the program and the
# fake server, without the test tools and the SDK.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

mode=${1:-}
# The fake server links GoogleTest (it fails the running test whose scripted answers were
# left unused), so the demo needs it too.
packages=(
  build-essential cmake ninja-build pkg-config git ccache
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev
  libarchive-dev libcpp-httplib-dev libexpat1-dev
  libgtest-dev libgmock-dev jq
)
if [[ "$mode" != "--demo" ]]; then
  packages+=(libbenchmark-dev clang-14 libclang-rt-14-dev clang-format-14 clang-tidy-14 curl json-schema-test-suite)
  # Node.js runs the SDK client; Debian's packages unless a node is installed already.
  if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    packages+=(nodejs npm)
  fi
fi
if [[ "$mode" == "--bench" ]]; then
  packages+=(hyperfine gh libxml2-utils golang-go time)
fi
# Tools that produced the committed report fixtures (tests/data/ingest/generate.sh); the
# tests themselves do not need them.
if [[ "$mode" == "--fixtures" ]]; then
  packages+=(golang-go python3-pytest)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# The JUnit reader needs expat's reparse deferral switch (2.6, or Debian 12's security
# updates of 2.5): an older installed libexpat1-dev is upgraded.
if [[ -f /usr/include/expat.h ]] && ! grep -q XML_SetReparseDeferralEnabled /usr/include/expat.h; then
  missing+=(libexpat1-dev)
fi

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

if [[ ${#missing[@]} -gt 0 || $update -eq 1 ]]; then
  $sudo apt-get update -qq
fi
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "installing: ${missing[*]}" >&2
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

[[ "$mode" == "--demo" ]] && exit 0

# The SDK, exactly as locked; reinstalled only when the lock file changed.
sdk_src="$root/tests/mcp/sdk"
sdk_dir="$root/.deps/mcp-sdk"
if ! cmp -s "$sdk_src/package-lock.json" "$sdk_dir/package-lock.json" ||
  [[ ! -f "$sdk_dir/node_modules/@modelcontextprotocol/sdk/package.json" ]]; then
  echo "installing the MCP TypeScript SDK into $sdk_dir" >&2
  rm -rf "$sdk_dir"
  mkdir -p "$sdk_dir"
  cp "$sdk_src/package.json" "$sdk_src/package-lock.json" "$sdk_dir/"
  (cd "$sdk_dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi
