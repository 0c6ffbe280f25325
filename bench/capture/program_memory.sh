#!/usr/bin/env bash
# Resident memory of the real program's process around one large image copied by another
# program: idle after a few texts, after a small image (the recognition model loaded),
# then every half second from the copy of a 2800 x 2800 PNG of noise (about 31 MB, sent
# by INCR) until a minute after it. Runs the program hidden on an X server of its own:
#   bench/capture/program_memory.sh [path of the quorvelin executable]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
program=${1:-$root/build/src/main/quorvelin}

if [ -z "${QUORVELIN_ON_DESKTOP:-}" ]; then
  export QUORVELIN_ON_DESKTOP=1
  exec "$root/tests/support/with-desktop" "$0" "$program"
fi

work=$(mktemp -d)
trap 'kill "$pid" "$editor" 2>/dev/null || true; rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
export LANG=pt_BR.UTF-8
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
convert -size 2800x2800 xc: +noise Random \( -size 2800x2800 xc: +noise Random -colorspace gray \) \
  -alpha off -compose copy-opacity -composite "PNG32:$work/big.png"
convert -size 300x80 xc:white -fill black -pointsize 32 -annotate +10+50 'pequena' "$work/small.png"

rss() { awk '/^VmRSS/ {printf "%d", $2 / 1024}' "/proc/$pid/status"; }
items() {
  sqlite3 "$XDG_DATA_HOME/com.quorvelin.desktop/quorvelin.db" \
    "SELECT count(*) FROM items WHERE kind='image'" 2>/dev/null || echo 0
}

"$program" --background >"$work/out.log" 2>&1 &
pid=$!
sleep 8
# The copies come from another application in front (the program ignores its own windows).
mkfifo "$work/editor-input"
"$root/build/tests/clipboard/helper/clipboard_helper" --title Editor <"$work/editor-input" >/dev/null &
editor=$!
exec 3>"$work/editor-input"  # it ends when this closes
sleep 2
for text in um dois três; do
  printf 'texto %s' "$text" | xclip -selection clipboard -i
  sleep 0.5
done
sleep 3
echo "large image: $(stat -c %s "$work/big.png" | awk '{printf "%.1f", $1 / 1e6}') MB of PNG"
echo "idle after three texts: $(rss) MB"
xclip -selection clipboard -t image/png -i "$work/small.png"
for _ in $(seq 1 60); do [ "$(items)" -ge 1 ] && break; sleep 0.5; done
sleep 3
echo "3 s after a small image was stored: $(rss) MB"

xclip -selection clipboard -t image/png -i "$work/big.png"
start=$(date +%s.%N)
stored=""
curve=""
peak=0
for tick in $(seq 1 130); do
  now=$(rss)
  [ "$now" -gt "$peak" ] && peak=$now
  at=$(echo "$(date +%s.%N) - $start" | bc)
  if [ -z "$stored" ] && [ "$(items)" -ge 2 ]; then stored=$at; fi
  curve="$curve $(printf '%.1f' "$at"):$now"
  sleep 0.5
done
echo "large image stored after ${stored:-never} s; peak ${peak} MB"
echo "curve (s since the copy: MB):$curve"
