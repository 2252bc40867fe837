#!/usr/bin/env bash
# Installs what the build and the tests need on a fresh Debian 12 machine (run as root), then
# the npm packages of the web application and of the local development service. Safe to run
# again: it skips what is already there.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  build-essential cmake pkg-config clang
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev
  nlohmann-json3-dev libssl-dev libsecret-1-dev libsodium-dev libidn2-dev
  libgtest-dev libgmock-dev
  nodejs
  xvfb xauth x11-utils xdotool imagemagick webkit2gtk-driver chromium
  dbus gnome-keyring minisign desktop-file-utils libglib2.0-bin
  zip unzip qpdf
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: these packages are missing; install them as root: ${missing[*]}" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi

command -v npm >/dev/null || { echo "setup: npm is missing" >&2; exit 1; }

# npm ci only when the lock file changed since the last install.
npm_packages() {
  local dir="$top/$1" stamp="$top/$1/node_modules/.kilu-lock-stamp"
  if [ ! -f "$stamp" ] || ! cmp -s "$dir/package-lock.json" "$stamp"; then
    echo "setup: installing $2"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$dir/package-lock.json" "$stamp"
  fi
}
npm_packages web "the web application's packages"
npm_packages devservice "the local development service's packages"
