#!/usr/bin/env bash
# Runs a command inside a private D-Bus session whose Secret Service is a fresh keyring daemon,
# unlocked, keeping its files in a temporary folder. The command can store and read secrets as
# the program does without ever touching the user's own keyring, and everything goes when it
# ends. Works without a display, as root, and on CI machines.
#
#   scripts/with-secret-service.sh COMMAND [ARGUMENTS...]
#
# The command's exit status is this script's.
set -euo pipefail

if [ $# -eq 0 ]; then
  echo "usage: $(basename "$0") COMMAND [ARGUMENTS...]" >&2
  exit 2
fi
for tool in dbus-run-session dbus-send gnome-keyring-daemon; do
  command -v "$tool" >/dev/null || { echo "with-secret-service: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/kilu-secret-service-XXXXXX)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

# Every per-user folder the daemon and the command could reach for points into the temporary
# one: the keyring files land in XDG_DATA_HOME, the daemon's control socket in XDG_RUNTIME_DIR.
for folder in home data config cache runtime; do
  mkdir -m 0700 "$work/$folder"
done
export HOME="$work/home"
export XDG_DATA_HOME="$work/data"
export XDG_CONFIG_HOME="$work/config"
export XDG_CACHE_HOME="$work/cache"
export XDG_RUNTIME_DIR="$work/runtime"
# Variables that would lead the daemon to a keyring that is already running.
unset GNOME_KEYRING_CONTROL SSH_AUTH_SOCK DBUS_SESSION_BUS_ADDRESS

# The bus and the daemon see no display, so an unlock prompt can never appear on the user's
# screen and wait there for an answer: with nowhere to show it, the prompt is dismissed. The
# command itself gets the display back.
export KILU_SAVED_DISPLAY="${DISPLAY-}" KILU_SAVED_WAYLAND_DISPLAY="${WAYLAND_DISPLAY-}"
unset DISPLAY WAYLAND_DISPLAY
export KILU_KEYRING_WORK="$work"
# A non-empty password makes the daemon create the "login" keyring, make it the default
# collection and unlock it, all without a prompt. It guards only this throwaway keyring, which
# lives and dies with this run; the command is told it so that a test can unlock the keyring
# again after locking it.
export KILU_PRIVATE_KEYRING_PASSWORD="kilu-throwaway-test-keyring"

# The bus writes a line for every service it starts, and the prompter it starts for a locked
# keyring complains that there is no display; both are expected here, so they go to a log that
# is shown only if the session never got as far as the command. The command writes to this
# script's own standard error, kept on descriptor 3 meanwhile.
status=0
exec 3>&2
dbus-run-session -- bash -c '
  set -euo pipefail
  exec 2>&3 3>&-

  # The daemon stays in the foreground so that this shell owns it and can stop it.
  printf "%s" "$KILU_PRIVATE_KEYRING_PASSWORD" \
    | gnome-keyring-daemon --foreground --unlock --components=secrets >"$KILU_KEYRING_WORK/daemon.out" 2>"$KILU_KEYRING_WORK/daemon.log" &
  daemon=$!
  trap "kill $daemon 2>/dev/null || true; wait $daemon 2>/dev/null || true" EXIT

  # The daemon unlocks the keyring before it takes the Secret Service name on the bus, so
  # once the name has an owner the command may start.
  for _ in $(seq 200); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.GetNameOwner string:org.freedesktop.secrets >/dev/null 2>&1; then
      ready=1
      break
    fi
    kill -0 "$daemon" 2>/dev/null || break
    sleep 0.05
  done
  if [ -z "${ready-}" ]; then
    echo "with-secret-service: the keyring daemon did not start:" >&2
    cat "$KILU_KEYRING_WORK/daemon.log" >&2
    exit 1
  fi
  # Whatever the daemon announces (older ones print their control socket) is passed on.
  while IFS= read -r line; do
    if [[ "$line" == *=* ]]; then export "$line"; fi
  done <"$KILU_KEYRING_WORK/daemon.out"

  if [ -n "$KILU_SAVED_DISPLAY" ]; then export DISPLAY="$KILU_SAVED_DISPLAY"; fi
  if [ -n "$KILU_SAVED_WAYLAND_DISPLAY" ]; then export WAYLAND_DISPLAY="$KILU_SAVED_WAYLAND_DISPLAY"; fi
  touch "$KILU_KEYRING_WORK/started"
  unset KILU_SAVED_DISPLAY KILU_SAVED_WAYLAND_DISPLAY KILU_KEYRING_WORK

  status=0
  "$@" || status=$?
  exit "$status"
' with-secret-service "$@" 2>"$work/bus.log" || status=$?
exec 3>&-
if [ ! -e "$work/started" ]; then
  echo "with-secret-service: the private D-Bus session did not start the command:" >&2
  cat "$work/bus.log" >&2
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
