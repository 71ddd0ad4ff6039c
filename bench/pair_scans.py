#!/usr/bin/python3
"""What a second server costs a scan: the desk's scan (faultdriver scan-stream, one clerk, one process) and the
station's (two phones over HTTPS at once) timed scan by scan on one server alone, on a primary with an
asynchronous standby and on one with a synchronous standby, each a private cluster made for the run
(scripts/pgcluster.sh; QORVEL_PG_FSYNC=on makes them flush to disk as a real server does). Prints the median,
p99 and slowest answer of each.

Usage: pair_scans.py --cli QORVEL-CLI --station QORVEL-STATION --driver FAULTDRIVER [--scans N] [--modes single,async,sync]
"""
import argparse
import glob
import os
import re
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests', 'faults'))
import failover  # noqa: E402  (the pair, the phone)

SCRIPTS = os.path.join(HERE, '..', 'scripts')
TODAY = failover.TODAY


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * p / 100))] * 1000


def measure(args, mode):
    work = tempfile.mkdtemp(prefix='qorvel-pairbench.')
    os.chmod(work, 0o755)
    env = dict(os.environ, HOME=os.path.join(work, 'home'), LANG='C.UTF-8', QT_QPA_PLATFORM='offscreen')
    os.makedirs(env['HOME'])
    base = 43000 + os.getpid() % 4000 * 2
    pg = os.path.join(work, 'pg')
    # One server alone is the pair's primary with its standby stopped (the same settings, flushing or not).
    out = subprocess.run([os.path.join(SCRIPTS, 'pgcluster.sh'), 'start-pair', pg, 'async' if mode == 'single' else mode],
                         env=dict(env, QORVEL_PG_PORT=str(base), QORVEL_PG_PORT2=str(base + 1)),
                         check=True, capture_output=True, text=True).stdout
    host, ports = re.search(r'QORVEL_PG_HOST=(\S+)', out).group(1), '%d,%d' % (base, base + 1)
    if mode == 'single':
        pg_ctl = sorted(glob.glob('/usr/lib/postgresql/*/bin/pg_ctl'))[-1]
        stop = [pg_ctl, '-D', os.path.join(pg, 'b', 'data'), '-m', 'fast', 'stop']
        subprocess.run((['runuser', '-u', 'postgres', '--'] if os.getuid() == 0 else []) + stop, check=True, capture_output=True)
        ports = str(base)
    try:
        ini = os.path.join(work, 'Revudov.ini')
        with open(ini, 'w') as f:
            f.write('[DB]\nProvider=QPSQL\nData Source=%s\nPort=%s\n' % (host, ports))

        def cli(*words):
            subprocess.run([args.cli, '--ini', ini] + list(words), env=env, check=True, capture_output=True, text=True)

        def sql(query):
            r = subprocess.run(['psql', '-X', '-q', '-At', '-h', host, '-p', str(base), '-d', 'qvsc', '-c', query],
                               env=env, check=True, capture_output=True, text=True).stdout
            return [line.split('|') for line in r.splitlines() if line]

        cli('bench-data', '--scale', 'small', '--last-day', TODAY)
        rows = sql("SELECT d.deptCode, st.StaffCode FROM objStaff st JOIN objDept d ON d.deptID = st.DeptID "
                   "WHERE st.Firedd = 0 ORDER BY d.deptID, st.StaffID")
        dept = rows[0][0]
        names = [n for d, n in rows if d == dept][:3]
        cli('station', 'dept', dept, '--record', 'yes')
        pin = os.path.join(work, 'pin')
        with open(pin, 'w') as f:
            f.write('2468\n')
        for n in names[1:]:
            cli('station', 'pin', n, '--pin-file', pin)
        tickets = ['%03d%07d' % (int(o), int(b)) for o, b in sql(
            "SELECT o.PorderID, b.bindID FROM datBind b JOIN objMake m ON m.MakeID = b.makeID AND m.stopp = 0 "
            "JOIN objMakeOrder o ON o.MakeID = b.makeID AND o.printt = 1 ORDER BY b.bindID DESC, o.PorderID LIMIT %d" % args.scans)]

        # The desk: a ticket, its answer, the next.
        desk = []
        proc = subprocess.Popen([args.driver, '--server', host, ports, 'scan-stream', names[0], TODAY], env=env,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        for t in tickets:
            began = time.perf_counter()
            proc.stdin.write(t + '\n')
            proc.stdin.flush()
            proc.stdout.readline()
            desk.append(time.perf_counter() - began)
        proc.stdin.close()
        proc.wait()

        # The station: two phones at once.
        state = os.path.join(work, 'state')
        station = subprocess.Popen([args.station, '--ini', ini, '--listen', '127.0.0.1:0', '--redirect', 'off', '--state', state],
                                   env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        text = ''
        while '数据库' not in text:
            text += station.stdout.readline()
        port = int(re.search(r'https://127\.0\.0\.1:(\d+)/', text).group(1))
        context = ssl.create_default_context(cafile=os.path.join(state, 'station-cert.pem'))
        phones = []

        def phone(name):
            p = failover.Phone(port, context)
            status, data, _ = p.request('/api/v1/login', {'name': name, 'pin': '2468'})
            p.csrf = data['csrf']
            for t in tickets:
                began = time.perf_counter()
                status, _, _ = p.request('/api/v1/scans', {'ticket': t})
                phones.append(time.perf_counter() - began)

        threads = [threading.Thread(target=phone, args=(n,)) for n in names[1:]]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        station.terminate()
        station.wait()
        return desk, phones
    finally:
        subprocess.run([os.path.join(SCRIPTS, 'pgcluster.sh'), 'stop', pg], env=env)
        shutil.rmtree(work, ignore_errors=True)


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--cli', required=True)
    p.add_argument('--station', required=True)
    p.add_argument('--driver', required=True)
    p.add_argument('--scans', type=int, default=500)
    p.add_argument('--modes', default='single,async,sync')
    args = p.parse_args()
    print('fsync %s, %d scans at the desk, %d at the station (two phones)' % (
        os.environ.get('QORVEL_PG_FSYNC', 'off'), args.scans, 2 * args.scans), flush=True)
    for mode in args.modes.split(','):
        desk, phones = measure(args, mode)
        print('%-6s desk: median %.1f ms, p99 %.1f ms, slowest %.1f ms | station: median %.1f ms, p99 %.1f ms, slowest %.1f ms' % (
            mode, percentile(desk, 50), percentile(desk, 99), max(desk) * 1000,
            percentile(phones, 50), percentile(phones, 99), max(phones) * 1000), flush=True)


if __name__ == '__main__':
    sys.exit(main())
