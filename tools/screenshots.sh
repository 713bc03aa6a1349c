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
