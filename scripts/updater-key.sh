#!/usr/bin/env bash
# The update signing key pair of this checkout: made once with minisign (no password), kept in
# .keys/ (git-ignored, never committed). Prints the public key file in base64, the form the
# build setting KILU_UPDATER_PUBLIC_KEY takes. The development service signs the updates it
# offers with the secret half (make run, the desktop tests).
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
keys="$top/.keys"
if [ ! -s "$keys/updater.pub" ] || [ ! -s "$keys/updater.key" ]; then
  mkdir -p "$keys"
  chmod 700 "$keys"
  # The key file names its key id in hexadecimal without leading zeros; the build setting is
  # the 152-character form, so the rare key whose id is shorter by two digits or more is made
  # again.
  while :; do
    rm -f "$keys/updater.pub" "$keys/updater.key"
    minisign -G -W -p "$keys/updater.pub" -s "$keys/updater.key" >/dev/null
    [ "$(base64 -w0 "$keys/updater.pub" | wc -c)" -eq 152 ] && break
  done
  chmod 600 "$keys/updater.key"
fi
base64 -w0 "$keys/updater.pub"
