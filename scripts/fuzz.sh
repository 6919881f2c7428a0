#!/usr/bin/env bash
# Builds the surf list fuzzer (libFuzzer, ASan, UBSan) with the release's
# clang in build-fuzz/ (the fuzz preset) and runs it for a bounded time on a
# copy of fuzz/corpus/. Exits non-zero on any crash, leak, sanitizer report or
# mismatch; the failing input is kept in build-fuzz/run/artifacts/.
#
# Usage: scripts/fuzz.sh [seconds] [--update-corpus]
#   seconds          fuzzing time, 60 unless given
#   --update-corpus  afterwards merge the inputs that add coverage into
#                    fuzz/corpus/ (left alone otherwise)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

seconds=60
update_corpus=false
for arg in "$@"; do
    case $arg in
    --update-corpus) update_corpus=true ;;
    '' | *[!0-9]*)
        echo "usage: $0 [seconds] [--update-corpus]" >&2
        exit 2
        ;;
    *) seconds=$arg ;;
    esac
done

# The release's default clang, and the sanitizers' and libFuzzer's runtime
# of that same version, whatever its number.
"$root/scripts/install-deps.sh" clang libclang-rt-dev

build=$root/build-fuzz
"$root/scripts/build.sh" --preset fuzz "$build" --target surflist_fuzzer

# The run works on a copy, so fuzzing does not churn the committed corpus.
run=$build/run
rm -rf "$run"
mkdir -p "$run/corpus" "$run/artifacts"
cp -R "$root/fuzz/corpus/." "$run/corpus/"

# Saving syncs the file to disk; on a RAM disk that costs nothing, so the
# fuzzer's scratch files go there when there is one.
scratch_parent=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch_parent=/dev/shm
scratch=$(mktemp -d "$scratch_parent/cyclara-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

fuzzer=$build/fuzz/surflist_fuzzer
status=0
started=$SECONDS
TMPDIR=$scratch "$fuzzer" -max_total_time="$seconds" -max_len=65536 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$run/artifacts/" "$run/corpus" 2>"$run/fuzz.log" || status=$?

runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$run/fuzz.log" | tail -n 1)
elapsed=$((SECONDS - started))
artifacts=$(find "$run/artifacts" -type f | sort)
if [ "$status" -eq 0 ] && [ -z "$artifacts" ]; then
    result=ok
else
    result="FAILED (exit $status)"
    tail -n 60 "$run/fuzz.log" >&2
fi

if [ "$update_corpus" = true ] && [ "$result" = ok ]; then
    # Merging adds only inputs that bring new coverage, under content names.
    TMPDIR=$scratch "$fuzzer" -merge=1 -max_len=65536 "$root/fuzz/corpus" "$run/corpus" 2>>"$run/fuzz.log"
    files=$(find "$root/fuzz/corpus" -type f | wc -l)
    bytes=$(du -sb "$root/fuzz/corpus" | cut -f1)
    echo "fuzz/corpus: $files files, $bytes bytes"
    if [ "$files" -ge 200 ] || [ "$bytes" -ge 1000000 ]; then
        echo "fuzz/corpus has grown too big to commit" >&2
    fi
fi

echo "surflist fuzzer: ${runs:-?} executions in $elapsed s, result: $result${artifacts:+, inputs: $artifacts}"
[ "$result" = ok ]
