#!/usr/bin/env bash
# The Debian package and `make install`: the package's metadata and file list, the desktop entry, AppStream
# metadata and package passing desktop-file-validate, appstreamcli and lintian, and the unpacked package's
# tessaly and tessaly-cli running. Needs the normal build (scripts/build default).
set -euo pipefail
cd "$(dirname "$0")/../.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/CMakeCache.txt)
arch=$(dpkg --print-architecture)
package=$(scripts/deb --out "$work")
[[ $package == "$work/tessaly_${version}_$arch.deb" ]] || fail "package named $package"

# Metadata.
field() { dpkg-deb -f "$package" "$1"; }
[[ $(field Package) == tessaly && $(field Version) == "$version" && $(field Architecture) == "$arch" ]] ||
  fail "control: $(dpkg-deb -f "$package")"
[[ $(field Recommends) == bluez ]] || fail "Recommends: $(field Recommends)"
for library in libc6 libstdc++6 libgtk-3-0 libwebkit2gtk-4.1-0 libsdbus-c++1 libcurl4 libsodium23 libarchive13; do
  [[ ", $(field Depends)," == *", $library "[\(,]* ]] || fail "Depends lacks $library: $(field Depends)"
done
description=$(field Description)
[[ ${description%%$'\n'*} == "Bluetooth Low Energy inspector" ]] || fail "description: $description"

# The file list: the application and what integrates it, and nothing of the release folder (no marker, no
# install helper), so this copy never updates itself.
files=$(dpkg-deb -c "$package" | awk '$1 !~ /^d/ {print $1, $6}' | LC_ALL=C sort -k2)
expected="-rw-r--r-- ./usr/share/applications/com.ondrevy.tessaly.desktop
-rwxr-xr-x ./usr/bin/tessaly
-rwxr-xr-x ./usr/bin/tessaly-cli
-rw-r--r-- ./usr/share/doc/tessaly/changelog.gz
-rw-r--r-- ./usr/share/doc/tessaly/copyright
-rw-r--r-- ./usr/share/icons/hicolor/128x128/apps/com.ondrevy.tessaly.png
-rw-r--r-- ./usr/share/icons/hicolor/256x256/apps/com.ondrevy.tessaly.png
-rw-r--r-- ./usr/share/icons/hicolor/32x32/apps/com.ondrevy.tessaly.png
-rw-r--r-- ./usr/share/man/man1/tessaly-cli.1.gz
-rw-r--r-- ./usr/share/man/man1/tessaly.1.gz
-rw-r--r-- ./usr/share/metainfo/com.ondrevy.tessaly.metainfo.xml"
[[ $files == "$(LC_ALL=C sort -k2 <<<"$expected")" ]] || fail "the package holds:"$'\n'"$files"
owners=$(dpkg-deb -c "$package" | awk '{print $2}' | LC_ALL=C sort -u)
[[ $owners == root/root ]] || fail "files owned by $owners"

# Unpacked into a temporary root, the package's tessaly runs and each file passes its validator.
root=$work/root
dpkg -x "$package" "$root"
[[ $("$root/usr/bin/tessaly" --version) == "tessaly $version" ]] || fail "tessaly --version"
help=$("$root/usr/bin/tessaly" --help)
[[ $help == *--install-desktop-entry* ]] || fail "tessaly --help: $help"
# tessaly-cli: the same version, and the whole engine at work on the simulated peripherals.
[[ $("$root/usr/bin/tessaly-cli" --version) == "tessaly-cli $version" ]] || fail "tessaly-cli --version"
cli_read=$("$root/usr/bin/tessaly-cli" --simulated read D0:5A:00:00:00:01 2a29 --format text) ||
  fail "tessaly-cli read: status $?"
[[ $cli_read == "Tessaly Labs" ]] || fail "tessaly-cli read: $cli_read"
out=$(desktop-file-validate "$root/usr/share/applications/com.ondrevy.tessaly.desktop" 2>&1) ||
  fail "desktop-file-validate: $out"
[[ -z $out ]] || fail "desktop-file-validate: $out"
appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/com.ondrevy.tessaly.metainfo.xml" >"$work/as.log" 2>&1 ||
  fail "appstreamcli: $(cat "$work/as.log")"
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/com.ondrevy.tessaly.metainfo.xml" ||
  fail "the AppStream metadata has no release $version"
for page in tessaly tessaly-cli; do
  man_warnings=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [[ -z $man_warnings ]] || fail "$page man page: $man_warnings"
  man_header=$(zcat "$root/usr/share/man/man1/$page.1.gz" | sed -n '/^\.TH /p')
  [[ $man_header == ".TH ${page^^} 1 "*"\"Tessaly $version\""* ]] || fail "the $page man page is for: $man_header"
done
# lintian's own words; it warns that it runs as root, which is how this machine runs everything.
lintian --fail-on error,warning "$package" >"$work/lintian.log" 2>&1 || fail "lintian: $(cat "$work/lintian.log")"

# make install: the same files under the prefix, no marker, and the installed tessaly runs.
DESTDIR=$work/destdir cmake --install build --prefix /opt/tessaly >/dev/null
[[ -x $work/destdir/opt/tessaly/bin/tessaly && -f $work/destdir/opt/tessaly/share/metainfo/com.ondrevy.tessaly.metainfo.xml ]] ||
  fail "make install layout: $(cd "$work/destdir" && find . -type f)"
[[ -z $(find "$work/destdir" -name .tessaly-app -o -name tessaly-install-helper) ]] || fail "make install shipped the updater's files"
[[ $("$work/destdir/opt/tessaly/bin/tessaly" --version) == "tessaly $version" ]] || fail "installed tessaly --version"
[[ $("$work/destdir/opt/tessaly/bin/tessaly-cli" --version) == "tessaly-cli $version" ]] ||
  fail "installed tessaly-cli --version"
[[ -f $work/destdir/opt/tessaly/share/man/man1/tessaly-cli.1.gz ]] || fail "make install: no tessaly-cli man page"
echo "deb ok: $(basename "$package")"
