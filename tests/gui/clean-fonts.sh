#!/usr/bin/env bash
# Runs a command that sees no fonts but those of the given Debian packages, as
# on a clean system that has only them: fontconfig is pointed at a
# configuration that lists only the packages' font folders (and the system's
# usual rules, aliases and substitutions from /etc/fonts/conf.d).
#   clean-fonts.sh "PACKAGE..." COMMAND...
# Fails when a package is not installed or holds no font.
set -eu

packages=$1
shift

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

dirs=()
for package in $packages; do
  files=$(dpkg -L "$package" 2>/dev/null | grep -E '\.(ttf|otf|pfb|pcf(\.gz)?)$' || true)
  [[ -n $files ]] || { echo "$package is not installed or holds no font" >&2; exit 1; }
  while read -r dir; do dirs+=("$dir"); done < <(dirname $files | sort -u)
done

{
  echo '<?xml version="1.0"?>'
  echo '<!DOCTYPE fontconfig SYSTEM "fonts.dtd">'
  echo '<fontconfig>'
  for dir in "${dirs[@]}"; do echo "  <dir>$dir</dir>"; done
  echo "  <cachedir>$work/cache</cachedir>"
  echo '  <include ignore_missing="yes">/etc/fonts/conf.d</include>'
  echo '</fontconfig>'
} >"$work/fonts.conf"

echo "fonts of: $packages"
FONTCONFIG_FILE=$work/fonts.conf fc-list : family | sort -u
FONTCONFIG_FILE=$work/fonts.conf "$@"
