#!/usr/bin/env bash
# Sets up and runs the application against the local stand-in service: installs what the
# build needs, builds the demo configuration, starts the stand-in service in the
# background and runs the application on this display. The service stops with the app.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ]; then
  echo "run-demo: no DISPLAY is set; run this from an X11 desktop session" >&2
  exit 1
fi

build=build-demo
bash scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DSCRIVAN_DEMO=ON
cmake --build "$build" --target scrivan -j"$(nproc)"
port=$(cat "$build/standin/port")  # the build's own, compiled into the application

python3 tests/integration/standin/standin_service.py --port "$port" \
  --cert "$build/standin/localhost-cert.pem" --key "$build/standin/localhost-key.pem" &
service=$!
trap 'kill "$service" 2>/dev/null || true; wait "$service" 2>/dev/null || true' EXIT

for _ in $(seq 50); do
  if ! kill -0 "$service" 2>/dev/null; then
    echo "run-demo: the stand-in service did not start (is port $port taken?)" >&2
    exit 1
  fi
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    break
  fi
  sleep 0.1
done

status=0
"$build/src/scrivan" || status=$?
exit "$status"
