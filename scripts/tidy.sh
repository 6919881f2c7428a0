#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy on every C++ source file of
# the tree, each with its compile command: the fuzzer's from the fuzz preset's
# build folder (build-fuzz/, built here), every other from a configured build
# (default build/, as scripts/build.sh makes it). Any finding, and any error
# of clang-tidy itself, fails.
# Usage: scripts/tidy.sh [BUILD-DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
fuzz_build=$root/build-fuzz
[ -f "$build/compile_commands.json" ] || {
    echo "tidy: no $build/compile_commands.json; run scripts/build.sh first" >&2
    exit 1
}
# The fuzzer is compiled by clang alone, in a build of its own; building it
# there gives its compile command, and shows that it still builds.
"$root/scripts/install-deps.sh" clang libclang-rt-dev
"$root/scripts/build.sh" --preset fuzz "$fuzz_build" --target surflist_fuzzer

cd "$root"
# Each file is checked with its own compile command, as a file no build
# compiles would be checked with a guessed one, or not at all.
declare -A files=([$build]='' [$fuzz_build]='')
missing=()
while IFS= read -r file; do
    folder=$build
    [[ $file == fuzz/* ]] && folder=$fuzz_build
    if grep -qF "\"file\": \"$root/$file\"" "$folder/compile_commands.json"; then
        files[$folder]+="$file"$'\n'
    else
        missing+=("$file")
    fi
done < <(git ls-files '*.cpp')
if [ ${#missing[@]} -gt 0 ]; then
    echo "tidy: no compile command in $build for these files (configure it with every part on):" >&2
    printf '  %s\n' "${missing[@]}" >&2
    exit 1
fi

# One clang-tidy for each processor. The count of warnings it kept quiet
# (those in Qt's headers) is left out; its findings and errors are shown.
for folder in "$build" "$fuzz_build"; do
    printf '%s' "${files[$folder]}" | xargs -r -d '\n' -P "$(nproc)" -n 4 clang-tidy --quiet -p "$folder" \
        2> >(grep -v '^[0-9]* warnings\? generated\.$' >&2)
done
echo "tidy: every C++ file is clean"
