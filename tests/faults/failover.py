#!/usr/bin/python3
"""A primary killed while the workshop scans, again and again, and its standby promoted each time.

A private pair of servers (scripts/pgcluster.sh start-pair: a primary and a hot standby through a replication
slot, synchronous or not) holds a generated workshop; the ini names both. Two desk clerks scan through the
desk's action (faultdriver scan-stream, each one process for the whole run, as a window stays open) and two
workers scan at the station (one qorvel-station for the whole run, over HTTPS), each at a steady pace, each
ticket once; a clerk told "not done" scans the ticket again, a phone told 503 sends it again. At random moments
the primary is killed (SIGKILL, every process of it at once), the standby promoted, and a new standby made of
the old primary's place (pg_basebackup) for the next round.

Afterwards, on the last primary: every scan answered "recorded" is there exactly once, in either mode (an
asynchronous primary's write is answered "recorded" only once its standby has received it); none answered only
"not done" is there, and no ticket answered "not done" was refused afterwards as recorded already (the answer
was true); one answered "outcome unknown" is there at most once; the steps' totals, the bundles to look at and
the workers' days equal what the records give; the station and the desks recorded again within 10 s of each
promotion (in synchronous mode, of a standby streaming again: a synchronous primary takes no write without one);
qorvel-cli status names the primary and the standby.

Usage: failover.py --cli QORVEL-CLI --station QORVEL-STATION --driver FAULTDRIVER --mode sync|async [--rounds N]
"""
import argparse
import datetime
import http.client
import json
import os
import random
import re
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPTS = os.path.join(HERE, '..', '..', 'scripts')
TODAY = datetime.date.today().isoformat()
RESUME_LIMIT = 10.0
failures = []


def check(condition, what):
    print(('ok   ' if condition else 'FAIL ') + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


class Pair:
    def __init__(self, work, mode, env):
        self.dir = os.path.join(work, 'pg')
        self.env = env
        base = 41000 + os.getpid() % 8000 * 2
        out = self.script('start-pair', mode, extra={'QORVEL_PG_PORT': str(base), 'QORVEL_PG_PORT2': str(base + 1)})
        self.host = re.search(r'QORVEL_PG_HOST=(\S+)', out).group(1)
        self.ports = [int(re.search(r'QORVEL_PG_PORT=(\d+)', out).group(1)), int(re.search(r'QORVEL_PG_PORT2=(\d+)', out).group(1))]

    def script(self, *words, extra=None):
        return subprocess.run([os.path.join(SCRIPTS, 'pgcluster.sh'), words[0], self.dir] + list(words[1:]),
                              env=dict(self.env, **(extra or {})), check=True, capture_output=True, text=True).stdout

    def role(self, which):
        with open(os.path.join(self.dir, which)) as f:
            node = f.read().strip()
        with open(os.path.join(self.dir, node, 'port')) as f:
            return node, int(f.read())

    def kill_primary(self):
        """SIGKILL to the primary's postmaster and every process it started, at once."""
        node, _ = self.role('primary')
        with open(os.path.join(self.dir, node, 'data', 'postmaster.pid')) as f:
            postmaster = int(f.readline())
        children = subprocess.run(['ps', '-o', 'pid=', '--ppid', str(postmaster)], capture_output=True, text=True).stdout.split()
        for pid in [postmaster] + [int(p) for p in children]:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def sql(self, query):
        _, port = self.role('primary')
        out = subprocess.run(['psql', '-X', '-q', '-At', '-h', self.host, '-p', str(port), '-d', 'qvsc', '-c', query],
                             env=self.env, check=True, capture_output=True, text=True).stdout
        return [line.split('|') for line in out.splitlines() if line]

    def stop(self):
        subprocess.run([os.path.join(SCRIPTS, 'pgcluster.sh'), 'stop', self.dir], env=self.env)


class Answers:
    """What each worker was told of each ticket, in order, with when."""

    def __init__(self):
        self.lock = threading.Lock()
        self.told = {}  # (worker, ticket) -> [(answer, time)]
        self.recorded_at = {}  # front end -> [time of each "recorded"]

    def add(self, front, worker, ticket, answer):
        now = time.time()
        with self.lock:
            self.told.setdefault((worker, ticket), []).append((answer, now))
            if answer == 'recorded':
                self.recorded_at.setdefault(front, []).append(now)

    def first_recorded_after(self, front, moment):
        with self.lock:
            later = [t for t in self.recorded_at.get(front, []) if t >= moment]
        return min(later) if later else None


def desk_clerk(driver, where, env, worker, tickets, answers, stop):
    """One desk, one process for the whole run: a ticket at a time, the next once the last one is answered."""
    proc = subprocess.Popen([driver, '--server'] + where + ['scan-stream', worker, TODAY], env=env, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, bufsize=1)
    for ticket in tickets:
        if stop.is_set():
            break
        proc.stdin.write(ticket + '\n')
        proc.stdin.flush()
        while True:
            line = proc.stdout.readline()
            if not line:
                answers.add('desk', worker, ticket, 'died:' + proc.stderr.read())
                return
            words = line.split()
            answers.add('desk', worker, ticket, words[1] if words[1] != 'refused' and words[1] != 'error' else words[1] + ':' + words[2])
            if words[1] != 'notdone':
                break
        time.sleep(random.uniform(0.03, 0.09))
    proc.stdin.close()
    proc.wait(timeout=120)


class Phone:
    def __init__(self, port, context):
        self.port, self.context = port, context
        self.cookie, self.csrf = '', ''

    def request(self, path, body):
        conn = http.client.HTTPSConnection('127.0.0.1', self.port, context=self.context, timeout=30)
        h = {'Content-Type': 'application/json'}
        if self.cookie:
            h['Cookie'] = self.cookie
        if self.csrf:
            h['X-CSRF-Token'] = self.csrf
        conn.request('POST', path, body=json.dumps(body).encode(), headers=h)
        res = conn.getresponse()
        data = res.read()
        conn.close()
        if res.getheader('Set-Cookie'):
            self.cookie = res.getheader('Set-Cookie').split(';')[0]
        try:
            parsed = json.loads(data)
        except ValueError:
            parsed = {}
        return res.status, parsed, res.getheader('Retry-After')


def phone_worker(port, context, worker, pin, tickets, answers, stop, statuses):
    """One phone as the page behaves: a 503 is sent again after a short wait, a lost session logs in again."""
    phone = Phone(port, context)

    def login():
        while not stop.is_set():
            try:
                status, data, _ = phone.request('/api/v1/login', {'name': worker, 'pin': pin})
            except OSError:
                status = 0
            if status == 200:
                phone.csrf = data['csrf']
                return True
            time.sleep(0.2)
        return False

    if not login():
        return
    for ticket in tickets:
        if stop.is_set():
            break
        while True:
            try:
                status, data, retry = phone.request('/api/v1/scans', {'ticket': ticket})
            except OSError:
                status, data, retry = 0, {}, None
            statuses.append(status)
            if status in (200, 201):
                answers.add('station', worker, ticket, 'recorded')
            elif status == 503 and data.get('outcome') == 'unknown':
                answers.add('station', worker, ticket, 'unknown')
            elif status in (503, 0):
                # No answer at all is no "not done": sent again, a refusal as recorded already is then true.
                answers.add('station', worker, ticket, 'notdone' if status == 503 else 'noanswer')
                if status == 503 and retry is None:
                    answers.add('station', worker, ticket, 'no-retry-after')
                # Retry-After is a whole number of seconds; the test sends again sooner, as a worker scanning
                # again would, and reads how soon the station answers.
                time.sleep(0.2)
                if stop.is_set():
                    break
                continue
            elif status == 401:
                if not login():
                    break
                continue
            else:
                answers.add('station', worker, ticket, 'refused:%d:%s' % (status, data.get('error', '')))
            break
        time.sleep(random.uniform(0.03, 0.09))


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--cli', required=True)
    p.add_argument('--station', required=True)
    p.add_argument('--driver', required=True)
    p.add_argument('--mode', choices=['sync', 'async'], required=True)
    p.add_argument('--rounds', type=int, default=20)
    p.add_argument('--seed', type=int, default=int(time.time()))
    args = p.parse_args()
    random.seed(args.seed)
    print('mode %s, %d rounds, seed %d' % (args.mode, args.rounds, args.seed), flush=True)
    work = tempfile.mkdtemp(prefix='qorvel-failover.')
    os.chmod(work, 0o755)
    env = dict(os.environ, HOME=os.path.join(work, 'home'), LANG='C.UTF-8', QT_QPA_PLATFORM='offscreen')
    os.makedirs(env['HOME'])
    pair = Pair(work, args.mode, env)
    try:
        run(args, work, env, pair)
    finally:
        pair.stop()
        if not failures:
            shutil.rmtree(work, ignore_errors=True)
        else:
            print('kept: ' + work)
    print('%s: %d failure(s)' % (args.mode, len(failures)), flush=True)
    return 1 if failures else 0


def run(args, work, env, pair):
    ini = os.path.join(work, 'Revudov.ini')
    with open(ini, 'w') as f:
        f.write('[DB]\nProvider=QPSQL\nData Source=%s\nPort=%d,%d\n' % (pair.host, pair.ports[0], pair.ports[1]))

    def cli(*words):
        r = subprocess.run([args.cli, '--ini', ini] + list(words), env=env, capture_output=True, text=True)
        if r.returncode != 0:
            raise RuntimeError('%s: %s' % (' '.join(words), r.stderr))
        return r.stdout

    cli('bench-data', '--scale', 'small', '--last-day', TODAY)
    rows = pair.sql("SELECT d.deptCode, st.StaffCode FROM objStaff st JOIN objDept d ON d.deptID = st.DeptID "
                    "WHERE st.Firedd = 0 ORDER BY d.deptID, st.StaffID")
    dept = rows[0][0]
    names = []
    for d, n in rows:
        if d == dept and n not in names and sum(1 for _, m in rows if m == n) == 1:
            names.append(n)
    desk_names, phone_names = names[0:2], names[2:4]
    cli('station', 'dept', dept, '--record', 'yes')
    pin_file = os.path.join(work, 'pin')
    with open(pin_file, 'w') as f:
        f.write('2468\n')
    for n in phone_names:
        cli('station', 'pin', n, '--pin-file', pin_file)
    # Every printed ticket of an open order; each worker takes them in an order of his own.
    tickets = ['%03d%07d' % (int(o), int(b)) for o, b in pair.sql(
        "SELECT o.PorderID, b.bindID FROM datBind b JOIN objMake m ON m.MakeID = b.makeID AND m.stopp = 0 "
        "JOIN objMakeOrder o ON o.MakeID = b.makeID AND o.printt = 1 ORDER BY b.bindID, o.PorderID")]
    taken = {n: set(s for (s,) in pair.sql(
        "SELECT lpad(s.PorderID::text, 3, '0') || lpad(s.bindID::text, 7, '0') FROM datScan s JOIN objStaff st "
        "ON st.StaffID = s.staffID WHERE st.StaffCode = '%s' AND s.dateD = '%s'" % (n, TODAY))) for n in names[:4]}

    def own(n):
        mine = [t for t in tickets if t not in taken[n]]
        random.Random(n).shuffle(mine)
        return mine

    state = os.path.join(work, 'state')
    try:
        exercise(args, work, env, pair, ini, cli, desk_names, phone_names, own, state)
    finally:
        for proc in Station.started:
            if proc.poll() is None:
                proc.kill()


class Station:
    started = []


def exercise(args, work, env, pair, ini, cli, desk_names, phone_names, own, state):
    station = subprocess.Popen([args.station, '--ini', ini, '--listen', '127.0.0.1:0', '--redirect', 'off', '--state', state],
                               env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    Station.started.append(station)
    lines = []
    while True:
        line = station.stdout.readline()
        if not line:
            raise RuntimeError('qorvel-station did not start: ' + ''.join(lines))
        lines.append(line)
        if line.startswith('数据库'):
            break
    threading.Thread(target=lambda: [lines.append(l) for l in station.stdout], daemon=True).start()
    port = int(re.search(r'https://127\.0\.0\.1:(\d+)/', ''.join(lines)).group(1))
    _, primary_port = pair.role('primary')
    check(re.search(r'数据库：主服务器 \S+:%d' % primary_port, ''.join(lines)) is not None,
          "the station's start-up names the primary (%s)" % lines[-1].strip())
    context = ssl.create_default_context(cafile=os.path.join(state, 'station-cert.pem'))

    answers = Answers()
    stop = threading.Event()
    statuses = []
    where = [pair.host, '%d,%d' % tuple(pair.ports)]
    workers = [threading.Thread(target=desk_clerk, args=(args.driver, where, env, n, own(n), answers, stop)) for n in desk_names]
    workers += [threading.Thread(target=phone_worker, args=(port, context, n, '2468', own(n), answers, stop, statuses))
                for n in phone_names]
    for w in workers:
        w.start()
    resumes = {'desk': [], 'station': []}
    rebuilds = []
    began = time.time()
    try:
        time.sleep(1.0)
        for r in range(args.rounds):
            time.sleep(random.uniform(0.2, 1.2))
            pair.kill_primary()
            time.sleep(random.uniform(0.0, 0.4))
            pair.script('promote')
            promoted = time.time()
            pair.script('rebuild')
            rebuilt = time.time() - promoted
            # A synchronous primary takes no write before a standby streams from it: its clients resume from
            # then (the time the new standby took is shown beside).
            since = promoted + rebuilt if args.mode == 'sync' else promoted
            for front in resumes:
                while answers.first_recorded_after(front, since) is None and time.time() - since < 30:
                    time.sleep(0.05)
                first = answers.first_recorded_after(front, since)
                resumes[front].append(first - since if first else float('inf'))
            rebuilds.append(rebuilt)
            print('round %d: the desks recorded again %.2f s after %s, the station %.2f s (a new standby streamed '
                  '%.2f s after the promotion)' % (r + 1, resumes['desk'][-1], 'the new standby streamed' if args.mode == 'sync'
                                                   else 'the promotion', resumes['station'][-1], rebuilt), flush=True)
    finally:
        stop.set()
        for w in workers:
            w.join(timeout=120)
    took = time.time() - began
    print('%d kills in %.0f s' % (args.rounds, took), flush=True)

    after = 'a standby streaming again' if args.mode == 'sync' else 'every promotion'
    for front, times in resumes.items():
        check(max(times) <= RESUME_LIMIT, '%s recorded again within %.0f s of %s (slowest %.2f s, mean %.2f s)' % (
            'the desks' if front == 'desk' else 'the station', RESUME_LIMIT, after, max(times), sum(times) / len(times)))
    print('a new standby streamed %.2f s after the promotion at the most, %.2f s on average' % (max(rebuilds), sum(rebuilds) / len(rebuilds)),
          flush=True)

    # What is stored, on the last primary, against what each worker was told.
    stored = {}
    for code, ticket, count in pair.sql(
            "SELECT st.StaffCode, lpad(s.PorderID::text, 3, '0') || lpad(s.bindID::text, 7, '0'), count(*) FROM datScan s "
            "JOIN objStaff st ON st.StaffID = s.staffID WHERE s.dateD = '%s' GROUP BY 1, 2" % TODAY):
        stored[(code, ticket)] = int(count)
    kinds = {'recorded': 0, 'unknown': 0, 'gave up': 0}
    lost_acknowledged, wrong = [], []
    not_done_answers = 0
    unknown_stored = 0
    for (worker, ticket), told in answers.told.items():
        said = [a for a, _ in told]
        not_done_answers += said.count('notdone')
        final = said[-1]
        there = stored.get((worker, ticket), 0)
        if there > 1:
            wrong.append('%s %s stored %d times' % (worker, ticket, there))
        if said[-1].startswith('refused') and 'noanswer' in said and 'notdone' not in said:
            kinds['unknown'] += 1  # its first sending was stored, its answer lost on the way
        elif any(a.startswith('refused') or a.startswith('error') or a.startswith('died') or a == 'no-retry-after' for a in said):
            wrong.append('%s %s: %s' % (worker, ticket, ' / '.join(said)))
        elif final == 'recorded':
            kinds['recorded'] += 1
            if there != 1:
                lost_acknowledged.append('%s %s' % (worker, ticket))
        elif final == 'unknown':
            kinds['unknown'] += 1
            unknown_stored += there
        elif final == 'notdone':
            kinds['gave up'] += 1
            if there:
                wrong.append('%s %s told "not done" and stored' % (worker, ticket))
    print('answers: %d recorded, %d outcome unknown (%d of them stored), %d given up after "not done"; %d "not done" '
          'answers sent again' % (kinds['recorded'], kinds['unknown'], unknown_stored, kinds['gave up'], not_done_answers),
          flush=True)
    check(not wrong, 'no scan stored twice, none told "not done" stored, none refused or failed otherwise%s' % (
        '' if not wrong else ': ' + '; '.join(wrong[:10])))
    check(not lost_acknowledged, 'every scan answered "recorded" is on the last primary exactly once (%d)%s' % (
        kinds['recorded'], '' if not lost_acknowledged else ': missing ' + ', '.join(lost_acknowledged[:10])))
    check(kinds['recorded'] >= 20 * len(workers), 'the workers kept scanning (%d scans recorded)' % kinds['recorded'])

    r = subprocess.run([args.driver, '--server'] + where + ['check'], env=env, capture_output=True, text=True)
    check(r.returncode == 0, "the steps' totals, the bundles to look at and the workers' days equal the records%s" % (
        '' if r.returncode == 0 else ': ' + r.stdout + r.stderr))
    status = subprocess.run([args.cli, '--ini', ini, 'status'], env=env, capture_output=True, text=True)
    _, primary_port = pair.role('primary')
    _, standby_port = pair.role('standby')
    check(status.returncode == 0 and re.search(r':%d\s+主服务器' % primary_port, status.stdout) is not None and
          re.search(r':%d\s+备用服务器，正在从主服务器接收' % standby_port, status.stdout) is not None,
          'qorvel-cli status names the primary and the standby following it:\n' + status.stdout.strip())
    station.terminate()
    check(station.wait(timeout=30) == 0, 'the station stops cleanly after %d failovers' % args.rounds)


if __name__ == '__main__':
    sys.exit(main())
