#!/usr/bin/env bash
# Starts the local development service, then opens the desktop window. On a machine without a
# display it runs the program on a virtual one, saves a screenshot once the page shows, says
# where it went, and keeps running until interrupted. The service stops with the program.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
program="$top/build/kilu-clients-desktop"
display="${DISPLAY:-}${WAYLAND_DISPLAY:-}"

# Without a desktop session there is no keyring for the store key either: run inside a
# private, throwaway one (its store and key go when the run ends).
if [ -z "$display" ] && [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -z "${KILU_RUN_IN_PRIVATE_KEYRING:-}" ]; then
  export KILU_RUN_IN_PRIVATE_KEYRING=1
  exec "$top/scripts/with-secret-service.sh" "$0" "$@"
fi

work=$(mktemp -d /tmp/kilu-run-XXXXXX)
screenshot="$top/build/screenshot.png"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The local development service answers the program's API (the build's default base); it
# prints sign-in codes here.
port_open() { (exec 3<>"/dev/tcp/127.0.0.1/3001") 2>/dev/null; }
if port_open; then
  echo "run: port 3001 is already in use; stop what uses it (an earlier service?) and try again" >&2
  exit 1
fi
# KILU_DEVSERVICE_OPTIONS adds options of the service's own, for example
# "--offer-update 0.1.7=$top/build/kilu-clients-desktop" to have the program offered an update.
read -r -a service_options <<< "${KILU_DEVSERVICE_OPTIONS:-}"
(cd "$top/devservice" && exec node --import tsx src/main.ts --update-key "$top/.keys/updater.key" "${service_options[@]}") &
pids+=($!)
service_pid=$!
until port_open; do
  kill -0 "$service_pid" 2>/dev/null || { echo "run: the local development service did not start" >&2; exit 1; }
  sleep 0.1
done
echo "run: local development service at http://127.0.0.1:3001/v1"

if [ -n "$display" ]; then
  "$program"
  exit
fi

exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
export DISPLAY=":$(head -n1 "$work/display")"
echo "run: virtual display $DISPLAY"

"$program" &
pids+=($!)
program_pid=$!

# The page has shown once the window is mapped, its picture holds more than the background,
# and two pictures half a second apart agree.
xdotool search --sync --onlyvisible --name '^Kilu Rezurod$' >/dev/null
previous=""
for _ in $(seq 60); do
  sleep 0.5
  kill -0 "$program_pid" 2>/dev/null || { echo "run: the program ended" >&2; exit 1; }
  import -window root "$work/shot.png" 2>/dev/null || continue
  colours=$(identify -format '%k' "$work/shot.png")
  sum=$(md5sum < "$work/shot.png")
  if [ "$colours" -gt 8 ] && [ "$sum" = "$previous" ]; then
    break
  fi
  previous=$sum
done
cp "$work/shot.png" "$screenshot"
echo "run: screenshot saved to $screenshot"
echo "run: the program keeps running; press Ctrl-C to stop it"
wait "$program_pid"
