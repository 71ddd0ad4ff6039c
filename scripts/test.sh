#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite on both engines: the embedded SQLite file and a private,
# throwaway PostgreSQL cluster started for this run and stopped after it.
#
#   scripts/test.sh             the whole suite
#   scripts/test.sh --sanitize  the test suites of the core (data, payroll, production, analyses, output,
#                               backup and restore) and of the command line, built by clang with
#                               AddressSanitizer and UndefinedBehaviorSanitizer in build-sanitize/, on both
#                               engines; any finding fails the run
#   scripts/test.sh --sanitize --windows   the same and the windows' suites (offscreen) too: twice the
#                               build, so CI leaves them out (README, "Faults, sanitizers and fuzzing")
set -euo pipefail
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM=offscreen LANG=C.UTF-8
if [ "${1:-}" = "--sanitize" ]; then
  scripts/setup.sh --packages
  build=build-sanitize
  suites=(tst_routines tst_database tst_resulttable tst_schema tst_startup tst_corestart tst_rights tst_payroll tst_piecework
          tst_ticketprint tst_page tst_report tst_admin tst_analyses tst_cli)
  if [ "${2:-}" = "--windows" ]; then
    suites+=(tst_rowstore tst_login tst_registers tst_orders tst_bundles tst_resultmodel tst_gridkit tst_background
             tst_windows tst_adminforms tst_printing tst_pieceforms tst_payrollforms tst_analysisforms)
  fi
  scripts/sanitize-build.sh "${suites[@]}"
  # Leaks are not looked for: Qt's plugins and fonts keep theirs for the life of the process.
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  regex="^($(IFS='|'; echo "${suites[*]}"))\$"
  scripts/with-pgcluster.sh ctest --test-dir "$build" --output-on-failure -R "$regex"
  echo "Sanitizers: clean on ${#suites[@]} suites, both engines"
  exit 0
fi
scripts/setup.sh
scripts/with-pgcluster.sh sh -c 'echo "Engines: sqlite, postgres (private cluster on port $QORVEL_PG_PORT, socket $QORVEL_PG_HOST)" &&
  ctest --test-dir "$(scripts/builddir.sh)" --output-on-failure'
echo "Engines that ran: sqlite, postgres"
