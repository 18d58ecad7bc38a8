#!/usr/bin/env bash
# The development back-end, stopped by SIGTERM (as tools/run_dev.sh stops it) or by SIGINT (^C),
# ends as at the end of its run: with status 0 and its temporary data folder removed.
#   stop_test.sh <kelmo_dev_backend>
set -euo pipefail
backend=$1
for signal in TERM INT; do
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    # Any free ports, so that a back-end running beside the test does not stand in its way.
    coproc BACKEND { TMPDIR=$tmp exec "$backend" --primary-port 0 --secondary-port 0 2>&1; }
    pid=$BACKEND_PID
    line=
    if ! IFS= read -r -t 60 line <&"${BACKEND[0]}" || [[ $line != *"development back-end"* ]]; then
        echo "the back-end did not start within 60 s: $line" >&2
        kill -KILL "$pid" 2>/dev/null || true
        exit 1
    fi
    if [ -z "$(ls -A "$tmp")" ]; then
        echo "the back-end made no data folder in $tmp" >&2
        exit 1
    fi
    kill -s "$signal" "$pid"
    if ! timeout 30 tail --pid="$pid" -f /dev/null; then
        echo "the back-end did not end within 30 s of SIG$signal" >&2
        kill -KILL "$pid" 2>/dev/null || true
        exit 1
    fi
    status=0
    wait "$pid" || status=$?
    if [ "$status" -ne 0 ]; then
        echo "the back-end ended with status $status on SIG$signal" >&2
        exit 1
    fi
    if [ -n "$(ls -A "$tmp")" ]; then
        echo "SIG$signal left in the temporary folder:" $(ls -A "$tmp") >&2
        exit 1
    fi
    rm -rf "$tmp"
    echo "SIG$signal: ended with status 0, data folder removed"
done
