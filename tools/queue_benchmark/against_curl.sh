#!/bin/sh
# Times the offline queue's replay against curl sending the same requests to the same loopback
# server, in turn, RUNS times each, and prints both medians and their ratio.
#   tools/queue_benchmark/against_curl.sh [entries=100] [bytes=1048576] [runs=7] [build=build] [server]
# `server` (e.g. http://127.0.0.1:18081, nginx as tools/queue_benchmark/nginx.conf sets it up) is
# a server already running that both sides send to; without it the script starts the
# benchmark's own server on loopback.
# The replay is timed as the client reports it (its own start-up excluded) and as a whole
# process (`--core replay`, no GUI start); curl as a whole process. Each timed round starts from
# a queue written and flushed to the disk, after one untimed round.
set -e
entries=${1:-100}
bytes=${2:-1048576}
runs=${3:-7}
build=${4:-build}
bench="$build/tools/queue_benchmark/kelmo_queue_benchmark"
work=$(mktemp -d)
if [ -n "$5" ]; then
  trap 'rm -rf "$work"' EXIT
  url="${5%/}/add_mali_tawi.php"
else
  # Port 0: the server takes a free port and says which (a port picked here may be taken).
  "$bench" --core serve 0 >"$work/serve.log" &
  server=$!
  trap 'kill $server 2>/dev/null; rm -rf "$work"' EXIT
  for _ in $(seq 100); do
    grep -q '^serving on ' "$work/serve.log" && break
    kill -0 $server 2>/dev/null || { echo "the server did not start" >&2; exit 1; }
    sleep 0.1
  done
  url="$(sed -n 's/^serving on //p' "$work/serve.log")add_mali_tawi.php"
  [ "$url" != add_mali_tawi.php ] || { echo "the server did not start" >&2; exit 1; }
fi
now() { date +%s.%N; }
# Differences and ratios of times in seconds (awk: no calculator needed beyond the base system).
minus() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f\n", a - b }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f\n", a / b }'; }
# One untimed round first, so that neither side is timed against a server still warming up (its
# first requests take memory from the system, which later ones reuse).
"$bench" --core enqueue "$work/store" "$url" "$entries" "$bytes" >/dev/null
"$bench" --core replay "$work/store" >/dev/null
(cd "$work/store.curl" && curl -s -K requests.cfg)
for run in $(seq "$runs"); do
  "$bench" --core enqueue "$work/store" "$url" "$entries" "$bytes" >/dev/null
  # The queue just written goes to the disk first: the replay is timed, not the write-back of
  # the files it reads (a queue waits for its replay long after it was written).
  sync
  start=$(now)
  "$bench" --core replay "$work/store" >"$work/replay.out" || { cat "$work/replay.out" >&2; exit 1; }
  end=$(now)
  echo "$(sed -n 's/.* in \([0-9.]*\) s.*/\1/p' "$work/replay.out") $(minus "$end" "$start")" >>"$work/replay.times"
  start=$(now)
  (cd "$work/store.curl" && curl -s -K requests.cfg)
  end=$(now)
  minus "$end" "$start" >>"$work/curl.times"
done
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
replay=$(cut -d' ' -f1 "$work/replay.times" | median)
process=$(cut -d' ' -f2 "$work/replay.times" | median)
curl=$(median <"$work/curl.times")
echo "replay of $entries entries of $bytes bytes, median of $runs runs: $replay s (whole process $process s)"
echo "curl, the same requests: $curl s"
echo "ratio: $(ratio "$replay" "$curl") x (whole process $(ratio "$process" "$curl") x)"
