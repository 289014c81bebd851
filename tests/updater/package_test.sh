#!/usr/bin/env bash
# Packages the build's application, signs it with a throwaway key and checks the release: the folder layout the
# updater installs, a signature minisign accepts, and a manifest naming this platform.
# usage: package_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

archive=$("$source_dir/scripts/package" --build-dir "$build_dir" --out "$work")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
# The architecture the build targets, as the release feed names it.
arch=$(sed -n 's/^set(CMAKE_SYSTEM_PROCESSOR "\(.*\)")$/\1/p' "$build_dir"/CMakeFiles/*/CMakeSystem.cmake | head -n1)
[[ $archive == "$work/tessaly-$version-linux-$arch.tar.gz" ]] || fail "archive named $archive"

expected="tessaly-$version/
tessaly-$version/.tessaly-app
tessaly-$version/icons/
tessaly-$version/icons/128x128.png
tessaly-$version/icons/128x128@2x.png
tessaly-$version/icons/32x32.png
tessaly-$version/tessaly
tessaly-$version/tessaly-install-helper
tessaly-$version/tessaly.desktop"
listing=$(tar -tzf "$archive")
[[ $listing == "$expected" ]] || fail "archive holds:"$'\n'"$listing"
tar -xzf "$archive" -C "$work"
[[ -x $work/tessaly-$version/tessaly && -x $work/tessaly-$version/tessaly-install-helper ]] || fail "executables"
grep -qx "Exec=tessaly" "$work/tessaly-$version/tessaly.desktop" || fail "desktop entry"

# The same archive packs to the same bytes.
again=$(mkdir "$work/again" && "$source_dir/scripts/package" --build-dir "$build_dir" --out "$work/again")
cmp -s "$archive" "$again" || fail "packaging is not reproducible"

minisign -G -W -p "$work/test.pub" -s "$work/test.key" >/dev/null
name=$(basename "$archive")
manifest=$("$source_dir/scripts/sign-release" "$work/test.key" "$archive" "https://downloads.example/r/$name" 2>/dev/null)
minisign -V -q -p "$work/test.pub" -m "$archive" || fail "minisign does not accept the signature"
# The updater installs only what the trusted comment names.
comment=$(sed -n 's/^trusted comment: //p' "$archive.minisig")
[[ $comment == "file:$name version:$version" ]] || fail "trusted comment: $comment"
/usr/bin/python3 - "$manifest" "$version" "linux-$arch" "$archive.minisig" "https://downloads.example/r/$name" <<'PY' || fail "manifest: $manifest"
import base64, json, sys
manifest, version, key, signature_file, url = sys.argv[1:]
m = json.loads(manifest)
assert m["version"] == version, m
entry = m["platforms"][key]
assert entry["url"] == url, entry
assert base64.b64decode(entry["signature"]) == open(signature_file, "rb").read()
PY
if "$source_dir/scripts/sign-release" "$work/test.key" "$archive" "http://downloads.example/r/$name" 2>/dev/null; then
  fail "a plain-http download URL was accepted"
fi
if "$source_dir/scripts/sign-release" "$work/test.key" "$archive" "https://downloads.example/t.tar.gz" 2>/dev/null; then
  fail "a download URL naming another file was accepted"
fi
echo "package ok: $(basename "$archive")"
