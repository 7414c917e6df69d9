#!/usr/bin/env bash
# Without any display the game must say so in one line on standard error and exit non-zero.
set -u
game="$1"
err=$(mktemp)
trap 'rm -f "$err"' EXIT
env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy HOME="$(mktemp -d)" timeout 20 "$game" >/dev/null 2>"$err"
status=$?
if [ "$status" -eq 0 ] || [ "$status" -eq 124 ]; then
  echo "expected a non-zero exit without a display, got $status"; exit 1
fi
lines=$(wc -l <"$err")
if [ "$lines" -ne 1 ] || ! grep -q "cannot open" "$err"; then
  echo "expected one clear line on standard error, got:"; cat "$err"; exit 1
fi
echo "ok: exit $status, message: $(cat "$err")"
