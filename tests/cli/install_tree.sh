#!/usr/bin/env bash
# Installs the built project into a temporary folder (DESTDIR and a prefix) and checks the
# tree: the programs run from there, every program has a manual page that renders cleanly
# and covers its options, the desktop entry is valid and points at what was installed, the
# icon is there in every hicolor size, the README says how to install, and nothing else
# lands anywhere.
# Usage: install_tree.sh <build folder> <1 when zerov-scores is built, else 0> <icon sizes...>
set -u
build="$1"
with_server="$2"
shift 2
sizes=("$@")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for tool in desktop-file-validate man; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/deps.sh test installs it)"; exit 1; }
done

# Width of a PNG from its header (bytes 16..19, big-endian), "x", its height.
png_size() {
  local sig
  sig=$(od -An -tx1 -N8 "$1" | tr -d ' \n')
  [ "$sig" = "89504e470d0a1a0a" ] || { echo "not-a-png"; return; }
  local w h
  w=$(od -An -tu1 -j16 -N4 "$1" | awk '{print $1*16777216 + $2*65536 + $3*256 + $4}')
  h=$(od -An -tu1 -j20 -N4 "$1" | awk '{print $1*16777216 + $2*65536 + $3*256 + $4}')
  echo "${w}x${h}"
}

check_tree() {
  local prefix="$1" stage="$2"
  local root="$stage$prefix"
  if ! DESTDIR="$stage" cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1; then
    fail "cmake --install --prefix $prefix failed:"; cat "$tmp/install.log"; return
  fi

  # Exactly these files, and nothing outside the prefix.
  local expected=(bin/zerov-vexon share/man/man6/zerov-vexon.6 bin/zerov-vexon-check
                  share/man/man6/zerov-vexon-check.6 share/applications/zerov-vexon.desktop
                  share/doc/zerov-vexon/README.md lib/games/zerov-vexon/zerov-vexon-video.so)
  if [ "$with_server" = 1 ]; then expected+=(bin/zerov-scores share/man/man1/zerov-scores.1); fi
  for s in "${sizes[@]}"; do expected+=("share/icons/hicolor/${s}x${s}/apps/zerov-vexon.png"); done
  (cd "$stage" && find . -type f -o -type l | sed 's|^\./||' | sort) >"$tmp/got"
  printf '%s\n' "${expected[@]/#/${prefix#/}/}" | sort >"$tmp/want"
  if ! diff -u "$tmp/want" "$tmp/got" >"$tmp/diff"; then
    fail "prefix $prefix: installed files differ from the expected list:"; cat "$tmp/diff"
  fi

  # Every program runs from where it was installed (its images and sounds are inside it),
  # answers --help, and has a manual page that renders without warnings and names each
  # option its --help names.
  local prog section page
  for prog in "$root"/bin/*; do
    local name; name=$(basename "$prog")
    [ -x "$prog" ] || fail "$name is not executable"
    if ! env -u DISPLAY -u WAYLAND_DISPLAY timeout 10 "$prog" --help >"$tmp/help" 2>"$tmp/help.err"; then
      fail "$name --help failed: $(cat "$tmp/help.err")"
    fi
    page=""
    for section in 1 6 8; do
      [ -f "$root/share/man/man$section/$name.$section" ] && page="$root/share/man/man$section/$name.$section"
    done
    if [ -z "$page" ]; then fail "$name has no manual page"; continue; fi
    if ! MANWIDTH=80 man --warnings -l "$page" >"$tmp/man.txt" 2>"$tmp/man.err"; then
      fail "man -l $page failed: $(cat "$tmp/man.err")"
    fi
    [ -s "$tmp/man.err" ] && { fail "man -l $page warned:"; cat "$tmp/man.err"; }
    for heading in NAME SYNOPSIS DESCRIPTION OPTIONS; do
      grep -q "^$heading" "$tmp/man.txt" || fail "$name's manual page has no $heading section"
    done
    grep -qE "^ *$name +- " "$tmp/man.txt" || fail "$name's manual page does not name it"
    for opt in $(grep -oE -- '--[a-z][a-z-]+' "$tmp/help" | sort -u); do
      grep -q -- "$opt" "$tmp/man.txt" || fail "$name --help offers $opt, its manual page does not"
    done
  done
  "$root/bin/zerov-vexon" --version | grep -q '^zerov-vexon [0-9]' || fail "the installed game gives no version"
  # The installed game finds its video encoder module under its own prefix.
  local demo out
  demo="$(dirname "$0")/../demos/lost.zvr"
  rm -f "$tmp/demo.webm"
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy HOME="$tmp/home" timeout 60 \
        "$root/bin/zerov-vexon" --replay "$demo" --video "$tmp/demo.webm" --video-size 128x96 2>"$tmp/video.err")
  grep -qE '^ok [0-9]+ [0-9]+ [0-9]+$' <<<"$out" && [ -s "$tmp/demo.webm" ] ||
    fail "prefix $prefix: the installed game makes no video: $out $(cat "$tmp/video.err")"
  rm -rf "$tmp/home" "$tmp/demo.webm"

  # The desktop entry: valid, and its program and icon are the ones installed.
  local desktop="$root/share/applications/zerov-vexon.desktop"
  if [ -f "$desktop" ]; then
    desktop-file-validate "$desktop" >"$tmp/validate" 2>&1 || true
    [ -s "$tmp/validate" ] && { fail "desktop-file-validate:"; cat "$tmp/validate"; }
    local exec icon
    exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
    icon=$(sed -n 's/^Icon=//p' "$desktop")
    [ -x "$root/bin/$exec" ] || fail "the desktop entry starts '$exec', which was not installed"
    [ -f "$root/share/icons/hicolor/48x48/apps/$icon.png" ] || fail "the desktop entry's icon '$icon' was not installed"
    grep -q '^Categories=.*Game;' "$desktop" || fail "the desktop entry is not filed under games"
  fi

  # The icon: a PNG of the right size in every folder.
  for s in "${sizes[@]}"; do
    local png="$root/share/icons/hicolor/${s}x${s}/apps/zerov-vexon.png"
    [ -f "$png" ] || continue
    local got; got=$(png_size "$png")
    [ "$got" = "${s}x${s}" ] || fail "icon for ${s}x${s} is $got"
  done

  # The README says how to install.
  grep -q 'cmake --install' "$root/share/doc/zerov-vexon/README.md" 2>/dev/null ||
    fail "the installed README does not explain cmake --install"
}

check_tree /usr "$tmp/stage-usr"
check_tree /opt/zerov-vexon "$tmp/stage-opt"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "ok: installed tree checked under /usr and /opt/zerov-vexon"
