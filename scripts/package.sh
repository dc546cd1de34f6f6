#!/usr/bin/env bash
# Builds the Debian package "morvane" (both programs, release build) into build/package and
# prints the package's path on its last line.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh package

build=build/package
stage=$build/root
rm -rf "$stage"
cmake -S . -B "$build/build" -DCMAKE_BUILD_TYPE=Release -DMORVANE_TESTS=OFF \
      -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build/build" -j"$(nproc)" --target morvane morvane-cli morvane-icon >/dev/null
DESTDIR="$PWD/$stage" cmake --install "$build/build" --strip >/dev/null

# The icon the window draws, at the sizes of the icon theme.
XDG_RUNTIME_DIR=$(mktemp -d) QT_QPA_PLATFORM=offscreen "$build/build/src/morvane-icon" "$stage/usr/share/icons/hicolor"

# Manual pages are kept compressed, as every other page on the system.
gzip -9n "$stage"/usr/share/man/man1/*.1

version=$(sed -n 's/^project(Morvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
doc=$stage/usr/share/doc/morvane
mkdir -p "$doc"
cat > "$doc/copyright" <<COPYRIGHT
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Morvane Viewer

Files: *
Copyright: 2026 The Morvane team
COPYRIGHT
printf 'morvane (%s) unstable; urgency=medium\n\n  * Release %s.\n\n -- The Morvane team <maintainers@morvane.invalid>  %s\n' \
    "$version" "$version" "$(date -R -u -d @"${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}")" \
    | gzip -9n > "$doc/changelog.gz"

# The libraries the programs load, as the system's packages that hold them; the window's
# platform plugin is loaded by name, not linked, so it is named here.
shlibs_dir=$(mktemp -d)
trap 'rm -rf "$shlibs_dir"' EXIT
mkdir -p "$shlibs_dir/debian"
touch "$shlibs_dir/debian/control"
depends=$(cd "$shlibs_dir" && dpkg-shlibdeps -O "$OLDPWD/$stage/usr/bin/morvane" "$OLDPWD/$stage/usr/bin/morvane-cli" 2>/dev/null \
          | sed -n 's/^shlibs:Depends=//p')
depends="$depends, qt6-qpa-plugins"

find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
chmod 0755 "$stage/usr/bin/"*

mkdir -p "$stage/DEBIAN"
(cd "$stage" && find usr -type f -exec md5sum {} + | sort -k2) > "$stage/DEBIAN/md5sums"
cat > "$stage/DEBIAN/control" <<CONTROL
Package: morvane
Version: $version
Architecture: $arch
Maintainer: The Morvane team <maintainers@morvane.invalid>
Installed-Size: $(du -sk --exclude=DEBIAN "$stage" | cut -f1)
Depends: $depends
Suggests: bash-completion, libfbclient2, firebird3.0-server-core
Section: database
Priority: optional
Description: page-level viewer and repair tool for Firebird and InterBase databases
 Morvane Viewer opens a Firebird or InterBase database file directly, without
 a server, classifies its pages, shows each page decoded beside an editable hex
 view, writes repaired pages back one at a time with a journal that undoes
 them, checks the whole database, and extracts or salvages its records.
 .
 morvane is the desktop program; morvane-cli its command-line twin for
 servers and scripts.
CONTROL
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

package=$build/morvane_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$stage" "$package" >/dev/null
echo "$PWD/$package"
