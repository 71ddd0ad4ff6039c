#!/bin/bash
# Kills qorvel-cli at the Nth call of each kind of system call that changes files (write, flush, rename,
# link, unlink), for every N the command reaches, and checks what it leaves: the database sound and either
# as it was or as the command makes it, one upgrade copy, the backup generations whole, each once and in
# order, no stray files, and the next run fine on what was left. Embedded database only.
#
# Usage: crashpoints.sh QORVEL-CLI DATABASE-IMAGE [SCENARIO...]
#        scenarios: firststart upgrade backup restore (default all)
set -u
cli=$1
image=$2
shift 2
scenarios=("$@")
[ ${#scenarios[@]} -eq 0 ] && scenarios=(firststart upgrade backup restore)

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
killEverywhere() {
    local check=$1
    shift
    local set n status
    for set in "${calls[@]}"; do
        for ((n = 1; ; n++)); do
            rm -rf "$work/s" && cp -a "$pristine" "$work/s"
            # (In a subshell of its own, so that the shell's note of the kill goes nowhere.)
            local where=(--db "$work/s/qvsc.db")
            [ "$1" = --ini ] && where=()
            (strace -f -qq -o /dev/null -e trace="$set" -e inject="$set":signal=SIGKILL:when="$n" \
                "$cli" "${where[@]}" "$@" >/dev/null 2>&1; exit $?) 2>/dev/null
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
    local copies
    copies=$(ls -A "$s" | grep -vxE 'qvsc\.db(-wal|-shm)?' | tr '\n' ' ')
    [ "$copies" = "qvsc.db.v$((current - 1)).bak " ] || fail "upgrade, $at: beside the database: $copies"
}

scenarioUpgrade() {
    pristine=$work/upgrade
    fresh "$pristine"
    current=$(sql "$pristine/qvsc.db" "SELECT version FROM sysVersion")
    addColor "$pristine/qvsc.db" c1
    addColor "$pristine/qvsc.db" c2
    sql "$pristine/qvsc.db" "UPDATE sysVersion SET version = version - 1" >/dev/null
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

for scenario in "${scenarios[@]}"; do
    before=$kills
    case $scenario in
    firststart) scenarioFirstStart ;;
    upgrade) scenarioUpgrade ;;
    backup) scenarioBackup ;;
    restore) scenarioRestore ;;
    *) echo "unknown scenario $scenario"; exit 2 ;;
    esac
    echo "$scenario: killed at $((kills - before)) points"
done
if [ $failures -ne 0 ]; then
    echo "$failures failed checks"
    exit 1
fi
echo "all held"
