#!/usr/bin/env bash
# The game's command line: --help and --version answer on standard output and exit 0
# without opening a window; --replay FILE and --check come in either order; anything else
# (unknown, repeated or clashing options) gets a clear message on standard error and a
# non-zero status. Run without any display, so that an attempt to open a window fails.
# Runs that open no sound device (help, version, checks) print nothing but their answer.
# Usage: command_line.sh GAME VERSION [CHECKER]
set -u
game="$1"
version="$2"
checker="${3:-}"
demos="$(cd "$(dirname "$0")/../demos" && pwd)"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# run ARGS...: sets status, out and err.
run() {
  env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER= SDL_AUDIODRIVER=dummy HOME="$tmp/home" \
    timeout 20 "$game" "$@" >"$tmp/out" 2>"$tmp/err"
  status=$?
  out=$(cat "$tmp/out")
  err=$(cat "$tmp/err")
}

for opt in --help -h; do
  run "$opt"
  [ "$status" -eq 0 ] || fail "$opt: exit $status"
  [ -z "$err" ] || fail "$opt: wrote to standard error: $err"
  # The usage line first: nothing (such as the names of audio outputs) before it.
  [[ "$(head -1 "$tmp/out")" == "Usage: zerov-vexon "* ]] || fail "$opt: does not begin with its usage line: $out"
  for word in --help --version --replay --check Escape Tab Start Back VavuzEroraSettings.dat \
              ZEROV_SCORE_SERVER localhost:8080 --renderer ZEROV_RENDERER llvmpipe /dev/dri/renderD \
              --verbose; do
    grep -q -- "$word" <<<"$out" || fail "$opt: help does not mention $word"
  done
done

for opt in --version -V; do
  run "$opt"
  [ "$status" -eq 0 ] || fail "$opt: exit $status"
  [ -z "$err" ] || fail "$opt: wrote to standard error: $err"
  [ "$out" = "zerov-vexon $version" ] || fail "$opt: printed '$out', want 'zerov-vexon $version'"
done

# Wrong use: (arguments, text the message must contain).
check_wrong() {
  local want="$1"; shift
  run "$@"
  if [ "$status" -eq 0 ] || [ "$status" -eq 124 ]; then fail "'$*': exit $status"; fi
  [ -z "$out" ] || fail "'$*': wrote to standard output: $out"
  grep -qF -- "$want" <<<"$err" || fail "'$*': message lacks '$want': $err"
  grep -qF -- "--help" <<<"$err" || fail "'$*': message does not point at --help: $err"
  grep -q "cannot open" <<<"$err" && fail "'$*': tried to start the game"
}
check_wrong "unknown option '--fullscreen'" --fullscreen
check_wrong "unknown option '-x'" -x
check_wrong "unexpected argument 'level3'" level3
check_wrong "unknown option '--helpme'" --helpme
check_wrong "unknown option '--bogus'" --version --bogus
check_wrong "one option at a time" --help --version
check_wrong "one option at a time" --replay "$demos/lost.zvr" --help
check_wrong "one option at a time" --check --version
check_wrong "--check needs --replay FILE" --check
check_wrong "--replay takes a file" --replay
check_wrong "--replay takes a file" --replay ""
check_wrong "--replay takes a file" --replay --check "$demos/lost.zvr"
check_wrong "'--replay' given twice" --replay "$demos/lost.zvr" --replay "$demos/deep.zvr" --check
check_wrong "'--check' given twice" --check --replay "$demos/lost.zvr" --check
check_wrong "'--help' given twice" --help --help
check_wrong "unexpected argument 'extra'" --replay "$demos/lost.zvr" extra --check
check_wrong "unknown option '--fast'" --check --fast --replay "$demos/lost.zvr"
check_wrong "--renderer takes cpu, gl or auto" --renderer vulkan
check_wrong "--renderer takes cpu, gl or auto" --renderer
check_wrong "'--renderer' given twice" --renderer cpu --renderer gl
# A renderer chosen for a check changes nothing of it (the check opens no window).
run --renderer cpu --verbose --replay "$demos/lost.zvr" --check
[ "$status" -eq 0 ] || fail "--renderer cpu with --check: exit $status: $err"
check_wrong "--video needs --replay FILE" --video "$tmp/v.webm"
check_wrong "--video takes a file" --replay "$demos/lost.zvr" --video
check_wrong "--video takes a file" --replay "$demos/lost.zvr" --video --video-size 640x480
check_wrong "--check or --video, not both" --replay "$demos/lost.zvr" --check --video "$tmp/v.webm"
check_wrong "'--video' given twice" --replay "$demos/lost.zvr" --video "$tmp/v.webm" --video "$tmp/w.webm"
check_wrong "--video-size takes WIDTHxHEIGHT" --replay "$demos/lost.zvr" --video "$tmp/v.webm" --video-size 641x480
check_wrong "--video-size takes WIDTHxHEIGHT" --video-size --replay "$demos/lost.zvr" --video "$tmp/v.webm"
check_wrong "--video-size needs --video OUT" --replay "$demos/lost.zvr" --video-size 640x480
[ -e "$tmp/v.webm" ] && fail "a refused --video wrote a file"

# The video encoder is a module of its own: the game needs none of FFmpeg to start. A copy of
# the program away from its build folder finds no module, or one that is damaged or some other
# library: one line on standard error saying so, a non-zero status, no file.
if command -v ldd >/dev/null; then
  ldd "$game" | grep -E 'lib(avcodec|avformat|avutil|swscale|swresample)\.' &&
    fail "the game links FFmpeg itself"
fi
mkdir -p "$tmp/inst/bin" "$tmp/inst/lib/games/zerov-vexon"
cp "$game" "$tmp/inst/bin/zerov-vexon"
libc=$(ldd "$game" | sed -n 's/^\s*libc\.so\.6 => \(\S*\) .*/\1/p')
for module in none empty garbage libc; do
  rm -f "$tmp/inst/lib/games/zerov-vexon/zerov-vexon-video.so"
  case $module in
    empty) : >"$tmp/inst/lib/games/zerov-vexon/zerov-vexon-video.so" ;;
    garbage) head -c 5000 /dev/urandom >"$tmp/inst/lib/games/zerov-vexon/zerov-vexon-video.so" ;;
    libc) [ -n "$libc" ] || continue; cp "$libc" "$tmp/inst/lib/games/zerov-vexon/zerov-vexon-video.so" ;;
  esac
  env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy HOME="$tmp/home" \
    timeout 20 "$tmp/inst/bin/zerov-vexon" --replay "$demos/lost.zvr" --video "$tmp/v.webm" >"$tmp/out" 2>"$tmp/err"
  status=$?
  if [ "$status" -eq 0 ] || [ "$status" -ge 124 ]; then fail "--video with module '$module': exit $status"; fi
  [ "$(wc -l <"$tmp/err")" -eq 1 ] || fail "--video with module '$module': not one line on standard error: $(cat "$tmp/err")"
  grep -q "video encoder module" "$tmp/err" || fail "--video with module '$module': says '$(cat "$tmp/err")'"
  [ -s "$tmp/out" ] && fail "--video with module '$module': wrote to standard output: $(cat "$tmp/out")"
  ls -A "$tmp" | grep -q '^\.v\.webm\.part' && fail "--video with module '$module': left its part file"
  [ -e "$tmp/v.webm" ] && fail "--video with module '$module': wrote a video"
done
rm -rf "$tmp/inst"

# Answering must not leave anything behind in the home folder (no settings written).
[ -e "$tmp/home" ] && fail "the home folder was touched"

# A check, with its options in either order, from the game and from the checker program:
# standard output is the one result line, nothing else (no audio output names), and it is
# the same whichever way it was asked.
for demo in "$demos"/*.zvr; do
  name=$(basename "$demo")
  want=""
  for args in "--replay $demo --check" "--check --replay $demo"; do
    # shellcheck disable=SC2086
    run $args
    [ "$status" -eq 0 ] || fail "'$args': exit $status: $err"
    [ "$(wc -l <"$tmp/out")" -eq 1 ] || fail "'$args': standard output is not one line: $out"
    grep -qE '^ok [0-9]+ [0-9]+ [0-9]+$' <<<"$out" || fail "'$args': printed '$out'"
    [ -z "$want" ] || [ "$out" = "$want" ] || fail "$name: '$args' printed '$out', the other order '$want'"
    want="$out"
  done
  if [ -n "$checker" ]; then
    for args in "$demo" "--replay $demo --check" "--check --replay $demo"; do
      # shellcheck disable=SC2086
      out=$(env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy HOME="$tmp/home" timeout 20 "$checker" $args)
      [ "$out" = "$want" ] || fail "$name: the checker printed '$out' to '$args', the game '$want'"
    done
  fi
done

# A help text that cannot be written is a failure, not a silent success.
if [ -w /dev/full ]; then
  env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$game" --help >/dev/full 2>/dev/null
  st=$?
  [ "$st" -ne 0 ] && [ "$st" -ne 124 ] || fail "--help into a full disk: exit $st"
fi

[ "$failures" -eq 0 ] || exit 1
echo "ok"
