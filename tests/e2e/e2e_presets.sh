# Presets and a handle drag in the real program, driven with the pointer:
# open the menu, pick parameter preset 2 and colour preset 2, then drag the
# bass handle outwards. Checked from screenshots: the rings turn green, the
# preset button's outline darkens, and the bass ring grows with the drag.
source "$(dirname "$0")/lib.sh"

start_xvfb
cd "$WORK"
SDL_AUDIODRIVER=dummy start_app "$BIN/velora"
window=$(wait_window Velora)

find_scene "$window" presets-01-start

EDIT=(-367 -267) PRESET_2=(-362 -167) COLOUR_2=(-362 -27)

# The rings of colour preset 2, stricter than the status bar's green text.
green_ring_pixels() { matching_pixels "$1" "(g-r>0.3 && g-b>0.3)"; }
# Mean brightness, 0 to 1000.
brightness() { convert "$1" -colorspace gray -format "%[fx:round(mean*1000)]" info:; }

open_menu presets-02-menu presets-01-start
click_at "${PRESET_2[@]}"
click_at "${COLOUR_2[@]}"
# Away from the buttons, so that nothing is hovered in the pictures.
point_at 300 -250
rings_green() {
    rings_green=$(green_ring_pixels "$(region presets-02-chosen -300 -300 600 600)")
    [ "$rings_green" -gt 3000 ]
}
screenshot_until presets-02-chosen "the rings did not turn green" rings_green
# Preset 2's rings reach their place and hold there.
rings() { region "$1" -300 -300 600 600; }
screenshot_until_still presets-02-chosen rings "the rings did not come to rest"
# Preset 2 is marked black, preset 1 stays grey: button 2 is the darker one.
b1=$(brightness "$(region presets-02-chosen -382 -222 39 4)")
b2=$(brightness "$(region presets-02-chosen -382 -182 39 4)")
[ "$b2" -lt "$b1" ] || fail "preset button 2 is not marked (top edges: $b1 and $b2)"

# Preset 2 puts the bass ring at radius 240 with dots of radius 7: its top
# dot covers scene y -247 to -233 on the vertical axis.
above=$(green_ring_pixels "$(region presets-02-chosen -3 -300 6 50)")
at_rest=$(green_ring_pixels "$(region presets-02-chosen -3 -244 6 8)")
[ "$above" = 0 ] && [ "$at_rest" -gt 10 ] \
    || fail "the bass ring is not at 240 (above $above, at 240 $at_rest green pixels)"

# Drag the bass handle (straight below the centre, on the ring) outwards with
# the left button; the ring's radius follows, about 40 units further out.
point_at 0 240
xdotool mousedown 1
sleep 0.2
for y in 250 260 270 280 290; do
    xdotool mousemove $((ox)) $((oy + y))
    sleep 0.15
done
xdotool mouseup 1
point_at 300 -250
grown() {
    above=$(green_ring_pixels "$(region presets-03-dragged -3 -300 6 50)")
    at_rest=$(green_ring_pixels "$(region presets-03-dragged -3 -244 6 8)")
    [ "$above" -gt 10 ] && [ "$at_rest" = 0 ]
}
screenshot_until presets-03-dragged "the bass ring did not grow with the drag" grown

close_window "$window"
wait_exit
[ "$EXIT_CODE" = 0 ] || { cat "$WORK/app.log" >&2; fail "exit code $EXIT_CODE"; }
check_no_sanitizer_report
echo "presets chosen and marked; the bass ring followed the handle"
