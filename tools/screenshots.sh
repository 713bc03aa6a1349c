#!/usr/bin/env bash
# Takes the pictures in docs/ (the main window with a result, the window with
# the preview showing the hit, the detail panel with its action buttons, the
# tray menu, the settings dialog's pages and the folder chooser, the update
# offer, the About box) on a virtual X server: the end-to-end test indexes a
# small folder, searches it, selects the row and saves the pictures; the
# settings dialog's test saves its own; the dialogs' test brings up the offer
# with a check against a local server. Needs the tests built in build/
# (tools/test.sh builds them).
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p docs
DESKSEEK_SCREENSHOT_DIR="$PWD/docs" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/tests_ui \
  --gtest_filter=EndToEndTest.AFolderIndexedAWordTypedTheRowShown:DialogScreenshots.*
DESKSEEK_SCREENSHOT_DIR="$PWD/docs" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/tests_ui \
  --gtest_filter=OptionsFormTest.PicturesOfThePages
ls -l docs/*.png

# The program itself under a window manager (openbox on Xvfb, driven with
# xdotool, the screen taken by ImageMagick's import), as a new user starts it:
# a home of its own with a few documents, nothing configured. The pictures:
# the first start (the first run about to begin), the list after the first
# run, a search that found nothing (the preview emptied), the criteria of
# Documents with "Between" chosen, and the window at its smallest width.
for tool in Xvfb openbox xdotool import; do
  if ! command -v "$tool" >/dev/null; then
    echo "screenshots: $tool is missing (apt-get install xvfb openbox xdotool imagemagick):" \
      "the pictures of the program under a window manager are not taken"
    exit 0
  fi
done
# The home lies outside /tmp, which is never indexed.
home=$(mktemp -d -p "$PWD/build" screenshot-home.XXXXXX)
display=:57
cleanup() {
  [[ -n "${app_pid:-}" ]] && kill "$app_pid" 2>/dev/null || true
  [[ -n "${wm_pid:-}" ]] && kill "$wm_pid" 2>/dev/null || true
  [[ -n "${x_pid:-}" ]] && kill "$x_pid" 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT
mkdir -p "$home/Documents/budget" "$home/Notes"
echo "The budget for the zebra crossing near the station." >"$home/Documents/budget/plan.txt"
echo "Minutes of the meeting on the budget of the library." >"$home/Documents/minutes.txt"
echo "<html><head><title>Recipes</title></head><body>An apple pie.</body></html>" \
  >"$home/Notes/recipes.html"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp &
x_pid=$!
export DISPLAY=$display
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
openbox &
wm_pid=$!
sleep 1
mkdir -p "$home/run" && chmod 700 "$home/run"
env -u DESKSEEK_HOME -u DESKSEEK_REGISTRY -u XDG_STATE_HOME HOME="$home" \
  XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=xcb \
  build/bin/deskseek &
app_pid=$!
xdotool search --sync --onlyvisible --name "ZELMAR Quarrix Beta" >/dev/null
sleep 1
# The first start asks whether to check for new versions: "No".
xdotool key Escape
sleep 0.5
window=$(xdotool getactivewindow)
shot() { import -window root "docs/$1.png"; }
# Before the first run: the list says that the index is being built.
shot first_start
# After the first run: every document of the home folder.
sleep 12
shot first_run_done
# A word found nowhere: the list says so and the preview is emptied, its
# header whole.
xdotool type --delay 40 "nowhere"
xdotool key Return
sleep 2
shot empty_search
# "Refine Search", "Documents", then "Between" in the date row (Tab from the
# query box reaches the date list first; End picks its last item).
xdotool key Escape
xdotool type --delay 40 "budget"
xdotool key Return
sleep 2
# The window covers the screen from its top left corner: "Refine Search"
# and "Documents" sit at these points of the top strip.
xdotool mousemove 625 33 click 1
sleep 0.5
xdotool mousemove 768 33 click 1
sleep 1
xdotool key Tab End
sleep 1.5
shot criteria_documents
# The window as narrow as it goes.
xdotool windowsize "$window" 200 900
sleep 1.5
shot narrow_window
