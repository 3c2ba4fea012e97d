# Where the settings window goes under a real window manager (openbox), on a
# small screen (also at 125 % scale, where the main window must shrink to fit),
# a tall and a large screen: opened with Ctrl+Comma after start-up, and open
# from the start. It stays wholly on screen; where the screen has room for
# both windows side by side their frames never overlap, and where it has not
# it covers no more of the main window's view than it must.
source "$(dirname "$0")/lib.sh"

gap=10

# Reads a window's frame into the named variables: x y w h.
read_frame() { read -r "$2" "$3" "$4" "$5" <<<"$(frame_geometry "$1")"; }

# Waits until both windows are framed and have kept still for a moment: the
# window manager and the program may each move them after they appear.
wait_settled() {
    local before="" now
    for _ in $(seq 100); do
        now="$(frame_geometry "$1") $(frame_geometry "$2")"
        if [ "$now" = "$before" ] && xprop -id "$2" _NET_FRAME_EXTENTS 2>/dev/null | grep -q =; then
            return 0
        fi
        before=$now
        sleep 0.3
    done
    fail "the windows did not settle: $now"
}

# Length of [a, a+la) inside [b, b+lb).
covered() { local lo=$(($1 > $3 ? $1 : $3)) hi=$(($1 + $2 < $3 + $4 ? $1 + $2 : $3 + $4)); echo $((hi > lo ? hi - lo : 0)); }

# Checks the placement of the settings window beside the main one on a
# screen of sw x sh; the view lies at (view_dx, view_dy) inside the main
# window's frame, view_w x view_h. Prints what it found.
check_placement() {
    local main=$1 settings=$2 name=$3
    wait_settled "$main" "$settings"
    screenshot "$name"
    local mx my mw mh px py pw ph
    read_frame "$main" mx my mw mh
    read_frame "$settings" px py pw ph
    on_screen "$mx" "$my" "$mw" "$mh" || fail "$name: main window ${mw}x${mh}+${mx}+${my} not wholly on the ${sw}x${sh} screen"
    [ "$px" -ge 0 ] && [ "$py" -ge 0 ] && [ $((px + pw)) -le "$sw" ] && [ $((py + ph)) -le "$sh" ] \
        || fail "$name: settings window ${pw}x${ph}+${px}+${py} not wholly on the ${sw}x${sh} screen"
    local across down
    across=$(covered "$px" "$pw" $((mx + view_dx)) "$view_w")
    down=$(covered "$py" "$ph" $((my + view_dy)) "$view_h")
    echo "$name: main ${mw}x${mh}+${mx}+${my}, settings ${pw}x${ph}+${px}+${py}," \
        "view covered ${across}x${down}"
    if [ $((mw + gap + pw)) -le "$sw" ]; then
        [ "$(covered "$px" "$pw" "$mx" "$mw")" = 0 ] || [ "$(covered "$py" "$ph" "$my" "$mh")" = 0 ] \
            || fail "$name: the frames overlap although the screen has room for both side by side"
    else
        # Too narrow for both: with the main window at one edge of the screen
        # and the settings window at the other, this many columns of the view
        # stay covered, and no place covers fewer.
        local right_side=$((view_dx + view_w + pw - sw)) left_side=$((mw - view_dx + pw - sw)) least
        least=$((right_side < left_side ? right_side : left_side))
        least=$((least < 0 ? 0 : least))
        [ $((across * down)) -le $((least * view_h)) ] \
            || fail "$name: covers ${across}x${down} of the view; ${least} columns were enough"
    fi
}

# Whether a frame (x y w h) lies wholly on the screen.
on_screen() { [ "$1" -ge 0 ] && [ "$2" -ge 0 ] && [ $(($1 + $3)) -le "$sw" ] && [ $(($2 + $4)) -le "$sh" ]; }

# Waits until the main window has been fitted onto the screen.
wait_on_screen() {
    local x y w h
    for _ in $(seq 100); do
        read -r x y w h <<<"$(frame_geometry "$1")"
        on_screen "$x" "$y" "$w" "$h" && return 0
        sleep 0.1
    done
    fail "$screen: the main window ${w}x${h}+${x}+${y} stayed off the ${sw}x${sh} screen"
}

# Stored settings that keep the settings window closed at start-up.
closed_at_start() {
    store_settings '[window]\nsettings_open=false\n'
}

for screen in 1366x768 1366x768@1.25 1600x1200 1920x1080; do
    size=${screen%@*}
    sw=${size%x*} sh=${size#*x}
    if [[ $screen == *@* ]]; then export QT_SCALE_FACTOR=${screen#*@}; else unset QT_SCALE_FACTOR; fi
    start_xvfb "$size"
    start_wm

    # Opened with Ctrl+Comma: the main window alone first, which shows
    # where its view lies inside its frame.
    rm -rf "$XDG_CONFIG_HOME"
    closed_at_start
    SDL_AUDIODRIVER=dummy start_app "$BIN/velora" --new-instance
    main=$(wait_window Velora)
    for _ in $(seq 100); do
        xprop -id "$main" _NET_FRAME_EXTENTS 2>/dev/null | grep -q = && break
        sleep 0.1
    done
    wait_on_screen "$main"
    sleep 0.5
    find_scene "$main" "placement-$screen-main"
    read_frame "$main" mx my mw mh
    view_dx=$((X + vx - mx)) view_dy=$((Y + vy - my)) view_w=$vw view_h=$vh
    if find_windows Settings >/dev/null; then
        fail "$screen: the settings window is open although stored closed"
    fi
    activate "$main"
    xdotool key --clearmodifiers ctrl+comma
    settings=$(wait_window Settings)
    check_placement "$main" "$settings" "placement-$screen-ctrl-comma"

    # Closed and brought back, it comes back where it was.
    read_frame "$settings" px py pw ph
    close_window "$settings"
    for _ in $(seq 50); do
        find_windows Settings >/dev/null || break
        sleep 0.1
    done
    activate "$main"
    xdotool key --clearmodifiers ctrl+comma
    settings=$(wait_window Settings)
    wait_settled "$main" "$settings"
    # At a fractional scale the same place in Qt's units may round to the
    # device pixel beside.
    tolerance=0
    [ -n "${QT_SCALE_FACTOR:-}" ] && tolerance=1
    read -r bx by bw bh <<<"$(frame_geometry "$settings")"
    for pair in "$bx $px" "$by $py" "$bw $pw" "$bh $ph"; do
        set -- $pair
        [ $(($1 > $2 ? $1 - $2 : $2 - $1)) -le $tolerance ] \
            || fail "$screen: brought back at $bx $by $bw $bh, not at $px $py $pw $ph"
    done
    close_window "$main"
    wait_exit
    [ "$EXIT_CODE" = 0 ] || { cat "$WORK/app.log" >&2; fail "exit code $EXIT_CODE"; }

    # Open from the start, as stored settings have it by default.
    rm -rf "$XDG_CONFIG_HOME"
    SDL_AUDIODRIVER=dummy start_app "$BIN/velora" --new-instance
    main=$(wait_window Velora)
    settings=$(wait_window Settings)
    check_placement "$main" "$settings" "placement-$screen-start"
    close_window "$main"
    wait_exit
    [ "$EXIT_CODE" = 0 ] || { cat "$WORK/app.log" >&2; fail "exit code $EXIT_CODE"; }
    check_no_sanitizer_report

    stop_wm
    kill "$XVFB_PID"
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=""
done
echo "settings window placed on screen beside the main window, or covering least of its view"
