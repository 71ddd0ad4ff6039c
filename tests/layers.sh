#!/usr/bin/env bash
# Every arrow points down: the core (data/ and the logic files of the subsystems) includes nothing of the
# output, widget or application layers and no Qt Gui or Widgets header; the output library nothing of
# widgets or the application; widgets and forms nothing of the application.
cd "$(dirname "$0")/.."
bad=0
check() { # check LABEL PATTERN FILES...
  local label=$1 pattern=$2; shift 2
  local hits
  hits=$(grep -nE "$pattern" "$@" 2>/dev/null)
  if [ -n "$hits" ]; then echo "$label:"; echo "$hits"; bad=1; fi
}
# A subsystem's windows sit in its gui/ folder; everything else of the subsystem is the core.
core=$(ls data/*.h data/*.cpp data/*/*.h data/*/*.cpp masterdata/*.h masterdata/*.cpp production/*.h production/*.cpp demo/*.h demo/*.cpp admin/*.h admin/*.cpp admin/internal/*.h payroll/*.h payroll/*.cpp payroll/internal/*.h analysis/*.h analysis/*.cpp station/core/*.h station/core/*.cpp)
windows=$(ls */gui/*)
check "the core reaches up" '#include [<"](widgets/|output/|app/|Qt(Gui|Widgets|PrintSupport)|QWidget|QApplication|QGuiApplication|QPainter|QImage)' $core
check "the output library reaches up" '#include [<"](widgets/|app/|[a-z]+/gui/|QtWidgets|QWidget|QApplication|QPrinter)' output/*.h output/*.cpp payroll/print/*
check "the report engine knows a subsystem" '#include "(masterdata|production|payroll|analysis|admin)/' output/*.h output/*.cpp
check "widgets or windows reach the application" '#include "app/' widgets/* $windows
check "widgets reach a subsystem's windows" '#include "[a-z]+/gui/' widgets/*
check "the command line reaches the user interface" '#include [<"](widgets/|app/|[a-z]+/gui/|QtWidgets|QWidget|QApplication)' cli/*
check "the core reaches a front end" '#include "(cli/|station/[A-Z])' $core
check "the station reaches the command line" '#include "cli/' station/*.cpp station/*.h
check "the station reaches the user interface" '#include [<"](widgets/|app/|output/|QtWidgets|QWidget|QApplication|QtGui)' station/*.cpp station/*.h
# Front ends gather parameters, call the core and show its result: no SQL of their own.
check "a front end runs SQL of its own" '"(SELECT|INSERT INTO|UPDATE|DELETE FROM) ' cli/* app/* station/*.cpp station/*.h $windows
# The core's work on a bare database handle (a domain's internal/ headers) checks no right: a front end
# reaches it only through the actions, which take the session and check the login's right themselves.
check "a front end goes round the core's actions" '#include "[a-z]+/internal/' cli/* app/* station/*.cpp station/*.h widgets/* output/*.h output/*.cpp $windows
# A grid's rows come from the core with the right their writes need: a front end never opens a table itself.
check "a front end opens a table's rows itself" '(RowStore\(|RowStore [a-z][A-Za-z]*\()' cli/* app/* station/*.cpp station/*.h widgets/* $windows
# data/ in layers, each folder including only the ones below it (and itself): the engine knows no table of
# ours, no password and no rule; the row store sits on top of them all.
data_layers=(engine rules export schema audit store session)
for i in "${!data_layers[@]}"; do
  above=("${data_layers[@]:$((i + 1))}")
  pattern="#include \"data/($(IFS='|'; echo "${above[*]}")${above[*]:+|}[A-Z][A-Za-z]*\\.h)"
  check "data/${data_layers[$i]} reaches a layer above it" "$pattern" data/"${data_layers[$i]}"/*
done
# Rows are written through the catalogue's checked writes (text widths, money), never the engine's bare ones.
check "a write goes round the catalogue's checks" '\.(insertValues|updateValues)\(' $(ls */*.cpp */*/*.cpp | grep -vE '^(data/schema|data/engine|build)')
if [ $bad -eq 0 ]; then echo "layers: every include points down"; fi
exit $bad
