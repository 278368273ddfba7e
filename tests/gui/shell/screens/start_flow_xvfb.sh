#!/bin/sh
# The start flow end to end, as a person drives it: the built program copied
# into a temporary program folder, run bare under its own Xvfb (no window
# manager, no TCP), pressed and typed at with xdotool from outside the
# process. Each window's place and size are checked and the screen saved by
# the grabber into SHOTS/. Every wait is bounded; the program and Xvfb are
# ended by their pids.
#
#   start_flow_xvfb.sh PROGRAM GRABBER SHOTS
#
# Exit 0 when every run answered as expected, 1 on the first fault, 77 when
# Xvfb or xdotool is missing.
set -u

program=$1
grabber=$2
shots=$3

for tool in Xvfb xdotool timeout; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/mardotel-start-flow.XXXXXX") || exit 1
xpid=
app=
cleanup() {
    if [ -n "$app" ]; then kill -9 "$app" 2>/dev/null; wait "$app" 2>/dev/null; fi
    if [ -n "$xpid" ]; then kill "$xpid" 2>/dev/null; wait "$xpid" 2>/dev/null; fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

fail() {
    echo "FAIL: $*"
    "$grabber" "$shots/start-flow-failure.png" >/dev/null 2>&1 && echo "The screen is in $shots/start-flow-failure.png"
    if [ -s "$work/program-stderr.txt" ]; then echo "The program's standard error:"; cat "$work/program-stderr.txt"; fi
    exit 1
}

mkdir -p "$shots" "$work/runtime" "$work/program" || exit 1
chmod 700 "$work/runtime"

# Xvfb picks a free display and writes its number on the descriptor given.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xpid=$!
tries=0
until grep -q '^[0-9]' "$work/display" 2>/dev/null; do
    tries=$((tries + 1))
    [ "$tries" -le 200 ] || { cat "$work/xvfb.log"; fail "Xvfb reported no display"; }
    sleep 0.1
done
DISPLAY=:$(head -n 1 "$work/display")
XDG_RUNTIME_DIR=$work/runtime
ASAN_OPTIONS=detect_leaks=0
export DISPLAY XDG_RUNTIME_DIR ASAN_OPTIONS
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
timeout 20 xdotool getdisplaygeometry >/dev/null || fail "Xvfb on $DISPLAY takes no client"

# The program folder: the executable and the windows' module beside it.
prog=$work/program
cp "$program" "$prog/mardotel" || exit 1
cp "$(dirname "$program")/mardotel_qt.so" "$prog/" || exit 1

start() {
    (cd "$prog" && exec ./mardotel "$@") 2>>"$work/program-stderr.txt" &
    app=$!
}

# The id of the shown window titled exactly $1, once it is there (20 s at
# most). Xvfb resets whenever its last client leaves, and while it does it
# turns clients away: a search that could not connect is made again.
window() {
    deadline=$(($(date +%s) + 20))
    while :; do
        found=$(timeout 20 xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
        [ -n "$found" ] && { echo "$found"; return; }
        [ "$(date +%s)" -lt "$deadline" ] || return
        sleep 0.1
    done
}

# Waits until the server's focus is on window $1 (Qt asks for it when the
# window shows); keys go where the focus is.
focused() {
    tries=0
    while [ "$(xdotool getwindowfocus 2>/dev/null)" != "$1" ] && [ "$tries" -lt 60 ]; do
        tries=$((tries + 1))
        sleep 0.05
    done
}

key() {
    focused "$1"
    xdotool key "$2"
}

gone() {
    tries=0
    while xdotool search --onlyvisible --name . 2>/dev/null | grep -qx "$1"; do
        tries=$((tries + 1))
        [ "$tries" -le 400 ] || fail "window $1 did not close"
        sleep 0.05
    done
}

# One request stream: the server moves the pointer before it presses.
click() {
    xdotool mousemove "$1" "$2" click 1
}

# Clicks at $1,$2 until the window titled $3 shows, and gives its id. The
# first press on a window that has just been mapped can come before Qt takes
# input there; a click that missed is sent again.
click_for() {
    for attempt in 1 2 3 4 5; do
        click "$1" "$2"
        found=$(timeout 8 xdotool search --sync --onlyvisible --name "^$3\$" 2>/dev/null | head -n 1)
        if [ -n "$found" ]; then
            echo "$found"
            return 0
        fi
    done
    return 1
}

# The window at screen $2,$3, $4 x $5 pixels.
placed() {
    geometry=$(xdotool getwindowgeometry "$1")
    position=$(echo "$geometry" | sed -n 's/.*Position: \([0-9]*,[0-9]*\).*/\1/p')
    size=$(echo "$geometry" | sed -n 's/.*Geometry: \([0-9]*x[0-9]*\).*/\1/p')
    [ "$position" = "$2,$3" ] || fail "$6 at $position, not $2,$3"
    [ "$size" = "$4x$5" ] || fail "$6 is $size, not $4x$5"
}

# The screen once the window has settled (focused, first frame painted).
shot() {
    focused "$1"
    sleep 0.4
    "$grabber" "$shots/$2.png" || fail "the grabber could not save $2"
}

# The program's exit code in $code once it has ended (20 s at most). Not in
# a subshell: only this shell can wait for its child.
ended() {
    tries=0
    while kill -0 "$app" 2>/dev/null; do
        [ -d "/proc/$app" ] && [ "$(cut -d' ' -f3 "/proc/$app/stat" 2>/dev/null)" = Z ] && break
        tries=$((tries + 1))
        [ "$tries" -le 400 ] || fail "the program did not end"
        sleep 0.05
    done
    wait "$app"
    code=$?
    app=
}

expect_exit() {
    ended
    [ "$code" = "$1" ] || fail "$2: exit code $code, not $1"
    echo "ok: $2 ($1)"
}

selection_title="Mardotel - Select Your Task"
start_task_x=99 start_task_y=451   # "Start Task", client 79,431
dashboard_x=661 dashboard_y=451    # "Dashboard", client 641,431

# A program the display turned away during its reset (it says so and ends)
# is started again, at most three times.
open_selection() {
    attempt=0
    while :; do
        before=0
        [ -f "$work/program-stderr.txt" ] && before=$(wc -c <"$work/program-stderr.txt")
        start
        sel=$(window "$selection_title")
        [ -n "$sel" ] && break
        attempt=$((attempt + 1))
        if [ "$attempt" -lt 3 ] &&
            tail -c +$((before + 1)) "$work/program-stderr.txt" | grep -q "could not connect to display"; then
            kill -9 "$app" 2>/dev/null
            wait "$app" 2>/dev/null
            app=
            continue
        fi
        fail "no task selection window"
    done
    placed "$sel" 20 20 720 500 "the task selection"
}

# The centred task dialogs, 640 wide: left 640, top (1080 - height) / 2.
task_top() { echo $(((1080 - $1) / 2)); }

# 1. The close box (Escape): 0.
open_selection
shot "$sel" start-selection
key "$sel" Escape
expect_exit 0 "selection closed"

# 2. "Dashboard", then the dashboard's close box: 2.
open_selection
dash=$(click_for $dashboard_x $dashboard_y "Mardotel Dashboard") || fail "no dashboard after Dashboard"
placed "$dash" 20 20 1080 736 "the dashboard"
shot "$dash" start-dashboard
key "$dash" Escape
expect_exit 2 "Dashboard, then closed"

# 3. "Start Task", the book dialog's Cancel: 1, and no dashboard.
open_selection
book=$(click_for $start_task_x $start_task_y "New Book Project") || fail "no book dialog after Start Task"
top=$(task_top 340)
placed "$book" 640 "$top" 640 340 "the book dialog"
shot "$book" task-WRITE_BOOK
click $((640 + 380)) $((top + 340 - 32))
ended
[ "$code" = 1 ] || fail "Start Task, Cancel: exit code $code, not 1"
grep -q . "$prog/TargetWorkspaces/My_Book" 2>/dev/null && fail "a cancelled task made a project"
echo "ok: Start Task, Cancel (1)"

# Each other task dialog: the list entry chosen by keys, placed and saved.
index=1
for dialog in "EXISTING_CODE:Adopt Existing Code Project:300" "NEW_CODE_PLAN:New Code from Existing Plan:300" \
    "PLAN_THEN_CODE:Create Plan, Then Code:340" "PROMPT_DISCOVERY:Develop from Prompt:340" \
    "FILE_SET:Work on a Set of Files:280" "BUG_FIX:Fix a Bug:300" "ADD_TESTS:Add Tests:300" \
    "WRITE_DOCS:Write Documentation:300"; do
    kind=${dialog%%:*}
    rest=${dialog#*:}
    title=${rest%:*}
    height=${rest##*:}
    open_selection
    click 120 133  # the first entry of the list
    focused "$sel"
    downs=0
    while [ "$downs" -lt "$index" ]; do
        xdotool key Down
        downs=$((downs + 1))
    done
    opened=$(click_for $start_task_x $start_task_y "$title") || fail "no $title after Start Task"
    placed "$opened" 640 "$(task_top "$height")" 640 "$height" "$title"
    shot "$opened" "task-$kind"
    key "$opened" Escape
    expect_exit 1 "$title closed"
    index=$((index + 1))
done

# Fills the book dialog and creates the launch; Quick Start opens on step 3.
book_to_quick_start() {
    book=$(click_for $start_task_x $start_task_y "New Book Project") || fail "no book dialog"
    top=$(task_top 340)
    focused "$book"
    click 940 $((top + 63))
    xdotool type --delay 20 "$1"
    click 940 $((top + 95))
    xdotool type --delay 20 "Ann"
    quick=$(click_for 870 $((top + 308)) "Quick Start Wizard") || fail "no Quick Start after Create Book Project"
    placed "$quick" 40 40 720 520 "Quick Start"
}

# 4. Quick Start's three steps, then Cancel: 1.
open_selection
book_to_quick_start "Steps"
shot "$quick" quick-start-step3
click 499 516  # "< Back"
shot "$quick" quick-start-step2
click 499 516
shot "$quick" quick-start-step1
click 691 516  # "Cancel"
expect_exit 1 "Quick Start cancelled"

# 5. A book from start to the dashboard: Start, Yes to the question, OK to
# "Project ready!", the dashboard closed: 1, the raw order is the prompt.
open_selection
book_to_quick_start "My Book"
question=$(click_for 595 516 "Quick Start") || fail "no question after Start"
shot "$question" quick-start-question
key "$question" Return
gone "$question"
ready=$(window "Quick Start")
[ -n "$ready" ] || fail "no Project ready! box"
shot "$ready" quick-start-ready
key "$ready" Return
dash=$(window "Mardotel Dashboard")
[ -n "$dash" ] || fail "no dashboard after Quick Start"
placed "$dash" 20 20 1080 736 "the dashboard"
shot "$dash" start-flow-dashboard
key "$dash" Escape
expect_exit 1 "Start Task finished"

raw=$prog/TargetWorkspaces/My_Book/.mardotel/20_Definition/20_Raw_Order.txt
printf 'Task: Write a Book\r\nProject: My Book\r\nAuthor: Ann\r\nGenre: Fiction\r\nChapters: 10, target words: 50000\r\nPrompt: Write the full book with clear chapter goals and consistent narrative progression.' >"$work/expected"
cmp -s "$raw" "$work/expected" || fail "the raw order is not the launch prompt: $(cat "$raw" 2>&1)"
echo "ok: the raw order is the launch prompt"
exit 0
