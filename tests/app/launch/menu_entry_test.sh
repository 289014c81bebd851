#!/usr/bin/env bash
# The real tessaly adds a release folder's menu entry under a temporary HOME, the entry passes
# desktop-file-validate and starts that folder's executable, an update in place keeps it valid, and
# --remove-desktop-entry takes every file away again. A copy outside a release folder writes nothing.
# usage: menu_entry_test.sh TESSALY ICONS_DIR
set -euo pipefail
tessaly=$1
icons=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A release folder as the archive unpacks, in a folder whose name needs quoting in an entry.
folder="$work/My Apps/tessaly-1.0.0"
mkdir -p "$folder/icons" "$work/home"
install -m 0755 "$tessaly" "$folder/tessaly"
cp "$icons"/32x32.png "$icons"/128x128.png "$icons"/128x128@2x.png "$folder/icons/"
printf 'com.ondrevy.tessaly 1.0.0\n' > "$folder/.tessaly-app"
run() { env -u XDG_DATA_HOME HOME="$work/home" "$@"; }
share=$work/home/.local/share
entry=$share/applications/com.ondrevy.tessaly.desktop
files=("$share/icons/hicolor/32x32/apps/com.ondrevy.tessaly.png"
       "$share/icons/hicolor/128x128/apps/com.ondrevy.tessaly.png"
       "$share/icons/hicolor/256x256/apps/com.ondrevy.tessaly.png"
       "$entry")

out=$(run "$folder/tessaly" --install-desktop-entry) || fail "--install-desktop-entry failed: $out"
expected=$(printf 'wrote %s\n' "${files[@]}")
[[ $out == "$expected" ]] || fail "install said: $out"
for file in "${files[@]}"; do [[ -f $file ]] || fail "missing $file"; done
cmp -s "$folder/icons/128x128@2x.png" "${files[2]}" || fail "the 256x256 icon is not the folder's"
[[ -z $(desktop-file-validate "$entry" 2>&1) ]] || fail "desktop-file-validate refused the entry"
grep -qxF "Exec=\"$folder/tessaly\"" "$entry" || fail "Exec line: $(grep '^Exec=' "$entry")"

# The entry's command, as a launcher reads it (quotes removed), starts this folder's executable.
exec_line=$(sed -n 's/^Exec=//p' "$entry")
eval "launch=($exec_line)"
[[ ${launch[0]} == "$folder/tessaly" ]] || fail "the launcher would start ${launch[0]}"
[[ $("${launch[0]}" --version) == "tessaly 1.0.0" ]] || fail "the entry's program does not run"

# An update swaps the folder in place: the entry names the new executable without being rewritten.
mkdir "$work/new" && cp -a "$folder/." "$work/new/" && printf 'com.ondrevy.tessaly 1.1.0\n' > "$work/new/.tessaly-app"
rm -rf "$folder" && mv "$work/new" "$folder"
[[ -x ${launch[0]} ]] || fail "the entry lost its executable after the update"
[[ -z $(desktop-file-validate "$entry" 2>&1) ]] || fail "the entry went stale after the update"

out=$(run "$folder/tessaly" --remove-desktop-entry) || fail "--remove-desktop-entry failed: $out"
expected=$(printf 'removed %s\n' "$entry" "${files[@]:0:3}")
[[ $out == "$expected" ]] || fail "remove said: $out"
for file in "${files[@]}"; do [[ ! -e $file ]] || fail "$file is still there"; done
[[ $(run "$folder/tessaly" --remove-desktop-entry) == "no menu entry to remove" ]] || fail "second removal"

# Outside a release folder (a package, make install, a build tree) nothing is written.
mkdir -p "$work/usr/bin" && install -m 0755 "$tessaly" "$work/usr/bin/tessaly"
if err=$(run "$work/usr/bin/tessaly" --install-desktop-entry 2>&1); then fail "a package copy wrote an entry"; fi
[[ $err == "tessaly: $work/usr/bin is not a Tessaly release folder; the package or installation that put Tessaly there provides its menu entry" ]] ||
  fail "package copy said: $err"
for file in "${files[@]}"; do [[ ! -e $file ]] || fail "a package copy wrote $file"; done
echo "menu entry ok"
