#!/usr/bin/env bash
# The installed program, started as a file manager starts it: by its desktop
# entry's Exec line (gio launch) with a song whose name has a space. It must
# open a window and play the song; what it does is read from outside, over
# the session bus (this script runs under dbus-run-session) and the X server.
set -euo pipefail
BIN="${VELORA_BINARY_DIR:?}"
ARTEFACTS="$BIN/e2e-artefacts"
mkdir -p "$ARTEFACTS"
WORK=$(mktemp -d)
XVFB_PID=""
APP_PID=""
cleanup() {
    [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; [ -f "$WORK/app.log" ] && cat "$WORK/app.log" >&2; exit 1; }

[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || fail "run under dbus-run-session"

# Xvfb picks a free display and tells its number.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
for _ in $(seq 100); do
    [ -s "$WORK/display" ] && break
    sleep 0.1
done
[ -s "$WORK/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(tr -dc '0-9' <"$WORK/display")"

DESTDIR="$WORK/root" cmake --install "$BIN" --prefix /usr >/dev/null
export PATH="$WORK/root/usr/bin:$PATH"
export XDG_CONFIG_HOME="$WORK/config" XDG_CACHE_HOME="$WORK/cache" SDL_AUDIODRIVER=dummy
song="$WORK/songs/a song.ogg"
mkdir -p "$WORK/songs"
ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:duration=20" -c:a libvorbis "$song" \
    || fail "the song could not be made"

entry="$WORK/root/usr/share/applications/org.velora.Velora.desktop"
grep -qx 'Exec=velora %F' "$entry" || fail "unexpected Exec line"
(cd / && gio launch "$entry" "$song") >"$WORK/app.log" 2>&1 || fail "gio launch failed"

service=org.mpris.MediaPlayer2.velora
get() {
    gdbus call --session --dest "$service" --object-path /org/mpris/MediaPlayer2 \
        --method org.freedesktop.DBus.Properties.Get org.mpris.MediaPlayer2.Player "$1" 2>/dev/null
}
for _ in $(seq 150); do
    [[ "$(get PlaybackStatus)" == *"'Playing'"* ]] && break
    sleep 0.1
done
[[ "$(get PlaybackStatus)" == *"'Playing'"* ]] || fail "no Velora playing on the bus: $(get PlaybackStatus)"
APP_PID=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetConnectionUnixProcessID "$service" | sed 's/.*uint32 \([0-9]*\).*/\1/')
[ "$(readlink "/proc/$APP_PID/exe")" = "$WORK/root/usr/bin/velora" ] \
    || fail "the player on the bus is not the installed velora: $(readlink "/proc/$APP_PID/exe")"

url=$(get Metadata)
[[ "$url" == *"a%20song.ogg"* ]] || fail "metadata names another song: $url"
position() { get Position | sed 's/.*int64 \([0-9]*\).*/\1/'; }
p1=$(position)
sleep 1
p2=$(position)
[ "$p2" -gt "$p1" ] || fail "the position does not move: $p1 then $p2"

window=$(xdotool search --onlyvisible --name "a song.ogg" | head -1)
[ -n "$window" ] || fail "no window named after the song"
import -window root "$ARTEFACTS/desktop-launch.png"

# Quit as the desktop's player controls do: the program ends with 0.
gdbus call --session --dest "$service" --object-path /org/mpris/MediaPlayer2 \
    --method org.mpris.MediaPlayer2.Quit >/dev/null
for _ in $(seq 100); do
    kill -0 "$APP_PID" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$APP_PID" 2>/dev/null && fail "velora did not quit"
APP_PID=""
echo "velora started by its desktop entry played '$song'"
