# Listening to another program: a PulseAudio server of the test's own with a
# null sink as its default output, a song played into it with paplay, and
# `velora --listen` on the sink's monitor. The rings move with the song and
# the status is green; when the server dies, the status turns red and names
# the loss, and Velora goes on and closes normally.
source "$(dirname "$0")/lib.sh"

SRC="${VELORA_SOURCE_DIR:?VELORA_SOURCE_DIR must point at the sources}"
PULSE_PID=""
PLAYER_PID=""
end_pulse() {
    [ -n "$PLAYER_PID" ] && kill "$PLAYER_PID" 2>/dev/null || true
    [ -n "$PULSE_PID" ] && kill -9 "$PULSE_PID" 2>/dev/null || true
    cleanup
}
trap end_pulse EXIT

song="$WORK/songs/e2e-beat.mp3"
bash "$SRC/scripts/make_demo.sh" "$song" >/dev/null || fail "the song could not be made"
# paplay reads what libsndfile reads: WAV, not MP3.
ffmpeg -loglevel error -y -i "$song" "$WORK/songs/e2e-beat.wav" || fail "the song could not be converted"

# The server's own home and runtime directories, so that it shares no pid
# file, cookie or socket with another server; as root too, where pulseaudio
# warns and runs (--system would be a system-wide daemon with other rules).
# A start-up script, because only a script also sets the default sink: SDL
# 2.26 crashes against a server without one.
pulse="$WORK/pulse"
mkdir -p "$pulse/runtime"
sink="Velora E2E Speakers"
cat >"$pulse/server.pa" <<EOF
load-module module-null-sink sink_name=e2e sink_properties='device.description="$sink"'
set-default-sink e2e
load-module module-native-protocol-unix auth-anonymous=1 socket=$pulse/native
EOF
HOME="$pulse" XDG_RUNTIME_DIR="$pulse/runtime" PULSE_RUNTIME_PATH="$pulse/runtime" \
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes --log-target=stderr \
    -F "$pulse/server.pa" >"$WORK/pulse.log" 2>&1 &
PULSE_PID=$!
for _ in $(seq 100); do
    [ -S "$pulse/native" ] && break
    kill -0 "$PULSE_PID" 2>/dev/null || break
    sleep 0.1
done
[ -S "$pulse/native" ] || { cat "$WORK/pulse.log" >&2; fail "pulseaudio did not start"; }
export PULSE_SERVER="unix:$pulse/native"

paplay "$WORK/songs/e2e-beat.wav" >"$WORK/paplay.log" 2>&1 &
PLAYER_PID=$!

start_xvfb
cd "$WORK"
SDL_AUDIODRIVER=pulseaudio start_app "$BIN/velora" --listen
window=$(wait_window "Monitor of $sink .* Velora")
sleep 1.5

find_scene "$window" listen-01-start
rings() { region "$1" -250 -250 500 500; }

# Listening: green status, and rings that follow the song.
screenshot listen-02-listening
sleep 0.4
screenshot listen-03-listening
status=$(status_of listen-02-listening)
g=$(green_pixels "$status")
r=$(red_pixels "$status")
[ "$g" -gt 20 ] && [ "$r" = 0 ] || { cat "$WORK/app.log" >&2; fail "status not green while listening (green $g, red $r)"; }
moved=$(differing_pixels "$(rings listen-02-listening)" "$(rings listen-03-listening)")
[ "$moved" -gt 200 ] || fail "the rings did not move while listening ($moved pixels changed)"
kill -0 "$PLAYER_PID" 2>/dev/null || fail "paplay ended before the rings were compared"
echo "listening: $moved ring pixels changed, green status"

# The server dies (its own PID only): the loss is reported in red, with the
# engine's code in the debug line, and Velora runs on.
kill -9 "$PULSE_PID"
wait "$PULSE_PID" 2>/dev/null || true
PULSE_PID=""
for _ in $(seq 50); do
    grep -q "FMOD error 4096" "$WORK/app.log" && break
    sleep 0.1
done
sleep 0.5
screenshot listen-04-lost
grep -qF "FMOD error 4096! (23) The capture device was disconnected." "$WORK/app.log" \
    || { cat "$WORK/app.log" >&2; fail "the loss of the device was not reported"; }
r=$(red_pixels "$(status_of listen-04-lost)")
[ "$r" -gt 20 ] || fail "status not red after the server died ($r red pixels)"
kill -0 "$APP_PID" 2>/dev/null || { cat "$WORK/app.log" >&2; fail "velora ended when the server died"; }
echo "server gone: red status, velora running"

close_window "$window"
wait_exit
[ "$EXIT_CODE" = 0 ] || { cat "$WORK/app.log" >&2; fail "exit code $EXIT_CODE"; }
check_no_sanitizer_report
echo "velora listened to paplay through the monitor and survived the server's death"
