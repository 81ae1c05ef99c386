#!/bin/bash
# scripts/install-deps.sh waits for the dpkg lock instead of failing when
# another apt or dpkg holds it: both its apt-get calls (update and install)
# carry apt's lock timeout. Run against stand-ins for dpkg-query (nothing
# installed), sudo and apt-get (which records its arguments), so nothing is
# installed.
#   install_deps_test.sh WORK
set -euo pipefail

here=$(dirname "$(realpath "$0")")
source_dir=$(realpath "$here/../..")
work=$1
rm -rf "$work"
mkdir -p "$work/bin"
work=$(realpath "$work")

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
exit 1
STUB
cat >"$work/bin/sudo" <<'STUB'
#!/bin/sh
exec "$@"
STUB
cat >"$work/bin/apt-get" <<STUB
#!/bin/sh
echo "\$*" >>"$work/apt-get.calls"
STUB
chmod +x "$work/bin/"*

PATH=$work/bin:$PATH bash "$source_dir/scripts/install-deps.sh" test >"$work/output" 2>&1 ||
    { cat "$work/output"; fail "install-deps.sh failed"; }
[[ $(wc -l <"$work/apt-get.calls") == 2 ]] || fail "not two apt-get calls: $(cat "$work/apt-get.calls")"
while read -r call; do
    [[ " $call " == *" -o DPkg::Lock::Timeout=600 "* ]] ||
        fail "apt-get $call does not wait for the dpkg lock"
done <"$work/apt-get.calls"
grep -q "^-o DPkg::Lock::Timeout=600 update" "$work/apt-get.calls" || fail "no apt-get update"
grep -q " install .*fonts-liberation" "$work/apt-get.calls" || fail "no apt-get install of the list"
echo "PASS"
