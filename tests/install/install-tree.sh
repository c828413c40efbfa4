#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a scratch prefix and checks that every file a desktop, man and the
# package need lands where they look for it.
#   install-tree.sh BUILD_DIR VERSION
set -u
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
prefix=$root/usr
cmake --install "$1" --prefix "$prefix" >/dev/null || exit 1
failures=0
for file in bin/pairwell bin/pairwell-cli \
    share/applications/io.pairwell.Pairwell.desktop \
    share/metainfo/io.pairwell.Pairwell.metainfo.xml \
    share/icons/hicolor/scalable/apps/io.pairwell.Pairwell.svg \
    share/icons/hicolor/16x16/apps/io.pairwell.Pairwell.png \
    share/icons/hicolor/48x48/apps/io.pairwell.Pairwell.png \
    share/icons/hicolor/256x256/apps/io.pairwell.Pairwell.png \
    share/man/man1/pairwell.1.gz share/man/man1/pairwell-cli.1.gz \
    share/doc/pairwell/copyright; do
    [ -s "$prefix/$file" ] || { echo "missing: $file"; failures=$((failures + 1)); }
done
for program in pairwell pairwell-cli; do
    [ -x "$prefix/bin/$program" ] || { echo "not executable: bin/$program"; failures=$((failures + 1)); }
done
# Each PNG is the size its folder names.
for png in "$prefix"/share/icons/hicolor/*x*/apps/io.pairwell.Pairwell.png; do
    size=$(basename "$(dirname "$(dirname "$png")")")
    got=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')
    [ "$got" = "$size" ] || { echo "$png is $got"; failures=$((failures + 1)); }
done
# The man pages name the version the programs print.
for page in pairwell pairwell-cli; do
    gzip -dc "$prefix/share/man/man1/$page.1.gz" | grep "^\.TH" | grep -q "\"$page $2\"" ||
        { echo "$page.1 does not name version $2"; failures=$((failures + 1)); }
done
# The desktop entry asks for the icon by the name it is installed under.
icon=$(sed -n 's/^Icon=//p' "$prefix/share/applications/io.pairwell.Pairwell.desktop")
[ "$icon" = io.pairwell.Pairwell ] || { echo "desktop entry names icon '$icon'"; failures=$((failures + 1)); }
# The metainfo, its desktop entry and its icon as a software centre finds them together.
if command -v appstreamcli >/dev/null; then
    appstreamcli validate-tree --no-net --explain "$root" || failures=$((failures + 1))
else
    echo "appstreamcli not found: the installed tree was not validated as a whole"
fi
[ "$failures" = 0 ]
