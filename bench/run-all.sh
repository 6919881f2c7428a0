#!/usr/bin/env bash
# Runs every benchmark of a build and prints one table. Expects a display
# and the browser's environment, which scripts/bench.sh sets up.
# Usage: bench/run-all.sh BUILD-DIR
set -euo pipefail
build=$(cd "${1:?usage: run-all.sh BUILD-DIR}" && pwd)
bench="$build/bench"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
results="$work/results"
touch "$results"

# Each benchmark runs in a home folder of its own, started from it as a
# desktop starts a program: nothing an earlier run of any Qt program left
# there (dialog history, shader caches) changes what is measured, and
# nothing a benchmark writes stays in the user's home.
fresh_home() {
    rm -rf "$work/home"
    mkdir "$work/home"
}
in_home() {
    (cd "$work/home" && exec env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME \
        -u XDG_STATE_HOME HOME="$work/home" "$@")
}

# Runs one benchmark, keeping its rows and notes; the browser's chatter
# goes to a log that is shown only when the benchmark fails.
run() {
    local name=$1
    shift
    echo "running $name ..." >&2
    if ! in_home "$@" >"$work/out" 2>"$work/log"; then
        echo "$name failed:" >&2
        cat "$work/out" "$work/log" >&2
        printf 'ROW\t%s\t-\t-\t-\t-\tFAIL\n' "$name" >>"$results"
        return 0
    fi
    grep -E '^(ROW|NOTE)' "$work/out" >>"$results" || true
}

# A fresh process per size, so that the peaks of different sizes cannot mix.
for entries in 10000 100000 1000000; do
    fresh_home
    run "surf list $entries" "$bench/bench_surflist" "$entries"
done
fresh_home
run "visit timing" "$bench/bench_visits"
fresh_home
run "page change" "$bench/bench_pagechange"
fresh_home
run "start-up" "$bench/bench_startup" "$build/cyclara"

# After the long run, whatever is new under its home folder or under the
# program folder (the long-run executable's own) was left by the program.
# Files count with their size and time; folders by name only, since a file
# made and removed again leaves nothing behind but a folder's new time.
snapshot() {
    find "$work/home" "$bench" \( -type d -printf '%p\n' \) -o -printf '%p\t%s\t%T@\n' | sort
}
fresh_home
snapshot >"$work/before"
run "long run" "$bench/bench_longrun"
snapshot >"$work/after"
comm -13 "$work/before" "$work/after" | cut -f1 >"$work/left"
left=$(wc -l <"$work/left")
while read -r path; do
    printf 'NOTE\tleft behind: %s\n' "${path/#$work\/home/\$HOME}" >>"$results"
done <"$work/left"
printf 'ROW\tnothing left behind: new or changed under home and program folder\t%s\t0\t-\tnone\t%s\n' \
    "$left" "$([ "$left" -eq 0 ] && echo pass || echo FAIL)" >>"$results"

echo >&2
grep '^NOTE' "$results" | cut -f2- || true
echo
{
    printf 'benchmark\tfigure\treference\tratio\ttarget\tresult\n'
    grep '^ROW' "$results" | cut -f2-
} | column -t -s $'\t' -o ' | '
# A row that failed its target, or a benchmark that failed to run, fails the run.
! grep -q $'^ROW\t.*\tFAIL$' "$results"
