#!/usr/bin/env bash
# Fails when a C++ file differs from what clang-format makes of it (.clang-format), and
# shows the difference. With --fix, formats the files in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=${CLANG_FORMAT:-$(command -v clang-format-14 || command -v clang-format)}
mapfile -d '' files < <(git ls-files -z -- 'src/*.h' 'src/*.cpp' 'src/*.inl' 'tests/*.h' 'tests/*.cpp' \
  'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp' 'fuzz/*.h' ':!tests/data/*')
if [[ "${1:-}" == "--fix" ]]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 20 -P "$(nproc)" "$clang_format" -i
  exit 0
fi
status=0
for f in "${files[@]}"; do
  if ! "$clang_format" "$f" | diff -u --label "$f" --label "$f (formatted)" "$f" -; then
    status=1
  fi
done
if [[ $status -ne 0 ]]; then
  echo "format differences: run scripts/check-format.sh --fix" >&2
fi
exit $status
