#!/usr/bin/env bash
# Installs the Debian packages that are not installed yet from
#   deps/debian-packages.txt        (building and running), and with `test`
#   deps/debian-test-packages.txt   (tests, fuzzer, benchmarks, checks) on top.
# Does nothing (and needs no network) when everything is there.
# usage: scripts/install-deps.sh [run|test]
set -euo pipefail
cd "$(dirname "$0")/.."

lists=(deps/debian-packages.txt)
case "${1:-run}" in
  run) ;;
  test) lists+=(deps/debian-test-packages.txt) ;;
  *) echo "usage: $0 [run|test]" >&2; exit 2 ;;
esac

mapfile -t wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "${lists[@]}" | grep -v '^$')

missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "not root and no sudo: install ${missing[*]} by hand" >&2; exit 1; }
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
# Another apt or dpkg (an upgrade, a colleague's install) may hold the dpkg
# lock: wait for it up to ten minutes rather than give up at once.
wait_lock=(-o DPkg::Lock::Timeout=600)
"${sudo[@]}" apt-get "${wait_lock[@]}" update -qq
"${sudo[@]}" apt-get "${wait_lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
