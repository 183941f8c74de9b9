#!/usr/bin/env bash
# Builds a release of trevok with its version stamped and lays out the release feed for it:
#   OUT/latest.json  OUT/VERSION/release.json  OUT/VERSION/SHA256SUMS
#   OUT/VERSION/trevok_VERSION_linux_amd64.tar.gz
# The folder can be copied as it is to any static web host; `trevok update` reads it from
# the address in TREVOK_RELEASES_URL (or the default feed).
# Usage: scripts/release.sh [--no-latest] [--binary PATH] VERSION [OUT]   (OUT: dist/feed)
#   --no-latest   leaves latest.json alone (a pre-release, say)
#   --binary PATH packages a program already built with VERSION stamped instead of building
set -euo pipefail
usage="usage: scripts/release.sh [--no-latest] [--binary PATH] VERSION [OUT]"
latest=1
binary=""
while [[ $# -gt 0 && "$1" == --* ]]; do
  case "$1" in
    --no-latest) latest=0; shift ;;
    --binary) binary=$(realpath "${2:?$usage}"); shift 2 ;;
    *) echo "$usage" >&2; exit 1 ;;
  esac
done
version=${1:?$usage}
out=$(realpath -m "${2:-dist/feed}")
cd "$(dirname "$0")/.."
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

if [[ -z "$binary" ]]; then
  build=${BUILD_DIR:-build-release}
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTREVOK_TESTS=OFF -DTREVOK_FULL_VERSION="$version" >/dev/null
  cmake --build "$build" --target trevok
  binary="$build/trevok"
fi
# Nothing of the packager's own settings takes part in asking the program its version.
info=$(env -i PATH="$PATH" HOME=/nonexistent TREVOK_NO_UPDATE_CHECK=1 "$binary" version -o json)
stamped=$(jq -r .client.version <<<"$info")
if [[ "$stamped" != "$version" ]]; then
  echo "release: the built program says $stamped, not $version" >&2
  exit 1
fi
level=$(jq -r .client.api_level <<<"$info")

archive="trevok_${version}_${os}_${arch}.tar.gz"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
install -m 0755 "$binary" "$stage/trevok"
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
