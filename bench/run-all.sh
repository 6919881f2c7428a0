#!/usr/bin/env bash
# Runs every benchmark of a build and prints one table. Expects a display
# and the browser's environment, which scripts/bench.sh sets up.
# Usage: bench/run-all.sh BUILD-DIR
set -euo pipefail
build=$(cd "${1:?usage: run-all.sh BUILD-DIR}" && pwd)
bench="$build/bench"
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
keeper=
trap '[ -z "$keeper" ] || kill "$keeper" 2>/dev/null; rm -rf "$work"' EXIT

# One client stays connected to the display for the whole table, as a
# desktop's do. An X server whose last client leaves resets: it compiles its
# keymap again, running xkbcomp and waiting for it deaf to every client,
# reads its cookies again and makes its socket file again; between two
# measured children that would be every time, and a child starting then
# waits on it.
xprop -root -spy >/dev/null 2>&1 &
keeper=$!
results="$work/results"
touch "$results"

# Each benchmark runs in a home folder of its own, started from it as a
# desktop starts a program: nothing an earlier run of any Qt program left
# there (dialog history, shader caches) changes what is measured, and
# nothing a benchmark writes stays in the user's home.
fresh_home() {
    rm -rf "${work:?}/home"
    mkdir "$work/home"
}
in_home() {
    (cd "$work/home" && exec env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME \
        -u XDG_STATE_HOME HOME="$work/home" "$@")
}

# Runs one benchmark, keeping its rows and notes, those it printed before it
# failed too; the browser's chatter goes to a log that is shown only when
# the benchmark fails, and then the table says why in a row of its own.
run() {
    local name=$1 status=0 why
    shift
    echo "running $name ..." >&2
    in_home "$@" >"$work/out" 2>"$work/log" || status=$?
    grep -E '^(ROW|NOTE)' "$work/out" >>"$results" || true
    if [ "$status" -ne 0 ]; then
        echo "$name failed:" >&2
        cat "$work/out" "$work/log" >&2
        why=$(grep -E ' failed: ' "$work/log" | tail -n 1 | sed 's/^[^ ]* failed: //' || true)
        printf 'ROW\t%s: rows after the last above\tnot measured\t-\t-\tmeasured\tFAIL\n' \
            "$name" >>"$results"
        printf 'NOTE\t%s: not measured further: %s\n' "$name" "${why:-status $status}" >>"$results"
    fi
    return 0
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

# After a run, whatever is new under its home folder or under the program
# folder (the long-run executable's own) was left by the program, or by the
# services a screen reader's session starts for it (its settings among them).
# Files count with their size and time; folders by name only, since a file
# made and removed again leaves nothing behind but a folder's new time.
snapshot() {
    find "$work/home" "$bench" \( -type d -printf '%p\n' \) -o -printf '%p\t%s\t%T@\n' | sort
}
# Runs a benchmark in a fresh home folder, then adds the row of what it left.
run_leaving_nothing() {
    local name=$1 left
    fresh_home
    snapshot >"$work/before"
    run "$@"
    snapshot >"$work/after"
    comm -13 "$work/before" "$work/after" | cut -f1 >"$work/left"
    left=$(wc -l <"$work/left")
    while read -r path; do
        printf 'NOTE\t%s: left behind: %s\n' "$name" "${path/#$work\/home/\$HOME}" >>"$results"
    done <"$work/left"
    printf 'ROW\t%s: nothing left behind, new or changed under home and program folder\t%s\t0\t-\tnone\t%s\n' \
        "$name" "$left" "$([ "$left" -eq 0 ] && echo pass || echo FAIL)" >>"$results"
}
run_leaving_nothing "long run" "$bench/bench_longrun"

# With a screen reader active: CPU time and memory beside the bare view with
# its accessibility on too.
run_leaving_nothing "with a screen reader" "$here/reader-session.sh" "$bench/bench_longrun" --reader

echo >&2
grep '^NOTE' "$results" | cut -f2- || true
echo
{
    printf 'benchmark\tfigure\treference\tratio\ttarget\tresult\n'
    grep '^ROW' "$results" | cut -f2-
} | column -t -s $'\t' -o ' | '
# A row that failed its target, or a benchmark that failed to run, fails the run.
! grep -q $'^ROW\t.*\tFAIL$' "$results"
