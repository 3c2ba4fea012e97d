# Each key's message over the picture in clean full screen, where the status
# bar hides, and the wheel's: after the key, white text on the dark look near the top of the
# screen, each message unlike the one before; two seconds later, gone.
source "$(dirname "$0")/lib.sh"

start_quiet_clean_dark
activate "$window"
xdotool mousemove 640 300
enter_full_screen "$window" 1280x720

# The strip the messages show in: the middle of the screen's top, above the
# rings, which stay still on a silent song.
strip() {
    convert "$ARTEFACTS/$1.png" -crop "640x70+320+10" +repage "$WORK/$1-strip.png"
    echo "$WORK/$1-strip.png"
}
white() { matching_pixels "$(strip "$1")" "(r>0.85 && g>0.85 && b>0.85)"; }

# The start's own status has had its 3 s and the bar has gone.
sleep 3.5
screenshot keys-00-before
[ "$(white keys-00-before)" -lt 20 ] || fail "$(white keys-00-before) white pixels before any key"

previous=keys-00-before
n=0
# "wheel": the wheel turned down a notch over the picture.
for key in Up m r h Right 1 shift+1 wheel; do
    n=$((n + 1))
    if [ "$key" = wheel ]; then
        xdotool click 5
    else
        xdotool key --clearmodifiers "$key"
    fi
    sleep 0.4
    shot="keys-0$n-$key"
    screenshot "$shot"
    [ "$(white "$shot")" -gt 150 ] || fail "$key: $(white "$shot") white pixels where its message shows"
    [ "$(differing_pixels "$(strip "$shot")" "$(strip "$previous")")" -gt 150 ] \
        || fail "$key: its message looks like the one before"
    previous=$shot
done

sleep 2.5
screenshot keys-10-after
[ "$(white keys-10-after)" -lt 20 ] || fail "the last message stayed: $(white keys-10-after) white pixels"

xdotool key --clearmodifiers ctrl+q
wait_exit
[ "$EXIT_CODE" = 0 ] || { cat "$WORK/app.log" >&2; fail "exit code $EXIT_CODE"; }
check_no_sanitizer_report
stop_wm
echo "key messages: each key's message over the clean full screen, gone after 2 s"
