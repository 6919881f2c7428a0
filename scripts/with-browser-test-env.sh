#!/usr/bin/env bash
# Runs a command in the browser's test environment (scripts/browser-test.env).
# Usage: scripts/with-browser-test-env.sh COMMAND [ARGUMENTS...]
set -euo pipefail
while IFS= read -r line; do
    case $line in
    '#'* | '') ;;
    *) export "${line?}" ;;
    esac
done <"$(dirname "$0")/browser-test.env"
exec "$@"
