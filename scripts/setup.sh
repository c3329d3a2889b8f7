#!/usr/bin/env bash
# Installs the Debian packages the build needs, and any named as arguments,
# when they are missing.
# As root, or with sudo that asks no password, it runs apt-get itself;
# otherwise it prints the one command to run and fails.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libsimdjson-dev libgtest-dev libgmock-dev libbenchmark-dev libicu-dev
  libcli11-dev libabsl-dev nlohmann-json3-dev rapidjson-dev
  python3 python3-jsonschema
)
# Callers add what their own step needs, e.g. scripts/check.sh passes the
# clang tools and valgrind: bash scripts/setup.sh clang valgrind
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  sudo=(sudo -n)
else
  echo "Missing packages. Run this once, then try again:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! "${sudo[@]}" apt-get install -y -q "${missing[@]}"; then
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" apt-get install -y -q "${missing[@]}"
fi
