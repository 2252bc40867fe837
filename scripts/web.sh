#!/usr/bin/env bash
# Serves the web application to a browser against the local development service: builds it into
# build/web-browser, then starts the service on 127.0.0.1:3001 (it prints sign-in codes here) and
# serves the build on http://127.0.0.1:5173 (WEB_PORT for another port). Both stop on Ctrl-C.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
web_port="${WEB_PORT:-5173}"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
for port in 3001 "$web_port"; do
  if port_open "$port"; then
    echo "web: port $port is already in use; stop what uses it and try again" >&2
    exit 1
  fi
done

echo "web: building the web application"
rm -rf "$top/build/web-browser"
(cd "$top/web" && KILU_WEB_OUT_DIR="$top/build/web-browser" npx vite build --logLevel error)

read -r -a service_options <<< "${KILU_DEVSERVICE_OPTIONS:-}"
(cd "$top/devservice" && exec node --import tsx src/main.ts "${service_options[@]}") &
pids+=($!)
service_pid=$!
until port_open 3001; do
  kill -0 "$service_pid" 2>/dev/null || { echo "web: the local development service did not start" >&2; exit 1; }
  sleep 0.1
done
echo "web: local development service at http://127.0.0.1:3001/v1"
node "$top/scripts/serve-web.mjs" "$top/build/web-browser" "$web_port" &
pids+=($!)
wait -n
