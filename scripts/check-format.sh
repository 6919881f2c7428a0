#!/usr/bin/env bash
# Fails when a C++ file in the repository is not formatted as .clang-format
# says, and names the files; `clang-format -i FILE` formats one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
unformatted=()
while IFS= read -r file; do
    if ! said=$(clang-format --dry-run --Werror "$file" 2>&1); then
        unformatted+=("$file")
        # Anything but a formatting finding is clang-format's own error.
        grep -q -e '-Wclang-format-violations' <<<"$said" || echo "$said" >&2
    fi
done < <(git ls-files '*.cpp' '*.h')
if [ ${#unformatted[@]} -gt 0 ]; then
    echo "check-format: not formatted by .clang-format:" >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    exit 1
fi
echo "check-format: all C++ files formatted"
