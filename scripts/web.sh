#!/usr/bin/env bash
# Serves the web application to a browser against the local development service: the service on
# 127.0.0.1:3001 (it prints sign-in codes here) and Vite's development server on
# http://127.0.0.1:5173 (WEB_PORT for another port). Both stop on Ctrl-C.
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

read -r -a service_options <<< "${KILU_DEVSERVICE_OPTIONS:-}"
(cd "$top/devservice" && exec node --import tsx src/main.ts "${service_options[@]}") &
pids+=($!)
service_pid=$!
until port_open 3001; do
  kill -0 "$service_pid" 2>/dev/null || { echo "web: the local development service did not start" >&2; exit 1; }
  sleep 0.1
done
echo "web: local development service at http://127.0.0.1:3001/v1"
echo "web: open http://127.0.0.1:$web_port/ in a browser (add ?desktopPreview=1 for the desktop layout)"

(cd "$top/web" && exec npx vite --host 127.0.0.1 --port "$web_port" --strictPort --clearScreen false) &
pids+=($!)
wait -n
