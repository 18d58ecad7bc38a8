#!/usr/bin/env bash
# Builds the development client (kelmo_dev: the program with the development back-end's loopback
# addresses built in) and the back-end, in the test command's build tree (build/, RelWithDebInfo),
# so that after the test command only the client's link is left to do, and before it only what
# running needs is built. Fetches the face model when it is missing, starts the back-end on
# loopback (primary 127.0.0.1:8765, secondary 127.0.0.1:8766), starts the client pointing at it,
# and stops the back-end when the client closes. Arguments go to the client.
# Demo accounts (they exist only in the development back-end):
#   admin@kelmo.example / Admin#2024   administrator
#   juma@kelmo.example  / Juma#2024    zone KATI: registers members, reads the members report
set -euo pipefail
cd "$(dirname "$0")/.."

# Face verification needs the model; everything else runs without it. The fetch takes at most
# about 30 s and says why it failed; the client is started either way.
if [ ! -f assets/mobilefacenet.tflite ]; then
    tools/fetch_face_model.sh || echo "run_dev.sh: going on without the face model" >&2
fi

cmake --preset dev
cmake --build --preset dev

log=$(mktemp)
./build/tools/dev_backend/kelmo_dev_backend >"$log" 2>&1 &
backend=$!
stop_backend() {
    kill "$backend" 2>/dev/null || true
    wait "$backend" 2>/dev/null || true
    rm -f "$log"
}
trap stop_backend EXIT
trap 'exit 130' INT TERM

# The back-end prints one line once both servers listen; it ends at once when a port is taken.
for _ in $(seq 100); do
    if grep -q 'development back-end' "$log"; then
        break
    fi
    if ! kill -0 "$backend" 2>/dev/null; then
        cat "$log" >&2
        echo "run_dev.sh: the development back-end did not start (is another one running?)" >&2
        exit 1
    fi
    sleep 0.1
done
if ! grep -q 'development back-end' "$log"; then
    echo "run_dev.sh: the development back-end did not start within 10 s" >&2
    exit 1
fi
cat "$log"
echo "Demo accounts: admin@kelmo.example / Admin#2024 (administrator), juma@kelmo.example / Juma#2024 (zone KATI)"

./build/kelmo_dev "$@"
