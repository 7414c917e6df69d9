#!/usr/bin/env bash
# The real program on a (virtual) display with an empty HOME: the name editor opens by
# itself, a name is typed, the player leaves through the menu's question, and the settings
# file holds exactly the first-start bytes with that name. Needs xdotool; run under xvfb-run.
set -u
game="$1"
home=$(mktemp -d)
log=$(mktemp)
trap 'kill "$pid" 2>/dev/null; rm -rf "$home" "$log"' EXIT

LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy HOME="$home" "$game" >"$log" 2>&1 &
pid=$!
win=$(timeout 30 xdotool search --sync --name "Zerov Vexon" | head -n1)
if [ -z "$win" ]; then echo "no window appeared"; cat "$log"; exit 1; fi
xdotool windowfocus --sync "$win" 2>/dev/null || xdotool windowfocus "$win"
sleep 2   # the editor flushes pending keys when it opens

# One key a frame at most counts (slow software rendering included): leave time between keys.
press() { xdotool key --clearmodifiers --delay 600 "$@"; }
press BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace
press r o y
sleep 0.5
press Return
sleep 1.5
press Escape
sleep 1
press y

for _ in $(seq 1 150); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.2
done
if kill -0 "$pid" 2>/dev/null; then echo "the program did not end after leaving the menu"; exit 1; fi
wait "$pid"
status=$?
if [ "$status" -ne 0 ]; then echo "exit status $status"; cat "$log"; exit 1; fi

file="$home/Documents/VavuzEroraSettings.dat"
if [ ! -f "$file" ]; then echo "no settings file at $file"; exit 1; fi

# The expected bytes, field by field.
expected=$(mktemp)
{
  printf '\x25\0\0\0\x27\0\0\0\xa4\0\0\0\xa2\0\0\0\x20\0\0\0\0\0\0\0'
  printf 'ROY\r\n'
  printf '\0\0\0\0\x01\0\0\0\x01\0\0\0'
  for _ in $(seq 1 75); do printf ' \r\n'; done
  for i in $(seq 0 24); do
    printf 'Quillon%02d\r\n%d\r\n%d\r\n' $((i + 1)) $((250000 - 10000 * i)) $((25 - i))
  done
  printf '\r\n\r\n'
  printf "Don't bother trying to changing any\r\n"
  printf "of these values, because they're not\r\n"
  printf 'synced with the online server - only\r\n'
  printf 'the latest in-game score is synced.\r\n'
} >"$expected"
if ! cmp "$file" "$expected"; then
  echo "the settings file differs from the expected bytes:"
  cmp -l "$file" "$expected" | head
  od -c "$file" | head -5
  rm -f "$expected"
  exit 1
fi
rm -f "$expected"
echo "ok: name typed, menu left, $(stat -c %s "$file") bytes as expected"
