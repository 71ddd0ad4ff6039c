#!/bin/bash
# Kills qorvel-cli at the Nth call of each kind of system call that changes files (write, flush, rename,
# link, unlink), for every N the command reaches, and checks what it leaves: the database sound and either
# as it was or as the command makes it, one upgrade copy, the backup generations whole, each once and in
# order, no stray files, and the next run fine on what was left. Embedded database only.
#
# Usage: crashpoints.sh QORVEL-CLI DATABASE-IMAGE FAULTDRIVER [SCENARIO...]
#        scenarios: firststart upgrade backup restore payroll spread scans, every action of actions.sh by
#        its name, and "actions" for all of those (default: all)
# The driver runs the actions the command line has no command for (a spread, scans, the windows' writes)
# and checks the derived tables. The windows' actions are killed at the writes to the database and its
# log only: the writes that lay out the shared-memory file at every opening are the same for all of them,
# and the other scenarios kill there. QORVEL_FAULTS_STRIDE=K and QORVEL_FAULTS_SYNC_STRIDE=K kill the hundred scans at every
# Kth write and flush only (defaults 17 and 3; 1 and 1 try every one, about 1,300 points).
set -u
cli=$1
image=$2
driver=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/actions.sh"
scenarios=("$@")
[ ${#scenarios[@]} -eq 0 ] && scenarios=(firststart upgrade backup restore payroll spread scans actions)

command -v strace >/dev/null || { echo "strace is not installed (scripts/setup.sh installs it)"; exit 1; }
command -v sqlite3 >/dev/null || { echo "sqlite3 is not installed (scripts/setup.sh installs it)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
kills=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

sql() { sqlite3 -batch "$1" "$2" 2>&1; }
colors() { sql "$1" "SELECT count(*) FROM objColor"; }
sound() { [ "$(sql "$1" "PRAGMA integrity_check")" = ok ]; }
addColor() { sql "$1" "INSERT INTO objColor (ColorCode) VALUES ('$2')" >/dev/null; }
run() { "$cli" --db "$1/qvsc.db" "${@:2}" >/dev/null 2>&1; }

# The system calls a kill is placed at; several names in one entry are the variants of one call.
calls=("write,pwrite64" "fsync,fdatasync" "rename,renameat,renameat2" "link,linkat" "unlink,unlinkat")

# Runs the command in a copy of $pristine, killed at the Nth call of each set, and hands each killed
# copy to the check function "$1". The command is "${@:2}", its database $work/s/qvsc.db unless it names
# another way to it (--ini).
prog=$cli
stride=1
syncStride=1
writesTo=() # strace -P arguments: the writes counted are those to these files only
killEverywhere() {
    local check=$1
    shift
    local set n status step
    for set in "${calls[@]}"; do
        step=1
        local only=()
        [ "$set" = "write,pwrite64" ] && step=$stride && only=("${writesTo[@]}")
        [ "$set" = "fsync,fdatasync" ] && step=$syncStride
        for ((n = 1; ; n += step)); do
            rm -rf "$work/s" && cp -a "$pristine" "$work/s"
            # (In a subshell of its own, so that the shell's note of the kill goes nowhere.)
            local where=(--db "$work/s/qvsc.db")
            [ "$1" = --ini ] && where=()
            (strace -f -qq -o /dev/null "${only[@]}" -e trace="$set" -e inject="$set":signal=SIGKILL:when="$n" \
                "$prog" "${where[@]}" "$@" >"$work/out" 2>&1; exit $?) 2>/dev/null
            status=$?
            [ $status -ne 137 ] && break # the command ran to its end before the Nth call
            kills=$((kills + 1))
            "$check" "$set" "$n"
        done
    done
}

fresh() {
    rm -rf "$1" && mkdir -p "$1" && cp "$image" "$1/qvsc.db" && chmod 600 "$1/qvsc.db"
}

# --- first start: the shipped image copied into an empty data folder, killed; the next start goes through ---
checkFirstStart() {
    local at="$1 #$2" s=$work/s
    "$cli" --ini "$s/Revudov.ini" view vwList --csv "$work/list.csv" >/dev/null 2>"$work/err" ||
        { fail "first start, $at: the next start failed: $(head -c 300 "$work/err")"; return; }
    sound "$s/data/qvsc.db" || { fail "first start, $at: the database is not sound"; return; }
    [ "$(sql "$s/data/qvsc.db" "SELECT version FROM sysVersion")" = "$current" ] || fail "first start, $at: wrong version"
    local stray
    stray=$(ls -A "$s/data" | grep -vxE 'qvsc\.db(-wal|-shm)?')
    [ -z "$stray" ] || fail "first start, $at: left behind: $stray"
}

scenarioFirstStart() {
    pristine=$work/firststart
    rm -rf "$pristine" && mkdir -p "$pristine/data"
    printf '[DB]\nProvider=QSQLITE\nData Source=%s\n' "$work/s/data" >"$pristine/Revudov.ini"
    current=$(sql "$image" "SELECT version FROM sysVersion")
    killEverywhere checkFirstStart --ini "$work/s/Revudov.ini" view vwList --csv "$work/list.csv"
}

# --- upgrade of an older database (a copy beside it first), killed; the next start upgrades it once ---
checkUpgrade() {
    local at="$1 #$2" s=$work/s
    sound "$s/qvsc.db" || { fail "upgrade, $at: the database is not sound"; return; }
    run "$s" view vwList --csv "$work/list.csv" || { fail "upgrade, $at: the next start failed"; return; }
    sound "$s/qvsc.db" && [ "$(colors "$s/qvsc.db")" = 2 ] || fail "upgrade, $at: the colours changed"
    [ "$(sql "$s/qvsc.db" "SELECT version FROM sysVersion")" = "$current" ] || fail "upgrade, $at: not upgraded"
    [ "$from" != 12 ] || [ "$(sql "$s/qvsc.db" "SELECT lastID FROM sysAuditHead")" = 0 ] || fail "upgrade, $at: the log did not start"
    local copies
    copies=$(ls -A "$s" | grep -vxE 'qvsc\.db(-wal|-shm)?' | tr '\n' ' ')
    [ "$copies" = "qvsc.db.v$from.bak " ] || fail "upgrade, $at: beside the database: $copies"
}

scenarioUpgrade() {
    pristine=$work/upgrade
    fresh "$pristine"
    current=$(sql "$pristine/qvsc.db" "SELECT version FROM sysVersion")
    addColor "$pristine/qvsc.db" c1
    addColor "$pristine/qvsc.db" c2
    # From version 12 the steps are the change log's: the database as 12 had it, without the log and without
    # who recorded the piece work (before it, one version back).
    from=$((current - 1))
    [ "$current" -lt 13 ] || from=12
    sql "$pristine/qvsc.db" "UPDATE sysVersion SET version = $from" >/dev/null
    if [ "$from" = 12 ]; then
        sql "$pristine/qvsc.db" "DROP TABLE sysAudit; DROP TABLE sysAuditWorker; DROP TABLE sysAuditHead;
            ALTER TABLE datScan DROP COLUMN enteredBy; ALTER TABLE datScan DROP COLUMN enteredAt; ALTER TABLE datScan DROP COLUMN enteredVia;
            ALTER TABLE datHand DROP COLUMN enteredBy; ALTER TABLE datHand DROP COLUMN enteredAt; ALTER TABLE datHand DROP COLUMN enteredVia" >/dev/null
    fi
    killEverywhere checkUpgrade view vwList --csv "$work/list.csv"
}

# --- backup: three generations there, a fourth backup killed, then a fifth that must go through ---
checkBackup() {
    local at="$1 #$2" s=$work/s
    sound "$s/qvsc.db" && [ "$(colors "$s/qvsc.db")" = 4 ] || fail "backup, $at: the database changed"
    addColor "$s/qvsc.db" c5
    run "$s" backup --to "$s/bk" || { fail "backup, $at: the next backup failed"; return; }
    local g0=$s/bk/qvsc_qvbk.dat g1=$s/bk/qvsc_qvbk.1.dat g2=$s/bk/qvsc_qvbk.2.dat
    for f in "$g0" "$g1" "$g2"; do
        sound "$f" || { fail "backup, $at: $(basename "$f") is not sound"; return; }
    done
    local c0 c1 c2
    c0=$(colors "$g0") c1=$(colors "$g1") c2=$(colors "$g2")
    # The killed backup is kept when it was whole (5 4 3), else dropped (5 3 2): never a generation twice.
    if [ "$c0" != 5 ] || { [ "$c1" != 4 ] && [ "$c1" != 3 ]; } || [ "$c2" != $((c1 - 1)) ]; then
        fail "backup, $at: generations hold $c0 $c1 $c2 colours"
    fi
    local stray
    stray=$(ls -A "$s/bk" | grep -vxE 'qvsc_qvbk(\.[12])?\.dat')
    [ -z "$stray" ] || fail "backup, $at: left behind: $stray"
}

scenarioBackup() {
    pristine=$work/backup
    fresh "$pristine"
    for i in 1 2 3; do
        addColor "$pristine/qvsc.db" "c$i"
        run "$pristine" backup --to "$pristine/bk" || { fail "backup: set-up failed"; return; }
    done
    addColor "$pristine/qvsc.db" c4
    killEverywhere checkBackup backup --to "$work/s/bk"
}

# --- restore of an older backup (upgraded on the way), killed; then another older backup restored ---
checkRestore() {
    local at="$1 #$2" s=$work/s n
    sound "$s/qvsc.db" || { fail "restore, $at: the database is not sound"; return; }
    n=$(colors "$s/qvsc.db")
    [ "$n" = 503 ] || [ "$n" = 2 ] || fail "restore, $at: the database holds $n colours (neither old nor new)"
    [ "$(sql "$s/qvsc.db" "SELECT version FROM sysVersion")" = "$current" ] || fail "restore, $at: version changed"
    run "$s" restore "$s/b" || { fail "restore, $at: the next restore failed"; return; }
    sound "$s/qvsc.db" && [ "$(colors "$s/qvsc.db")" = 502 ] ||
        fail "restore, $at: the next restore brought back $(colors "$s/qvsc.db") colours or a damaged file"
    local stray
    stray=$(ls -A "$s" | grep -vxE 'qvsc\.db(-wal|-shm)?|a|b')
    [ -z "$stray" ] || fail "restore, $at: left behind: $stray"
}

scenarioRestore() {
    pristine=$work/restore
    fresh "$pristine"
    current=$(sql "$pristine/qvsc.db" "SELECT version FROM sysVersion")
    addColor "$pristine/qvsc.db" c1
    addColor "$pristine/qvsc.db" c2
    run "$pristine" backup --to "$pristine/a" || { fail "restore: set-up failed"; return; }
    # The second backup is longer than the first: a journal of the first's copy played into the second's
    # would cut it short.
    sql "$pristine/qvsc.db" "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)
        INSERT INTO objColor (ColorCode) SELECT 'm' || i FROM n" >/dev/null
    run "$pristine" backup --to "$pristine/b" || { fail "restore: set-up failed"; return; }
    addColor "$pristine/qvsc.db" c4
    # Both backups as an older version of the program wrote them: each restore upgrades its copy.
    for f in "$pristine/a/qvsc_qvbk.dat" "$pristine/b/qvsc_qvbk.dat"; do
        sql "$f" "UPDATE sysVersion SET version = version - 1" >/dev/null
    done
    killEverywhere checkRestore restore "$work/s/a"
}

# --- the workshop of workshop.sql with one spread and a few scans: the actions below start from it ---
workshop() {
    fresh "$1"
    sqlite3 -batch -bail "$1/qvsc.db" <"$here/workshop.sql" >/dev/null || { fail "workshop: set-up failed"; return 1; }
    "$driver" --db "$1/qvsc.db" spread M001 2026-11-02 >/dev/null &&
        "$driver" --db "$1/qvsc.db" scans 王小明 2026-11-03 5 >/dev/null || { fail "workshop: set-up failed"; return 1; }
}
# The steps' running totals and the bundles to look at are what the records give.
derivedTrue() {
    "$driver" --db "$2/qvsc.db" check >"$work/check" 2>&1 || fail "$1: derived tables: $(head -c 300 "$work/check")"
}
noStray() {
    local stray
    stray=$(ls -A "$2" | grep -vxE 'qvsc\.db(-wal|-shm)?')
    [ -z "$stray" ] || fail "$1: left behind: $stray"
}
# What the action leaves when it runs to its end, by the state function $2, from the pristine copy.
newState() {
    rm -rf "$work/s" && cp -a "$pristine" "$work/s"
    "${@:3}" >/dev/null 2>&1 || echo "FAIL: $1: the action failed without a kill" >&2
    "$2" "$work/s/qvsc.db"
}

# --- payroll generation: the month's sheet there or not, never half; generating again goes through ---
salary() { sql "$1" "SELECT * FROM datSalary WHERE year = 2026 AND month = 11 ORDER BY staffID"; }
checkPayroll() {
    local at="payroll, $1 #$2" s=$work/s now
    sound "$s/qvsc.db" || { fail "$at: the database is not sound"; return; }
    now=$(salary "$s/qvsc.db")
    [ "$now" = "$old" ] || [ "$now" = "$new" ] || fail "$at: the sheet is neither as it was nor generated"
    derivedTrue "$at" "$s"
    run "$s" payroll generate 2026 11 && [ "$(salary "$s/qvsc.db")" = "$new" ] || fail "$at: generating again failed"
    noStray "$at" "$s"
}
scenarioPayroll() {
    pristine=$work/payroll
    workshop "$pristine" || return
    old=$(salary "$pristine/qvsc.db")
    new=$(newState payroll salary run "$work/s" payroll generate 2026 11)
    killEverywhere checkPayroll payroll generate 2026 11
}

# --- a spread: all its bundles or none ---
bundlesOf() { sql "$1" "SELECT bindID, makeID, BedNo, ColorID, SizeID, Qty, dateD FROM datBind ORDER BY bindID"; }
checkSpread() {
    local at="spread, $1 #$2" s=$work/s now
    sound "$s/qvsc.db" || { fail "$at: the database is not sound"; return; }
    now=$(bundlesOf "$s/qvsc.db")
    [ "$now" = "$old" ] || [ "$now" = "$new" ] || fail "$at: neither none nor all of the spread's bundles"
    derivedTrue "$at" "$s"
    noStray "$at" "$s"
}
scenarioSpread() {
    pristine=$work/spread
    workshop "$pristine" || return
    old=$(bundlesOf "$pristine/qvsc.db")
    new=$(newState spread bundlesOf "$driver" --db "$work/s/qvsc.db" spread M001 2026-11-04)
    prog=$driver
    killEverywhere checkSpread spread M001 2026-11-04
    prog=$cli
}

# --- a hundred scans one by one: the first k of them stored, each once; the rest scan afterwards ---
scansOf() { sql "$1" "SELECT staffID, dateD, bindID, PorderID, rate, makeID, qty, money FROM datScan ORDER BY dateD, bindID, PorderID"; }
checkScans() {
    local at="scans, $1 #$2" s=$work/s now k
    sound "$s/qvsc.db" || { fail "$at: the database is not sound"; return; }
    now=$(scansOf "$s/qvsc.db")
    k=$(printf '%s\n' "$now" | grep -c .)
    [ "$now" = "$(printf '%s\n' "$new" | head -n "$k")" ] || fail "$at: the scans stored are not the first $k"
    derivedTrue "$at" "$s"
    "$driver" --db "$s/qvsc.db" scans 李四 2026-11-05 $(($(printf '%s\n' "$new" | grep -c .) - k)) >/dev/null 2>&1 &&
        [ "$(scansOf "$s/qvsc.db")" = "$new" ] ||
        fail "$at: scanning the rest failed"
    noStray "$at" "$s"
}
scenarioScans() {
    pristine=$work/scans
    workshop "$pristine" || return
    # Enough bundles for a hundred tickets of two printed steps.
    for _ in $(seq 13); do
        "$driver" --db "$pristine/qvsc.db" spread M001 2026-11-04 >/dev/null || { fail "scans: set-up failed"; return; }
    done
    new=$(newState scans scansOf "$driver" --db "$work/s/qvsc.db" scans 李四 2026-11-05 100)
    [ "$(printf '%s\n' "$new" | grep -c 2026-11-05)" = 100 ] || { fail "scans: set-up made $(printf '%s\n' "$new" | grep -c 2026-11-05) scans"; return; }
    prog=$driver
    # Every 17th write and every 3rd flush: each scan writes about a dozen times, so over a hundred scans
    # the kills still fall on every place in a scan's writes, at about a hundred and ten points in all.
    stride=${QORVEL_FAULTS_STRIDE:-17}
    syncStride=${QORVEL_FAULTS_SYNC_STRIDE:-3}
    killEverywhere checkScans scans 李四 2026-11-05 100
    stride=1
    syncStride=1
    prog=$cli
}

# --- the windows' actions (actions.sh), each on the desk: as it was or as the action makes it, never half ---
deskSetUp() {
    workshop "$1" || return 1
    local d=("$driver" --db "$1/qvsc.db")
    "${d[@]}" hand 王小明 2026-11-03 M001 2 40 >/dev/null &&
        "${d[@]}" grid objMakeQty add MakeID=1 ColorID=1 SizeID=1 Qty=100 >/dev/null &&
        "${d[@]}" grid objMakeQty add MakeID=1 ColorID=1 SizeID=2 Qty=100 >/dev/null &&
        "${d[@]}" grid objMakeQty add MakeID=1 ColorID=2 SizeID=1 Qty=100 >/dev/null &&
        "${d[@]}" grid objColor add ColorCode=绿 >/dev/null &&
        run "$1" payroll generate 2026 11 &&
        "${d[@]}" user-add 记账员 >/dev/null &&
        "${d[@]}" stage dbo 1 2 >/dev/null &&
        "${d[@]}" pin 王小明 2468 >/dev/null &&
        ( for try in 1 2 3 4; do "${d[@]}" station-login 王小明 0000 >/dev/null || exit 1; done ) || { fail "desk: set-up failed"; return 1; }
}
usersNow() { # DRIVER --db FILE
    sql "$3" "SELECT loginName, dbAccess FROM sysLogin ORDER BY 1; SELECT ldbUser, rightType FROM sysRight ORDER BY 1"
}
stateOf() { # NAME FOLDER
    local query=${actionState[$1]}
    if [ "${query#fn:}" != "$query" ]; then
        "${query#fn:}" "$driver" --db "$2/qvsc.db"
    else
        sql "$2/qvsc.db" "$query"
    fi
    sql "$2/qvsc.db" "$auditRows"
}
checkAction() {
    local at="$name, $1 #$2" s=$work/s now
    # The program meets what was left first.
    "$driver" --db "$s/qvsc.db" check >"$work/check" 2>&1 || fail "$at: derived tables: $(head -c 300 "$work/check")"
    sound "$s/qvsc.db" || { fail "$at: the database is not sound"; return; }
    now=$(stateOf "$name" "$s")
    if [ "$now" = "$old" ]; then
        # Not done: doing it again goes through.
        "$driver" --db "$s/qvsc.db" "${doing[@]}" >"$work/again" 2>&1 && [ "$(stateOf "$name" "$s")" = "$new" ] ||
            fail "$at: doing it again failed: $(head -c 300 "$work/again")"
    elif [ "$now" != "$new" ]; then
        fail "$at: neither as it was nor as the action makes it: $now"
    fi
    noStray "$at" "$s"
}
scenarioAction() { # NAME
    name=$1
    eval "doing=(${actionArgs[$name]})"
    pristine=$work/desk
    if [ ! -f "$pristine/qvsc.db" ]; then
        deskSetUp "$pristine" || return
    fi
    old=$(stateOf "$name" "$pristine")
    rm -rf "$work/s" && cp -a "$pristine" "$work/s"
    "$driver" --db "$work/s/qvsc.db" "${doing[@]}" >"$work/out" 2>&1 || { fail "$name: the action failed without a kill: $(head -c 300 "$work/out")"; return; }
    new=$(stateOf "$name" "$work/s")
    [ "$new" != "$old" ] || { fail "$name: the action changed nothing"; return; }
    prog=$driver
    writesTo=(-P "$work/s/qvsc.db" -P "$work/s/qvsc.db-wal")
    killEverywhere checkAction "${doing[@]}"
    writesTo=()
    prog=$cli
}

for scenario in "${scenarios[@]}"; do
    before=$kills
    case $scenario in
    firststart) scenarioFirstStart ;;
    upgrade) scenarioUpgrade ;;
    backup) scenarioBackup ;;
    restore) scenarioRestore ;;
    payroll) scenarioPayroll ;;
    spread) scenarioSpread ;;
    scans) scenarioScans ;;
    actions)
        for a in "${actionNames[@]}"; do
            before=$kills
            scenarioAction "$a"
            echo "$a: killed at $((kills - before)) points"
        done
        continue
        ;;
    *)
        [ -n "${actionArgs[$scenario]:-}" ] || { echo "unknown scenario $scenario"; exit 2; }
        scenarioAction "$scenario"
        ;;
    esac
    echo "$scenario: killed at $((kills - before)) points"
done
if [ $failures -ne 0 ]; then
    echo "$failures failed checks"
    exit 1
fi
echo "all held"
