#!/bin/sh
# qorvel-station runs where no display is and stands on the core alone: neither Qt's Gui or Widgets
# libraries (on the built executable) nor the command line's library (on its link line) come with it.
# Usage: links.sh QORVEL-STATION BUILD-DIR
station=$1 build=$2
if ldd "$station" | grep -E 'libQt6(Gui|Widgets)'; then echo "qorvel-station loads a Gui library"; exit 1; fi
line=$( (cat "$build/station/CMakeFiles/qorvel-station.dir/link.txt" 2>/dev/null
         sed -n '/^build bin\/qorvel-station:/,/^$/p' "$build/build.ninja" 2>/dev/null) | grep -E 'libqorvel_core|qorvel_core')
[ -n "$line" ] || { echo "the link line of qorvel-station was not found in $build"; exit 1; }
if echo "$line" | grep -q qorvel_cli; then echo "qorvel-station links the command line's library"; exit 1; fi
echo "qorvel-station: core only, no Gui"
