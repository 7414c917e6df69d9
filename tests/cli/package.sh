#!/usr/bin/env bash
# Packs the built project as a Debian package with CPack (into a temporary folder) and checks
# it: the file name, the control fields with the dependencies worked out from the binaries,
# exactly the expected files in Debian's layout, stripped programs that run, compressed manual
# pages, the copyright file and the changelog, and a lintian run without errors.
# Usage: package.sh <build folder> <version> <icon sizes...>
set -u
build="$1"
version="$2"
shift 2
sizes=("$@")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for tool in cpack dpkg-deb dpkg-shlibdeps lintian readelf gzip; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/deps.sh test installs it)"; exit 1; }
done

if ! cpack --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1; then
  echo "FAIL: cpack failed:"; cat "$tmp/cpack.log"; exit 1
fi
arch=$(dpkg --print-architecture)
deb="$tmp/out/zerov-vexon_${version}_${arch}.deb"
made=$(cd "$tmp/out" && ls -- *.deb 2>/dev/null)
[ "$made" = "$(basename "$deb")" ] || { echo "FAIL: cpack made '$made', not $(basename "$deb")"; exit 1; }

# The control fields.
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = zerov-vexon ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', the game's is $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)', dpkg's is $arch"
[ "$(field Section)" = games ] || fail "Section is '$(field Section)'"
field Maintainer | grep -qE '^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$' || fail "Maintainer is '$(field Maintainer)'"
[ "$(field Description | sed -n 1p)" != "" ] || fail "no Description synopsis"
[ "$(field Description | sed -n '2,$p' | grep -c .)" -ge 2 ] || fail "no long Description"
# Worked out from the programs: dpkg-shlibdeps names the libraries they link, each with the
# lowest version that has every symbol they use.
depends=$(field Depends)
for lib in libc6 libsdl2-2.0-0 libsdl2-mixer-2.0-0 libpng16-16 libvorbisfile3 libsqlite3-0; do
  grep -qE "(^|, )${lib//./\\.}( |,|$)" <<<"$depends" || fail "Depends lacks $lib: '$depends'"
done
grep -qE '(^|, )libc6 \(>= [0-9.]+\)' <<<"$depends" || fail "Depends has no generated libc6 version: '$depends'"

# Exactly these files, in Debian's places.
doc=usr/share/doc/zerov-vexon
expected=(usr/games/zerov-vexon usr/games/zerov-scores usr/games/zerov-vexon-check
          usr/share/man/man6/zerov-vexon.6.gz usr/share/man/man1/zerov-scores.1.gz
          usr/share/man/man6/zerov-vexon-check.6.gz
          usr/share/applications/zerov-vexon.desktop
          "$doc/README.md" "$doc/copyright" "$doc/changelog.gz")
for s in "${sizes[@]}"; do expected+=("usr/share/icons/hicolor/${s}x${s}/apps/zerov-vexon.png"); done
dpkg-deb --contents "$deb" | awk '$1 ~ /^l/ {print $(NF-2); next} $1 !~ /^d/ {print $NF}' | sed 's|^\./||' | sort >"$tmp/got"
printf '%s\n' "${expected[@]}" | sort >"$tmp/want"
diff -u "$tmp/want" "$tmp/got" >"$tmp/diff" || { fail "the package's files differ from the expected list:"; cat "$tmp/diff"; }

root="$tmp/root"
dpkg-deb -x "$deb" "$root"
for prog in zerov-vexon zerov-scores zerov-vexon-check; do
  bin="$root/usr/games/$prog"
  [ -f "$bin" ] || continue
  readelf -S -W "$bin" >"$tmp/sections" 2>&1 || { fail "$prog is no ELF file"; continue; }
  grep -qE '\.(symtab|debug_[a-z]+)( |$)' "$tmp/sections" && fail "$prog is not stripped"
  env -u DISPLAY -u WAYLAND_DISPLAY timeout 10 "$bin" --help >/dev/null 2>&1 || fail "the packaged $prog --help failed"
done
if [ -x "$root/usr/games/zerov-vexon" ]; then
  got=$("$root/usr/games/zerov-vexon" --version 2>&1)
  [ "$got" = "zerov-vexon $version" ] || fail "the packaged game says '$got' to --version"
fi
for page in "$root"/usr/share/man/man*/*.gz; do
  [ -f "$page" ] || continue
  gzip -t "$page" 2>/dev/null || fail "$(basename "$page") is not gzip-compressed"
  zcat "$page" | head -1 | grep -q '^\.TH ' || fail "$(basename "$page") is no manual page"
done
if [ -f "$root/$doc/copyright" ]; then
  head -1 "$root/$doc/copyright" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not in Debian's machine-readable format"
  grep -q '^Files: \*$' "$root/$doc/copyright" || fail "the copyright file covers no files"
  # The project's own licence: Files: * under Expat, whose text is the LICENSE file's.
  sed -n '/^Files: \*$/,/^$/p' "$root/$doc/copyright" | grep -qx 'License: Expat' ||
    fail "the copyright file does not put every file under the Expat licence"
  grep -qi 'all rights reserved' "$root/$doc/copyright" && fail "the copyright file still reserves all rights"
  license="$(dirname "$0")/../../LICENSE"
  # The stand-alone License paragraph: its indented lines, a lone "." standing for an empty one.
  awk 'prev == "" && $0 == "License: Expat" {on = 1; prev = $0; next}
       on && /^ / {sub(/^ /, ""); if ($0 == ".") $0 = ""; print; next}
       {on = 0; prev = $0}' "$root/$doc/copyright" >"$tmp/expat"
  sed -n '/^Permission/,$p' "$license" | diff -u - "$tmp/expat" >"$tmp/expat.diff" ||
    { fail "the copyright file's Expat text is not LICENSE's:"; cat "$tmp/expat.diff"; }
  grep -qx 'Copyright (c) 2026 the Zerov Vexon developers' "$license" || fail "LICENSE names no copyright holder"
fi
if [ -f "$root/$doc/changelog.gz" ]; then
  top=$(zcat "$root/$doc/changelog.gz" | head -1)
  [[ "$top" == "zerov-vexon ($version) "* ]] || fail "the changelog's latest entry is '$top', not version $version"
fi

# lintian: no errors; warnings are shown.
lintian --fail-on error "$deb" >"$tmp/lintian" 2>"$tmp/lintian.err"
status=$?
grep -q '^E: ' "$tmp/lintian" && { fail "lintian found errors:"; grep '^E: ' "$tmp/lintian"; }
[ "$status" -eq 0 ] || { fail "lintian exited with $status"; cat "$tmp/lintian" "$tmp/lintian.err"; }
grep '^W: ' "$tmp/lintian" | sed 's/^/lintian warning: /'

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "ok: $(basename "$deb") checked"
