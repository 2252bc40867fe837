#!/usr/bin/env bash
# Installs the program from a build folder into a throwaway prefix and checks its desktop entry
# with the desktop's own tools: the entry is valid, names the installed program, and makes it
# the handler of kilu-client: links.
set -euo pipefail

build=$1
app_id=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
entry="$prefix/share/applications/$app_id.desktop"
test -f "$entry" || { echo "no desktop entry at $entry" >&2; exit 1; }
test -x "$prefix/bin/kilu-clients-desktop" || { echo "the program was not installed" >&2; exit 1; }

desktop-file-validate "$entry"

exec_line=$(grep '^Exec=' "$entry")
if [ "$exec_line" != "Exec=$prefix/bin/kilu-clients-desktop %u" ]; then
  echo "unexpected $exec_line" >&2
  exit 1
fi

# GIO looks the handler up the way a browser or `xdg-open` would. The user's own folders are
# replaced by empty ones so that nothing installed on this machine takes part.
empty="$prefix/empty"
mkdir -p "$empty/data" "$empty/config"
answer=$(XDG_DATA_HOME="$empty/data" XDG_CONFIG_HOME="$empty/config" XDG_DATA_DIRS="$prefix/share" \
  gio mime x-scheme-handler/kilu-client)
echo "$answer"
if ! grep -q "^Default application for .x-scheme-handler/kilu-client.: $app_id.desktop$" <<<"$answer"; then
  echo "the entry is not the handler of kilu-client: links" >&2
  exit 1
fi
echo "desktop entry: valid, installed at $entry, handles kilu-client: links"
