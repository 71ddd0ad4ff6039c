#!/bin/bash
# Cuts the connection between the program and its PostgreSQL server at every commit of a write action (a
# COMMIT, or a write the server commits by itself), through a proxy on a local socket (pgcut.py): just
# before the commit reaches the server; just after it (its reply lost, the server there to be asked); and
# just after it with the server out of reach from then on. Checks what is left: the database as it was or
# as the action makes it (as many scans as were told saved, in order), what the program said true to that
# (done means done; "not done" means nothing stored; when the server cannot be asked, that it cannot tell,
# and never a failure), the steps' running totals and the bundles to look at equal to what the records
# give, no stray database, and the action going through when run again.
#
# Runs a private cluster of its own (the database is always qvsc). Needs the server's programs
# (scripts/setup.sh installs them).
#
# Usage: servercuts.sh QORVEL-CLI FAULTDRIVER [SCENARIO...]
#        scenarios: payroll spread scans restore, every action of actions.sh by its name, and "actions" for
#        all of those (default: all); a backup sends no COMMIT (pg_dump reads one snapshot), so it has
#        nothing to cut here.
set -u
cli=$(realpath "$1")
driver=$(realpath "$2")
shift 2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/actions.sh"
# The server's identities are not given back by a rolled-back insert: an action done again after a cut
# before its COMMIT names the next bundle (or row) number in its entry's target, so numbers are left out.
auditRows="SELECT auditID, kind, regexp_replace(target, '[0-9]+', '#', 'g') FROM sysAudit ORDER BY 1"
scenarios=("$@")
[ ${#scenarios[@]} -eq 0 ] && scenarios=(payroll spread scans restore actions)
scripts=$here/../../scripts

command -v python3 >/dev/null || { echo "python3 is not installed"; exit 1; }

work=$(mktemp -d)
chmod 755 "$work"
port=${QORVEL_FAULTS_PG_PORT:-$((40000 + RANDOM % 10000))}
proxy=
cleanup() {
    [ -n "$proxy" ] && kill "$proxy" 2>/dev/null
    "$scripts/pgcluster.sh" stop "$work/pg"
    rm -rf "$work"
}
trap cleanup EXIT
eval "$(QORVEL_PG_PORT=$port "$scripts/pgcluster.sh" start "$work/pg")" || { echo "cannot start a cluster"; exit 1; }
host=$QORVEL_PG_HOST
mkdir -p "$work/proxy" "$work/home"
export HOME=$work/home LANG=C.UTF-8
for where in direct proxy; do
    folder=$host
    [ $where = proxy ] && folder=$work/proxy
    printf '[DB]\nProvider=QPSQL\nData Source=%s\nPort=%s\n' "$folder" "$port" >"$work/$where.ini"
done

failures=0
kills=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
psqlOn() { psql -X -q -At -h "$host" -p "$port" -d "$1" -c "$2" 2>&1; }
sql() { psqlOn qvsc "$1"; }
cliDirect() { "$cli" --ini "$work/direct.ini" "$@"; }
driverDirect() { "$driver" --server "$host" "$port" "$@"; }
databases() { psqlOn postgres "SELECT string_agg(datname, ' ' ORDER BY datname) FROM pg_database WHERE NOT datistemplate"; }

# The database as the scenario set it up, kept as a template ($template) and put back before every run;
# the users' roles too when the action changes them (they belong to the cluster, not to the database).
template=qvsc_pristine
rolesToo=
keepPristine() {
    psqlOn postgres "DROP DATABASE IF EXISTS $template" >/dev/null
    psqlOn postgres "CREATE DATABASE $template TEMPLATE qvsc" >/dev/null
}
reset() {
    psqlOn postgres "DROP DATABASE IF EXISTS qvsc WITH (FORCE)" >/dev/null
    psqlOn postgres "CREATE DATABASE qvsc TEMPLATE $template STRATEGY FILE_COPY" >/dev/null
    [ -z "$rolesToo" ] && return
    psql -X -q -h "$host" -p "$port" -d postgres -c 'DROP ROLE IF EXISTS "新用户"' \
        -c "DO \$\$BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '记账员') THEN
            CREATE ROLE \"记账员\" LOGIN NOINHERIT; END IF; END\$\$" \
        -c "ALTER ROLE \"记账员\" PASSWORD '73519'" -c 'GRANT approle TO "记账员"' >/dev/null 2>&1
}

# One proxy for the whole run, armed anew before each run of an action.
armed=0
startProxy() { # MODE N
    armed=$((armed + 1))
    rm -f "$work/commits"
    echo "$armed $1 $2" >"$work/arm.tmp" && mv "$work/arm.tmp" "$work/arm"
    [ -n "$proxy" ] && return
    python3 "$here/pgcut.py" "$work/proxy" "$host" "$port" "$work/arm" "$work/commits" &
    proxy=$!
    for _ in $(seq 100); do
        [ -S "$work/proxy/.s.PGSQL.$port" ] && return
        sleep 0.02
    done
    echo "the proxy did not start"
    exit 1
}
commitsSent() { cat "$work/commits" 2>/dev/null || echo 0; }

# What the program said: done (0), not done (the connection broke before the commit), unknown, that it
# cannot tell and that it failed at once (contradicts), or other.
said=
runThrough() { # COMMAND...: through the proxy; sets $said
    local status failed=
    "$@" >"$work/out" 2>&1
    status=$?
    grep -qE '没有完成|没有改动|不成功|失败' "$work/out" && failed=yes
    said=other
    if [ $status -eq 0 ]; then said=done
    elif grep -q '暂时无法确定' "$work/out"; then
        said=unknown
        [ -n "$failed" ] && said=contradicts
    elif [ -n "$failed" ]; then said=notdone
    fi
}

# Runs the action ("$@", with @PROXY@ for the way to the server) cut at every commit it sends, before,
# after and after for good, and hands each outcome to the check function $1 (arguments: mode and N).
# Whatever the scenario, when its last commit decides it ($lastDecides) and the program could not ask the
# server about it, the program says it cannot tell.
lastDecides=yes
cutEverywhere() {
    local check=$1 mode n total
    shift
    reset
    startProxy count 0
    "${@//@PROXY@/$work/proxy}" >/dev/null 2>&1
    total=$(commitsSent)
    [ "$total" -gt 0 ] || { fail "$check: the action sent no COMMIT"; return; }
    new=$(state)
    for mode in before after gone; do
        for ((n = 1; n <= total; n++)); do
            reset
            startProxy "$mode" "$n"
            runThrough "${@//@PROXY@/$work/proxy}"
            kills=$((kills + 1))
            [ $mode = gone ] && [ $n = "$total" ] && [ $lastDecides = yes ] && [ $said != unknown ] &&
                fail "${check#check}, cut $mode COMMIT #$n: the server could not be asked, yet told $said: $(head -c 300 "$work/out")"
            "$check" "$mode" "$n"
        done
    done
}

derivedTrue() { # WHERE
    driverDirect check >"$work/check" 2>&1 || fail "$1: derived tables: $(head -c 300 "$work/check")"
}
noStrayDatabase() { # WHERE
    local now
    now=$(databases)
    [ "$now" = "postgres qvsc qvsc_desk qvsc_pristine" ] || [ "$now" = "postgres qvsc qvsc_pristine" ] ||
        fail "$1: databases on the server: $now"
}

# --- the workshop every scenario starts from (workshop.sql) with four spreads and a few scans on them ---
setUp() {
    cliDirect view vwList --csv "$work/list.csv" >/dev/null 2>&1 || { echo "first start failed"; exit 1; }
    psql -X -q -v ON_ERROR_STOP=1 -h "$host" -p "$port" -d qvsc -f "$here/workshop.sql" \
        >"$work/setup" 2>&1 || { echo "set-up failed: $(cat "$work/setup")"; exit 1; }
    for _ in 1 2 3 4; do
        driverDirect spread M001 2026-11-02 >/dev/null || { echo "set-up failed"; exit 1; }
    done
    driverDirect scans 王小明 2026-11-03 5 >/dev/null || { echo "set-up failed"; exit 1; }
}

# --- payroll generation: the month's sheet there or not, never half ---
scenarioPayroll() {
    state() { sql "SELECT * FROM datSalary WHERE year = 2026 AND month = 11 ORDER BY staffID"; }
    reset
    local old
    old=$(state)
    checkPayroll() {
        local at="payroll, cut $1 COMMIT #$2" now
        now=$(state)
        [ "$now" = "$old" ] || [ "$now" = "$new" ] || { fail "$at: the sheet is neither as it was nor generated"; return; }
        [ $said = done ] && [ "$now" != "$new" ] && fail "$at: told done, not generated"
        [ $said = notdone ] && [ "$now" != "$old" ] && fail "$at: told not done, but generated"
        [ $said = other ] || [ $said = contradicts ] && fail "$at: told $said: $(head -c 300 "$work/out")"
        derivedTrue "$at"
        noStrayDatabase "$at"
        cliDirect payroll generate 2026 11 >/dev/null 2>&1 && [ "$(state)" = "$new" ] || fail "$at: generating again failed"
    }
    cutEverywhere checkPayroll "$cli" --ini @PROXY@.ini payroll generate 2026 11
}

# --- a spread: all its bundles or none ---
scenarioSpread() {
    state() { sql "SELECT bindID, makeID, BedNo, ColorID, SizeID, Qty, dateD FROM datBind ORDER BY bindID"; }
    reset
    local old
    old=$(state)
    checkSpread() {
        local at="spread, cut $1 COMMIT #$2" now
        now=$(state)
        [ "$now" = "$old" ] || [ "$now" = "$new" ] || { fail "$at: neither none nor all of the spread's bundles"; return; }
        [ $said = done ] && [ "$now" != "$new" ] && fail "$at: told done, not stored"
        [ $said = notdone ] && [ "$now" != "$old" ] && fail "$at: told not done, but stored"
        [ $said = other ] || [ $said = contradicts ] && fail "$at: told $said: $(head -c 300 "$work/out")"
        derivedTrue "$at"
        noStrayDatabase "$at"
    }
    cutEverywhere checkSpread "$driver" --server @PROXY@ "$port" spread M001 2026-11-04
}

# --- scans one by one: the first k of them stored, each once ---
scenarioScans() {
    local count=${QORVEL_FAULTS_SCANS:-12}
    state() { sql "SELECT staffID, dateD, bindID, PorderID, rate, makeID, qty, money FROM datScan ORDER BY dateD, bindID, PorderID"; }
    checkScans() {
        local at="scans, cut $1 COMMIT #$2" now k
        now=$(state)
        k=$(printf '%s\n' "$now" | grep -c .)
        [ "$now" = "$(printf '%s\n' "$new" | head -n "$k")" ] || { fail "$at: the scans stored are not the first $k"; return; }
        [ $said = done ] && [ "$now" != "$new" ] && fail "$at: told done, not all stored"
        [ $said = other ] || [ $said = contradicts ] && fail "$at: told $said: $(head -c 300 "$work/out")"
        derivedTrue "$at"
        # The worker scans the rest again.
        driverDirect scans 李四 2026-11-05 $(($(printf '%s\n' "$new" | grep -c .) - k)) >/dev/null 2>&1 &&
            [ "$(state)" = "$new" ] ||
            fail "$at: scanning the rest failed"
    }
    cutEverywhere checkScans "$driver" --server @PROXY@ "$port" scans 李四 2026-11-05 "$count"
}

# --- restore: the database as it was or as the backup holds it; the next restore goes through ---
scenarioRestore() {
    state() { sql "SELECT string_agg(ColorCode, ',' ORDER BY ColorCode) FROM objColor"; }
    reset
    sql "INSERT INTO objColor (ColorCode) VALUES ('备份时')" >/dev/null
    cliDirect backup --to "$work/bk" >/dev/null 2>&1 || { fail "restore: set-up backup failed"; return; }
    sql "DELETE FROM objColor WHERE ColorCode = '备份时'; INSERT INTO objColor (ColorCode) VALUES ('备份后')" >/dev/null
    keepPristine
    local old
    old=$(state)
    checkRestore() {
        local at="restore, cut $1 COMMIT #$2" now
        now=$(state)
        [ "$now" = "$old" ] || [ "$now" = "$new" ] || { fail "$at: the database holds $now"; return; }
        [ $said = done ] && [ "$now" != "$new" ] && fail "$at: told done, not restored"
        [ $said = notdone ] && [ "$now" != "$old" ] && fail "$at: told not done, but restored"
        [ $said = other ] || [ $said = contradicts ] && fail "$at: told $said: $(head -c 300 "$work/out")"
        grep -q '已损坏' "$work/out" && fail "$at: the backup is called damaged: $(head -c 300 "$work/out")"
        derivedTrue "$at"
        # With the server out of reach a copy may stay behind: the next restore removes it.
        [ "$1" = gone ] || noStrayDatabase "$at"
        cliDirect restore "$work/bk" >"$work/again" 2>&1 && [ "$(state)" = "$new" ] ||
            fail "$at: restoring again failed: $(head -c 300 "$work/again")"
        noStrayDatabase "$at, restored again"
    }
    # Its last commit removes the copy of the database as it was, after the swap has been committed.
    lastDecides=no
    cutEverywhere checkRestore "$cli" --ini @PROXY@.ini restore "$work/bk"
    lastDecides=yes
}

# --- the windows' actions (actions.sh) on the desk: as it was or as the action makes it, never half ---
deskSetUp() {
    template=qvsc_pristine
    reset
    driverDirect hand 王小明 2026-11-03 M001 2 40 >/dev/null &&
        driverDirect grid objMakeQty add MakeID=1 ColorID=1 SizeID=1 Qty=100 >/dev/null &&
        driverDirect grid objMakeQty add MakeID=1 ColorID=1 SizeID=2 Qty=100 >/dev/null &&
        driverDirect grid objMakeQty add MakeID=1 ColorID=2 SizeID=1 Qty=100 >/dev/null &&
        driverDirect grid objColor add ColorCode=绿 >/dev/null &&
        cliDirect payroll generate 2026 11 >/dev/null &&
        { [ -n "$(psqlOn postgres "SELECT 1 FROM pg_roles WHERE rolname = '记账员'")" ] ||
            driverDirect user-add 记账员 >/dev/null; } &&
        driverDirect stage dbo 1 2 >/dev/null &&
        driverDirect pin 王小明 2468 >/dev/null &&
        ( for try in 1 2 3 4; do driverDirect station-login 王小明 0000 >/dev/null || exit 1; done ) || { echo "desk: set-up failed"; exit 1; }
    template=qvsc_desk
    keepPristine
    template=qvsc_pristine
}
usersNow() {
    sql "SELECT rolname, pg_has_role(rolname, 'approle', 'MEMBER') FROM pg_roles WHERE rolname IN ('记账员', '新用户') ORDER BY 1"
    sql "SELECT ldbUser, rightType FROM sysRight ORDER BY 1"
}
scenarioAction() { # NAME
    local name=$1 query=${actionState[$1]} doing old
    eval "doing=(${actionArgs[$name]})"
    template=qvsc_desk
    rolesToo=
    [ "${name#user-}" != "$name" ] && rolesToo=yes
    state() {
        if [ "${query#fn:}" != "$query" ]; then
            "${query#fn:}" "$driver" --server "$host" "$port"
        else
            local part
            IFS=';' read -ra parts <<<"$query"
            for part in "${parts[@]}"; do sql "$part"; done
        fi
        sql "$auditRows"
    }
    reset
    old=$(state)
    # (Named for what the runner prints.)
    eval "$name() { checkAction \"\$@\"; }"
    checkAction() {
        local at="$name, cut $1 COMMIT #$2" now
        now=$(state)
        [ "$now" = "$old" ] || [ "$now" = "$new" ] || { fail "$at: neither as it was nor as the action makes it: $now"; return; }
        [ $said = done ] && [ "$now" != "$new" ] && fail "$at: told done, not stored"
        [ $said = notdone ] && [ "$now" != "$old" ] && fail "$at: told not done, but stored: $(head -c 300 "$work/out")"
        [ $said = other ] || [ $said = contradicts ] && fail "$at: told $said: $(head -c 300 "$work/out")"
        derivedTrue "$at"
        noStrayDatabase "$at"
        if [ "$now" = "$old" ]; then
            driverDirect "${doing[@]}" >"$work/again" 2>&1 && [ "$(state)" = "$new" ] ||
                fail "$at: doing it again failed: $(head -c 300 "$work/again")"
        fi
    }
    cutEverywhere "$name" "$driver" --server @PROXY@ "$port" "${doing[@]}"
    [ "$new" != "$old" ] || fail "$name: the action changed nothing"
    rolesToo=
    template=qvsc_pristine
}

setUp
keepPristine
# The desk before any scenario changes the workshop's template (the restore's does).
for scenario in "${scenarios[@]}"; do
    case $scenario in payroll | spread | scans | restore) ;; *) deskSetUp; break ;; esac
done
for scenario in "${scenarios[@]}"; do
    before=$kills
    case $scenario in
    payroll) scenarioPayroll ;;
    spread) scenarioSpread ;;
    scans) scenarioScans ;;
    restore) scenarioRestore ;;
    actions)
        for a in "${actionNames[@]}"; do
            before=$kills
            scenarioAction "$a"
            echo "$a: cut at $((kills - before)) points"
        done
        continue
        ;;
    *)
        [ -n "${actionArgs[$scenario]:-}" ] || { echo "unknown scenario $scenario"; exit 2; }
        scenarioAction "$scenario"
        ;;
    esac
    echo "$scenario: cut at $((kills - before)) points"
done
if [ $failures -ne 0 ]; then
    echo "$failures failed checks"
    exit 1
fi
echo "all held"
