#!/usr/bin/env bash
# Builds a release of trevok with its version stamped and lays out the release feed for it:
#   OUT/latest.json  OUT/VERSION/release.json  OUT/VERSION/SHA256SUMS
#   OUT/VERSION/trevok_VERSION_linux_amd64.tar.gz
# The folder can be copied as it is to any static web host; `trevok update` reads it from
# the address in TREVOK_RELEASES_URL (or the default feed).
# Usage: scripts/release.sh VERSION [OUT]   (OUT defaults to dist/feed)
#   --no-latest as third argument leaves latest.json alone (a pre-release, say).
set -euo pipefail
cd "$(dirname "$0")/.."
version=${1:?usage: scripts/release.sh VERSION [OUT] [--no-latest]}
out=${2:-dist/feed}
latest=1
[[ "${3:-}" == "--no-latest" ]] && latest=0
if ! [[ "$version" =~ ^v(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)(-[0-9A-Za-z-]+(\.[0-9A-Za-z-]+)*)?$ ]]; then
  echo "release: \"$version\" is not a release version like v1.2.3" >&2
  exit 1
fi
case "$(uname -m)" in
  x86_64) arch=amd64 ;;
  aarch64) arch=arm64 ;;
  *) arch=$(uname -m) ;;
esac
os=linux

build=${BUILD_DIR:-build-release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTREVOK_TESTS=OFF -DTREVOK_FULL_VERSION="$version" >/dev/null
cmake --build "$build" --target trevok
stamped=$("$build/trevok" version -o json | jq -r .client.version)
if [[ "$stamped" != "$version" ]]; then
  echo "release: the built program says $stamped, not $version" >&2
  exit 1
fi
level=$("$build/trevok" version -o json | jq -r .client.api_level)

archive="trevok_${version}_${os}_${arch}.tar.gz"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
install -m 0755 "$build/trevok" "$stage/trevok"
cp README.md "$stage/README.md"
mkdir -p "$out/$version"
# Fixed owner, order and times: the same build gives the same archive.
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner --mtime='@0' -cf - trevok README.md |
  gzip -n -9 > "$out/$version/$archive"
(cd "$out/$version" && sha256sum "$archive" > SHA256SUMS)
printf '{"version":"%s","api_level":%s}\n' "$version" "$level" > "$out/$version/release.json"
if [[ $latest == 1 ]]; then
  cp "$out/$version/release.json" "$out/latest.json"
fi
echo "release $version written to $out"
