#!/usr/bin/env bash
# Packs the built project as its two Debian packages with CPack (into a temporary folder) and
# checks them: the file names, the control fields with the dependencies worked out from each
# package's binaries, exactly the expected files in Debian's layout, stripped programs that
# run, compressed manual pages, the copyright file and the changelog, the server's maintainer
# scripts, configuration file and systemd unit (systemd-analyze verify, and a sandbox rated
# 2.0 at most by systemd-analyze security), and lintian without errors or warnings.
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

for tool in cpack dpkg-deb dpkg-shlibdeps lintian readelf gzip systemd-analyze; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/deps.sh test installs it)"; exit 1; }
done

if ! cpack --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1; then
  echo "FAIL: cpack failed:"; cat "$tmp/cpack.log"; exit 1
fi
arch=$(dpkg --print-architecture)
game="$tmp/out/zerov-vexon_${version}_${arch}.deb"
server="$tmp/out/zerov-scores_${version}_${arch}.deb"
made=$(cd "$tmp/out" && ls -- *.deb 2>/dev/null | tr '\n' ' ')
[ "$made" = "$(basename "$server") $(basename "$game") " ] ||
  { echo "FAIL: cpack made '$made', not $(basename "$game") and $(basename "$server")"; exit 1; }

# The control fields.
field() { dpkg-deb --field "$1" "$2"; }
for deb in "$game" "$server"; do
  name=$(basename "$deb" | cut -d_ -f1)
  [ "$(field "$deb" Package)" = "$name" ] || fail "$name: Package is '$(field "$deb" Package)'"
  [ "$(field "$deb" Version)" = "$version" ] || fail "$name: Version is '$(field "$deb" Version)', the game's is $version"
  [ "$(field "$deb" Architecture)" = "$arch" ] || fail "$name: Architecture is '$(field "$deb" Architecture)', dpkg's is $arch"
  [ "$(field "$deb" Section)" = games ] || fail "$name: Section is '$(field "$deb" Section)'"
  field "$deb" Maintainer | grep -qE '^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$' || fail "$name: Maintainer is '$(field "$deb" Maintainer)'"
  [ "$(field "$deb" Description | sed -n 1p)" != "" ] || fail "$name: no Description synopsis"
  [ "$(field "$deb" Description | sed -n '2,$p' | grep -c .)" -ge 2 ] || fail "$name: no long Description"
  grep -qE '(^|, )libc6 \(>= [0-9.]+\)' <<<"$(field "$deb" Depends)" ||
    fail "$name: Depends has no generated libc6 version: '$(field "$deb" Depends)'"
done
# Worked out from each package's programs: dpkg-shlibdeps names the libraries they link, each
# with the lowest version that has every symbol they use. The server needs no window, no
# sound and not the game's package (its checker is its own); the game no database, and no
# SDL_mixer (it mixes its sounds itself).
has() { grep -qE "(^|, )${2//./\\.}( |,|$)" <<<"$1"; }
game_depends=$(field "$game" Depends)
server_depends=$(field "$server" Depends)
for lib in libc6 libsdl2-2.0-0 libpng16-16 libvorbisfile3; do
  has "$game_depends" "$lib" || fail "zerov-vexon's Depends lacks $lib: '$game_depends'"
done
for lib in libc6 libsqlite3-0 libpq5 libpng16-16 libvorbisfile3 adduser init-system-helpers; do
  has "$server_depends" "$lib" || fail "zerov-scores' Depends lacks $lib: '$server_depends'"
done
for lib in libsqlite3-0 libpq5 zerov-scores libsdl2-mixer-2.0-0; do
  has "$game_depends" "$lib" && fail "zerov-vexon depends on $lib: '$game_depends'"
done
for lib in libsdl2-2.0-0 libsdl2-mixer-2.0-0 libopengl0 libgl1 zerov-vexon; do
  has "$server_depends" "$lib" && fail "zerov-scores depends on $lib: '$server_depends'"
done
# Up to 1.0 the game's package held the server: installing this one over it takes its files.
[ "$(field "$server" Replaces)" = "zerov-vexon (<= 1.0)" ] || fail "zerov-scores Replaces '$(field "$server" Replaces)'"

# Exactly these files, in Debian's places.
list() {
  dpkg-deb --contents "$1" | awk '$1 ~ /^l/ {print $(NF-2); next} $1 !~ /^d/ {print $NF}' | sed 's|^\./||' | sort
}
expected=(usr/games/zerov-vexon usr/lib/games/zerov-vexon/zerov-vexon-video.so usr/share/man/man6/zerov-vexon.6.gz
          usr/share/applications/zerov-vexon.desktop)
for s in "${sizes[@]}"; do expected+=("usr/share/icons/hicolor/${s}x${s}/apps/zerov-vexon.png"); done
server_files=(usr/games/zerov-scores usr/games/zerov-vexon-check usr/share/man/man1/zerov-scores.1.gz
              usr/share/man/man6/zerov-vexon-check.6.gz lib/systemd/system/zerov-scores.service
              etc/default/zerov-scores)
for name in zerov-vexon zerov-scores; do
  doc=usr/share/doc/$name
  if [ "$name" = zerov-scores ]; then deb=$server; want=("${server_files[@]}"); else deb=$game; want=("${expected[@]}"); fi
  want+=("$doc/README.md" "$doc/copyright" "$doc/changelog.gz")
  list "$deb" >"$tmp/got"
  printf '%s\n' "${want[@]}" | sort >"$tmp/want"
  diff -u "$tmp/want" "$tmp/got" >"$tmp/diff" || { fail "$name's files differ from the expected list:"; cat "$tmp/diff"; }
done

# The server's maintainer scripts and its one configuration file.
dpkg-deb --ctrl-tarfile "$server" | tar -t | sed 's|^\./||' | grep . | sort | tr '\n' ' ' >"$tmp/control"
[ "$(cat "$tmp/control")" = "conffiles control md5sums postinst postrm prerm " ] ||
  fail "zerov-scores' control files are '$(cat "$tmp/control")'"
dpkg-deb --ctrl-tarfile "$game" | tar -t | sed 's|^\./||' | grep . | sort | tr '\n' ' ' >"$tmp/control"
[ "$(cat "$tmp/control")" = "control md5sums " ] || fail "zerov-vexon's control files are '$(cat "$tmp/control")'"
mkdir -p "$tmp/ctrl"
dpkg-deb -e "$server" "$tmp/ctrl"
[ "$(cat "$tmp/ctrl/conffiles" 2>/dev/null)" = /etc/default/zerov-scores ] || fail "the conffiles are '$(cat "$tmp/ctrl/conffiles")'"
for script in postinst prerm postrm; do
  [ -x "$tmp/ctrl/$script" ] && sh -n "$tmp/ctrl/$script" || fail "the $script script is no runnable shell script"
done
# Data goes on purge only: the folder is removed in the purge branch of postrm, nowhere else.
awk '/"\$1" = "purge"/ {p = 1} /^fi$/ {p = 0} /rm -rf/ && !p {print}' "$tmp/ctrl/postrm" | grep -q . &&
  fail "postrm removes files outside its purge branch"
grep -q 'rm -rf /var/lib/zerov-scores' "$tmp/ctrl/postrm" || fail "postrm never removes /var/lib/zerov-scores"
grep -qE 'rm |deluser|delgroup' "$tmp/ctrl/prerm" "$tmp/ctrl/postinst" && fail "prerm or postinst removes something"

root="$tmp/root"
dpkg-deb -x "$game" "$root"
dpkg-deb -x "$server" "$root"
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
  # Its video encoder module, stripped, found where the package puts it.
  module="$root/usr/lib/games/zerov-vexon/zerov-vexon-video.so"
  readelf -S -W "$module" 2>/dev/null | grep -qE '\.(symtab|debug_[a-z]+)( |$)' && fail "the video module is not stripped"
  demo="$(dirname "$0")/../demos/lost.zvr"
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy HOME="$tmp/home" timeout 60 \
        "$root/usr/games/zerov-vexon" --replay "$demo" --video "$tmp/demo.webm" --video-size 128x96 2>"$tmp/video.err")
  [ "$out" = "$("$root/usr/games/zerov-vexon" --replay "$demo" --check 2>/dev/null)" ] && [ -s "$tmp/demo.webm" ] ||
    fail "the packaged game makes no video: $out $(cat "$tmp/video.err")"
fi
for page in "$root"/usr/share/man/man*/*.gz; do
  [ -f "$page" ] || continue
  gzip -t "$page" 2>/dev/null || fail "$(basename "$page") is not gzip-compressed"
  zcat "$page" | head -1 | grep -q '^\.TH ' || fail "$(basename "$page") is no manual page"
done
# Both packages carry the copyright file and the changelog of their one source.
for doc in usr/share/doc/zerov-vexon usr/share/doc/zerov-scores; do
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
done

# The service: every sandbox setting this server is meant to run with, the unit valid for
# systemd (its ExecStart pointed at the unpacked server, as the installed one would find it)
# and its sandbox rated 2.0 at most.
unit="$root/lib/systemd/system/zerov-scores.service"
for setting in Type=exec User=zerov-scores StateDirectory=zerov-scores Restart=on-failure \
               EnvironmentFile=-/etc/default/zerov-scores ProtectSystem=strict ProtectHome=yes PrivateTmp=yes \
               NoNewPrivileges=yes CapabilityBoundingSet= MemoryDenyWriteExecute=yes \
               'SystemCallFilter=@system-service .*' WantedBy=multi-user.target; do
  grep -qx "$setting" "$unit" || fail "the unit lacks $setting"
done
sed "s|=/usr/games/zerov-scores |=$root/usr/games/zerov-scores |" "$unit" >"$tmp/zerov-scores.service"
grep -q "^ExecStart=$root/" "$tmp/zerov-scores.service" || fail "the unit does not start /usr/games/zerov-scores"
systemd-analyze verify --man=no "$tmp/zerov-scores.service" >"$tmp/verify" 2>&1 ||
  { fail "systemd-analyze verify:"; cat "$tmp/verify"; }
systemd-analyze security --offline=true --no-pager "$unit" >"$tmp/security" 2>&1
rating=$(sed -n 's/.*Overall exposure level for zerov-scores.service: \([0-9.]*\).*/\1/p' "$tmp/security")
echo "systemd-analyze security: $rating"
awk -v r="$rating" 'BEGIN { exit !(r != "" && r + 0 <= 2.0) }' ||
  { fail "the sandbox is rated '$rating', above 2.0:"; grep '✗' "$tmp/security"; }
# Each variable ExecStart uses comes from the default file, which a shell reads as the same.
for var in $(sed -n 's/^ExecStart=//p' "$unit" | grep -oE '\$\{?[A-Z]+' | tr -d '${'); do
  grep -qE "^#?$var=" "$root/etc/default/zerov-scores" || fail "/etc/default/zerov-scores does not set $var"
done
sh -n "$root/etc/default/zerov-scores" || fail "/etc/default/zerov-scores is no plain assignment list"

# lintian: neither errors nor warnings.
for deb in "$game" "$server"; do
  lintian --fail-on error,warning "$deb" >"$tmp/lintian" 2>"$tmp/lintian.err"
  status=$?
  grep -qE '^[EW]: ' "$tmp/lintian" && { fail "lintian on $(basename "$deb"):"; grep -E '^[EW]: ' "$tmp/lintian"; }
  [ "$status" -eq 0 ] || { fail "lintian exited with $status"; cat "$tmp/lintian" "$tmp/lintian.err"; }
done

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "ok: $(basename "$game") and $(basename "$server") checked"
