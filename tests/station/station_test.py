#!/usr/bin/python3
"""The shop-floor station as its users meet it, on one engine: qorvel-station started on a generated
workshop, its API driven over HTTPS (the certificate it made checked as a browser would after trusting it),
the worker's page and the board in headless Chromium (Selenium), the desk's figures read with qorvel-cli, and
two desk clerks (faultdriver) recording beside the station.

Usage: station_test.py --engine sqlite|postgres --cli QORVEL-CLI --station QORVEL-STATION --driver FAULTDRIVER
"""
import argparse
import csv
import datetime
import http.client
import json
import os
import re
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPTS = os.path.join(HERE, '..', '..', 'scripts')
TODAY = datetime.date.today().isoformat()
failures = []


def check(condition, what):
    print(('ok   ' if condition else 'FAIL ') + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


class Shop:
    """A generated workshop on the engine, the commands that reach it, and SQL for the test's own checks."""

    def __init__(self, args, work):
        self.args, self.work, self.engine = args, work, args.engine
        self.env = dict(os.environ, HOME=os.path.join(work, 'home'), LANG='C.UTF-8', QT_QPA_PLATFORM='offscreen')
        os.makedirs(self.env['HOME'], exist_ok=True)
        if self.engine == 'sqlite':
            self.folder = os.path.join(work, 'shop')
            self.run_cli('demo', self.folder, '--last-day', TODAY)
            self.ini = os.path.join(self.folder, 'Revudov.ini')
            self.where = ['--db', os.path.join(self.folder, 'qvsc.db')]
        else:
            port = str(40000 + os.getpid() % 10000)
            out = subprocess.run([os.path.join(SCRIPTS, 'pgcluster.sh'), 'start', os.path.join(work, 'pg')],
                                 env=dict(self.env, QORVEL_PG_PORT=port), check=True, capture_output=True, text=True).stdout
            self.pg_host = re.search(r'QORVEL_PG_HOST=(\S+)', out).group(1)
            self.pg_port = re.search(r'QORVEL_PG_PORT=(\S+)', out).group(1)
            self.ini = os.path.join(work, 'Revudov.ini')
            with open(self.ini, 'w') as f:
                f.write('[DB]\nProvider=QPSQL\nData Source=%s\nPort=%s\n' % (self.pg_host, self.pg_port))
            self.run_cli('bench-data', '--scale', 'small', '--last-day', TODAY)
            self.where = ['--server', self.pg_host, self.pg_port]

    def close(self):
        if self.engine == 'postgres':
            subprocess.run([os.path.join(SCRIPTS, 'pgcluster.sh'), 'stop', os.path.join(self.work, 'pg')], env=self.env)

    def run_cli(self, *words, ok=True):
        cmd = [self.args.cli] + (['--ini', self.ini] if hasattr(self, 'ini') else []) + list(words)
        r = subprocess.run(cmd, env=self.env, capture_output=True, text=True)
        if ok and r.returncode != 0:
            raise RuntimeError('%s: %s' % (' '.join(words), r.stderr))
        return r

    def sql(self, query):
        if self.engine == 'sqlite':
            cmd = ['sqlite3', '-separator', '|', self.where[1], query]
        else:
            cmd = ['psql', '-X', '-q', '-At', '-h', self.pg_host, '-p', self.pg_port, '-d', 'qvsc', '-c', query]
        out = subprocess.run(cmd, env=self.env, check=True, capture_output=True, text=True).stdout
        return [line.split('|') for line in out.splitlines() if line]

    def report(self, *words):
        out = os.path.join(self.work, 'report.csv')
        self.run_cli('report', *words, '--csv', out)
        with open(out, encoding='utf-8-sig') as f:
            return list(csv.reader(f))

    def pin(self, name, pin):
        path = os.path.join(self.work, 'pin')
        with open(path, 'w') as f:
            f.write(pin + '\n')
        self.run_cli('station', 'pin', name, '--pin-file', path)

    def scans_of(self, name):
        return int(self.sql("SELECT count(*) FROM datScan s JOIN objStaff st ON st.StaffID = s.staffID "
                            "WHERE st.StaffCode = '%s' AND s.dateD = '%s'" % (name, TODAY))[0][0])

    def fresh_tickets(self, name, count, skip=0):
        """Tickets of open orders' printed steps that the worker has not recorded today."""
        rows = self.sql(
            "SELECT o.PorderID, b.bindID FROM datBind b JOIN objMake m ON m.MakeID = b.makeID AND m.stopp = 0 "
            "JOIN objMakeOrder o ON o.MakeID = b.makeID AND o.printt = 1 WHERE NOT EXISTS (SELECT 1 FROM datScan s "
            "JOIN objStaff st ON st.StaffID = s.staffID WHERE s.bindID = b.bindID AND s.PorderID = o.PorderID "
            "AND st.StaffCode = '%s' AND s.dateD = '%s') ORDER BY b.bindID DESC, o.PorderID LIMIT %d" % (name, TODAY, count + skip))
        return ['%03d%07d' % (int(p), int(b)) for p, b in rows][skip:]


class Station:
    def __init__(self, shop):
        self.shop = shop
        self.state = os.path.join(shop.work, 'state')
        self.start(0, 0)

    def restart(self, meanwhile=lambda: None):
        """Stopped and started again on the same ports, as after an update."""
        check(self.stop() == 0, 'the station stops cleanly for a restart')
        meanwhile()
        self.start(self.port, self.plain_port)

    def start(self, port, plain_port):
        shop = self.shop
        self.proc = subprocess.Popen([shop.args.station, '--ini', shop.ini, '--listen', '127.0.0.1:%d' % port, '--redirect',
                                      '127.0.0.1:%d' % plain_port, '--state', self.state], env=shop.env, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True)
        lines = []
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise RuntimeError('qorvel-station did not start: ' + ''.join(lines))
            lines.append(line)
            if line.startswith('看板链接'):
                break
        text = ''.join(lines)
        self.port = int(re.search(r'https://127\.0\.0\.1:(\d+)/', text).group(1))
        self.plain_port = int(re.search(r'普通HTTP端口 (\d+)', text).group(1))
        self.board = re.search(r'看板链接：(\S+)', text).group(1)
        self.token = self.board.split('token=')[1]
        self.context = ssl.create_default_context(cafile=os.path.join(self.state, 'station-cert.pem'))
        self.output = lines
        threading.Thread(target=lambda: [lines.append(l) for l in self.proc.stdout], daemon=True).start()

    def stop(self):
        self.proc.terminate()
        return self.proc.wait(timeout=20)

    def client(self):
        return Client(self)


class Client:
    """One phone: its own connection, cookie and CSRF token."""

    def __init__(self, station, source=None):
        self.station = station
        self.cookie = ''
        self.csrf = ''
        self.source = (source, 0) if source else None  # another loopback address: another phone's

    def request(self, method, path, body=None, headers=None, raw=None):
        conn = http.client.HTTPSConnection('127.0.0.1', self.station.port, context=self.station.context, timeout=20,
                                           source_address=self.source)
        h = {'Cookie': self.cookie} if self.cookie else {}
        if body is not None:
            raw = json.dumps(body).encode()
            h['Content-Type'] = 'application/json'
        if method == 'POST' and self.csrf:
            h['X-CSRF-Token'] = self.csrf
        h.update(headers or {})
        conn.request(method, path, body=raw, headers=h)
        res = conn.getresponse()
        data = res.read()
        conn.close()
        cookie = res.getheader('Set-Cookie')
        if cookie:
            self.cookie = cookie.split(';')[0]
        try:
            parsed = json.loads(data)
        except ValueError:
            parsed = {}
        return res.status, parsed, res

    def login(self, name, pin):
        status, data, res = self.request('POST', '/api/v1/login', {'name': name, 'pin': pin})
        if status == 200:
            self.csrf = data['csrf']
        return status, data, res

    def scan(self, ticket):
        return self.request('POST', '/api/v1/scans', {'ticket': ticket})


def plant_orders(shop, total=60):
    """Open orders enough for several screens of the board: routings without work, due in three to ten weeks;
    one that should have been delivered yesterday (at risk, whatever its code) and one due tomorrow."""
    open_now = int(shop.sql('SELECT count(*) FROM objMake WHERE stopp = 0')[0][0])
    process = shop.sql('SELECT min(ProcessID) FROM objProcess')[0][0]
    day = lambda n: (datetime.date.today() + datetime.timedelta(days=n)).isoformat()
    planted = total - open_now
    values = ["('M2026-01%02d', '款%d', '%s', '%s', 500, 0)" % (i, 600 + 7 * i, TODAY, day(-1 if i == planted else 1 if i == planted - 1 else 20 + i))
              for i in range(1, planted + 1)]
    shop.sql('INSERT INTO objMake (MakeCode, StyleCode, MakeDate, DeliveryDate, qty, stopp) VALUES ' + ', '.join(values))
    shop.sql("INSERT INTO objMakeOrder (MakeID, PorderID, ProcessID, price, printt) SELECT MakeID, s.n, %s, 0.1, 0 FROM objMake "
             "CROSS JOIN (SELECT 1 AS n UNION ALL SELECT 2 UNION ALL SELECT 3) s WHERE MakeCode LIKE 'M2026-01%%'" % process)
    codes = {r[0] for r in shop.sql('SELECT MakeCode FROM objMake WHERE stopp = 0')}
    check(len(codes) == total, '%d open orders for the board' % len(codes))
    return codes, 'M2026-01%02d' % planted


def viewport(driver, width, height):
    """The window sized so that the page itself gets width × height, as on a TV with a browser in kiosk mode."""
    driver.set_window_size(width, height)
    dw, dh = driver.execute_script('return [outerWidth - innerWidth, outerHeight - innerHeight]')
    driver.set_window_size(width + dw, height + dh)


def board_on_tv(shop, station, driver, codes, late):
    """The board on a TV: at 1920×1080 and 1280×720 it fits the screen without a scroll bar, turns its pages by
    itself and shows every open order within one round of pages, the orders at risk first and in red; the
    link's departments and page time, and what it says of bad ones."""
    from selenium.webdriver.common.by import By
    wait = lambda cond, secs=15: _wait(driver, cond, secs)
    classes = {'late': 0, 'tight': 1, '': 2}
    for width, height in ((1920, 1080), (1280, 720)):
        viewport(driver, width, height)
        driver.get(station.board + '&page=2s')
        wait(lambda: driver.find_elements(By.CSS_SELECTOR, '#orders .order'))
        size = driver.execute_script('return [innerWidth, innerHeight]')
        page = lambda: driver.find_element(By.ID, 'page').text
        wait(lambda: re.fullmatch(r"第 1/\d+ 页", page()), 40)
        pages = int(re.fullmatch(r'第 1/(\d+) 页', page()).group(1))
        seen, rows, fits, sight = [], [], [], []
        for i in range(pages):
            wait(lambda: page() == '第 %d/%d 页' % (i + 1, pages), 6)
            time.sleep(0.2)
            shown = driver.execute_script(
                "return [...document.querySelectorAll('#orders .order')].map(r => [r.dataset.order, "
                "r.className.replace('order', '').trim(), r.getBoundingClientRect().bottom, getComputedStyle(r).backgroundColor])")
            rows += shown
            seen += [r[0] for r in shown]
            fits.append(driver.execute_script(
                'const e = document.documentElement; return e.scrollHeight <= innerHeight && e.scrollWidth <= innerWidth '
                '&& document.body.scrollHeight <= innerHeight && document.body.scrollWidth <= innerWidth'))
            # The time of the last change and the page stay in sight, in type big enough to read from afar.
            sight.append(driver.execute_script(
                "const at = document.getElementById('at'), row = document.querySelector('#orders .order');"
                "return /^更新于 \\d\\d:\\d\\d:\\d\\d$/.test(at.textContent) && at.getBoundingClientRect().bottom <= innerHeight"
                " && parseFloat(getComputedStyle(row).fontSize) >= innerHeight / 40"))
            if i == 0:
                driver.save_screenshot(os.path.join(shop.work, 'board-%dx%d.png' % (width, height)))
        what = '%dx%d (window %s)' % (width, height, size)
        check(size == [width, height], 'the page gets %dx%d (%s)' % (width, height, size))
        check(pages > 1 and sorted(seen) == sorted(codes),
              '%s: %d pages turn by themselves and show each of the %d open orders once (%d shown)' % (what, pages, len(codes), len(seen)))
        check(all(fits) and all(r[2] <= size[1] for r in rows), '%s: no scroll bar, every row on the screen' % what)
        check(all(sight), '%s: the update time on every page, rows in type of a 40th of the height or more' % what)
        ranks = [classes.get(r[1], 3) for r in rows]
        first = rows[0] if rows else ['', '', 0, '']
        check(ranks == sorted(ranks) and late in [r[0] for r in rows if r[1] == 'late'] and first[1] == 'late'
              and first[3].startswith('rgb(') and int(first[3][4:].split(',')[0]) > 150,
              '%s: the orders at risk first, in red (first %s, %s)' % (what, first[0], first[3]))
    # Each line's TV: its department's groups and the orders it worked on lately; a department that is not
    # there and a bad page time are said on the board, which then shows everything at the usual pace.
    dept = shop.sql('SELECT d.deptCode FROM objDept d JOIN objStaff st ON st.DeptID = d.deptID '
                    'JOIN datStepDay w ON w.staffID = st.StaffID GROUP BY d.deptCode ORDER BY count(*) DESC')[0][0]
    board = station.client().request('GET', '/api/v1/board?token=' + station.token)[1]
    mine = {o['order'] for o in board['orders'] if dept in o['depts']}
    driver.get(station.board + '&page=600s&dept=' + dept)
    wait(lambda: driver.find_elements(By.CSS_SELECTOR, '#orders .order'))
    shown = {r.get_attribute('data-order') for r in driver.find_elements(By.CSS_SELECTOR, '#orders .order')}
    groups = [g.text for g in driver.find_elements(By.CSS_SELECTOR, '#groups .group')]
    check(0 < len(mine) < len(codes) and shown <= mine and all(g.startswith(dept) for g in groups) and groups
          and driver.find_element(By.ID, 'dept').text == dept and driver.find_element(By.ID, 'notice').get_attribute('hidden'),
          'dept=%s shows its groups and the %d orders it worked on lately (%d on the first page)' % (dept, len(mine), len(shown)))
    driver.get(station.board + '&page=abc&dept=' + '无此部门')
    wait(lambda: driver.find_elements(By.CSS_SELECTOR, '#orders .order'))
    notice = driver.find_element(By.ID, 'notice').text
    check('翻页时间“abc”不对' in notice and '部门“无此部门”不存在，显示全部部门' in notice
          and driver.find_element(By.ID, 'dept').text == '' and re.fullmatch(r'第 1/\d+ 页', driver.find_element(By.ID, 'page').text),
          'a bad page time and an unknown department are said on the board, which shows everything (%s)' % notice)


def pick_workers(shop):
    """Three workers of a recording department (one for the browser, one for the board, one for the lock), one of
    a department that only looks, two for the desk clerks."""
    rows = shop.sql("SELECT d.deptCode, st.StaffCode FROM objStaff st JOIN objDept d ON d.deptID = st.DeptID "
                    "WHERE st.Firedd = 0 ORDER BY d.deptID, st.StaffID")
    depts = sorted({d for d, _ in rows}, key=lambda d: [r[0] for r in rows].index(d))
    names = {d: [] for d in depts}
    for d, n in rows:
        if n not in names[d] and sum(1 for _, m in rows if m == n) == 1:
            names[d].append(n)
    sew, look = depts[0], depts[-1]
    listing = os.path.join(shop.work, 'pins.csv')
    said = shop.run_cli('station', 'list', '--csv', listing).stderr
    check('还没有部门可以在工位录入' in said, 'station list says that no department records yet (%s)' % said.strip())
    shop.run_cli('station', 'dept', sew, '--record', 'yes')
    shop.run_cli('station', 'dept', look, '--record', 'no')
    said = shop.run_cli('station', 'list', '--csv', listing).stderr
    check('还没有部门' not in said, 'once a department records, station list says nothing of it')
    a, b, c, d, e = names[sew][:5]
    return a, b, c, names[look][0], d, e


def resident_kb(pid):
    with open('/proc/%d/status' % pid) as f:
        return int(next(l for l in f if l.startswith('VmRSS:')).split()[1])


def unbounded_requests(station):
    """A body in chunks is refused before it is read, whatever its length; so are too many headers."""
    def status_of(head, flood=b''):
        sock = station.context.wrap_socket(socket.create_connection(('127.0.0.1', station.port), timeout=10),
                                           server_hostname='127.0.0.1')
        sock.sendall(head)
        sent = 0
        try:
            while sent < len(flood) * 1024:  # 64 MB in 64 KB chunks unless the station stops reading
                sock.sendall(flood)
                sent += len(flood)
        except OSError:
            pass
        try:
            answer = sock.recv(4096).split(b' ')[1].decode()
        except (OSError, IndexError):
            answer = 'none'
        sock.close()
        return answer, sent
    before = resident_kb(station.proc.pid)
    chunk = b'10000\r\n' + b'x' * 0x10000 + b'\r\n'
    answers = [status_of(b'POST /api/v1/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n'
                         b'Transfer-Encoding: chunked\r\n\r\n', chunk) for _ in range(4)]
    grown = resident_kb(station.proc.pid) - before
    check(all(a == '413' for a, _ in answers) and grown < 20000,
          'four 64 MB chunked bodies refused unread (%s, %d KB more)' % ([a for a, _ in answers], grown))
    many = b''.join(b'X-H%d: %s\r\n' % (i, b'y' * 100) for i in range(60))
    big = b''.join(b'X-H%d: %s\r\n' % (i, b'y' * 3000) for i in range(4))
    for name, extra in (('60 headers', many), ('12 KB of headers', big)):
        answer, _ = status_of(b'GET /api/v1/today HTTP/1.1\r\nHost: x\r\n' + extra + b'\r\n')
        check(answer == '431', '%s refused (%s)' % (name, answer))
    # Headers without end, and one header line without end: refused as they arrive, nothing kept.
    before = resident_kb(station.proc.pid)
    line = b'X-H: ' + b'y' * 8000 + b'\r\n'
    answers = [status_of(b'GET /api/v1/today HTTP/1.1\r\nHost: x\r\n', line) for _ in range(4)]
    answers += [status_of(b'GET /api/v1/today HTTP/1.1\r\nHost: x\r\nX-H: ', b'y' * 0x10000)]
    answers += [status_of(b'GET /' + b'a' * 9000, b'')]
    grown = resident_kb(station.proc.pid) - before
    check([a for a, _ in answers] == ['431'] * 5 + ['414'] and grown < 20000 and all(sent < 4 << 20 for _, sent in answers),
          'floods of headers refused as they arrive (%s, %d KB more, %s bytes taken)' % ([a for a, _ in answers], grown, [s for _, s in answers]))


def file_gone(shop, station, a):
    """The database file moved away under the running station (an operator's mistake): a scan is refused as not
    done, never answered 已录入; the file back in its place, scans go on."""
    db = shop.where[1]
    aside = db + '.aside'
    client = station.client()
    check(client.login(a, '2468')[0] == 200, 'a worker logs in before the file goes')
    t1, t2 = shop.fresh_tickets(a, 2)
    board = lambda: station.client().request('GET', '/api/v1/board?token=' + station.token)[1].get('alarm', '')
    os.rename(db, aside)
    try:
        status, data, _ = client.scan(t1)
        end = time.monotonic() + 5
        while '已被删除' not in board() and time.monotonic() < end:
            time.sleep(0.1)
        alarm = board()
    finally:
        os.rename(aside, db)
    check(status == 503 and '已被删除' in data.get('error', ''), 'a scan with the file gone is refused as not done (%s %s)'
          % (status, data))
    check('已被删除' in alarm and any('已被删除' in line for line in station.output),
          'the board and the log say the file went away (%s)' % alarm)
    end = time.monotonic() + 5
    while board() and time.monotonic() < end:
        time.sleep(0.1)
    check(board() == '', 'the file back, the board says nothing more')
    check(client.scan(t2)[0] == 201, 'the file back, the next scan is recorded')


def api_and_safety(shop, station, a, b, c, looker):
    ca, cb = station.client(), station.client()
    # Headers that forbid framing and sniffing, on pages and answers alike; plain HTTP only redirects.
    _, _, res = ca.request('GET', '/')
    check(res.getheader('X-Frame-Options') == 'DENY' and res.getheader('X-Content-Type-Options') == 'nosniff'
          and "frame-ancestors 'none'" in (res.getheader('Content-Security-Policy') or ''), 'security headers on the page')
    conn = http.client.HTTPConnection('127.0.0.1', station.plain_port, timeout=10)
    conn.request('GET', '/board?x=1', headers={'Host': 'workshop.local:%d' % station.plain_port})
    res = conn.getresponse()
    check(res.status == 301 and res.getheader('Location') == 'https://workshop.local:%d/board?x=1' % station.port,
          'plain HTTP redirected to HTTPS, path and query kept (%s %s)' % (res.status, res.getheader('Location')))
    conn.close()
    conn = http.client.HTTPConnection('127.0.0.1', station.plain_port, timeout=10)
    conn.request('POST', '/api/v1/login', body=b'{"name":"x","pin":"1"}', headers={'Content-Type': 'application/json'})
    res = conn.getresponse()
    check(res.status == 301 and not res.read(), 'nothing but a redirect over plain HTTP')
    conn.close()

    unbounded_requests(station)
    # TLS 1.2 offers forward-secret AEAD suites only: a client that speaks CBC with SHA-1 alone gets none.
    old = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    old.check_hostname, old.verify_mode = False, ssl.CERT_NONE
    old.maximum_version = ssl.TLSVersion.TLSv1_2
    old.set_ciphers('ECDHE-ECDSA-AES128-SHA:ECDHE-RSA-AES128-SHA:AES128-SHA')
    try:
        old.wrap_socket(socket.create_connection(('127.0.0.1', station.port), timeout=10)).close()
        refused = False
    except ssl.SSLError:
        refused = True
    check(refused, 'no CBC-SHA1 suite is offered over TLS 1.2')

    # Wrong PINs lock; the office sees and unlocks.
    texts = [cb.login(b, '0000')[1].get('error') for _ in range(5)]
    check(texts[:4] == ['姓名或PIN码不对。'] * 4 and '锁定' in texts[4], 'five wrong PINs lock (%s)' % texts[4])
    status, data, _ = cb.login(b, '2468')
    check(status == 401 and '锁定' in data.get('error', ''), 'the right PIN of a locked worker is refused')
    listing = shop.run_cli('station', 'list', '--csv', '/dev/stdout').stdout
    row = next(r for r in csv.reader(listing.splitlines()) if len(r) > 5 and r[2] == b)
    check(row[5] == 'y', 'the office sees the locked worker (%s)' % row)
    shop.run_cli('station', 'unlock', b)
    check(cb.login(b, '2468')[0] == 200, 'unlocked, the worker logs in')

    status, data, _ = ca.login(a, '2468')
    check(status == 200 and data['worker']['mayRecord'], 'login of a worker who records')
    cookie = ca.request('GET', '/api/v1/me')[2]
    setcookie = ca.login(a, '2468')[2].getheader('Set-Cookie') or ''
    check(all(x in setcookie for x in ('HttpOnly', 'Secure', 'SameSite=Strict')), 'session cookie HttpOnly, Secure, SameSite')
    del cookie

    t1, t2 = shop.fresh_tickets(a, 2)
    before = shop.scans_of(a)
    csrf = ca.csrf
    ca.csrf = ''
    s1 = ca.scan(t1)[0]
    ca.csrf = 'x' * len(csrf)
    s2 = ca.scan(t1)[0]
    ca.csrf = csrf
    check(s1 == 403 and s2 == 403 and shop.scans_of(a) == before, 'a write without the CSRF token is refused, nothing written')
    # Oversized, malformed and foreign requests are refused without harm.
    bad = [
        ca.request('POST', '/api/v1/scans', raw=b'{"ticket":"' + b'1' * 100000 + b'"}', headers={'Content-Type': 'application/json'})[0],
        ca.request('POST', '/api/v1/scans', raw=b'{"ticket":', headers={'Content-Type': 'application/json'})[0],
        ca.request('POST', '/api/v1/scans', raw=b'ticket=' + t1.encode(), headers={'Content-Type': 'application/x-www-form-urlencoded'})[0],
        ca.request('POST', '/api/v1/scans', {'ticket': int(t1)})[0],
        ca.request('POST', '/api/v1/scans', {'ticket': t1 + '\u0000'})[0],
        ca.request('GET', '/api/v1/today', headers={'X-Big': 'x' * 20000})[0],
        ca.request('GET', '/api/v1/records/2026-13-45/' + t1)[0],
        ca.request('GET', '/../../etc/passwd')[0],
    ]
    check(bad[0] == 413 and all(400 <= s < 500 for s in bad) and shop.scans_of(a) == before,
          'oversized and malformed requests refused, nothing written (%s)' % bad)
    status, data, _ = ca.request('POST', '/api/v1/scans', raw=('{"ticket":"%s","ticket":"%s"}' % (t1, t1)).encode(),
                                 headers={'Content-Type': 'application/json'})
    check(status == 422 and '两次' in data.get('error', '') and shop.scans_of(a) == before,
          'a body naming a field twice is refused (%s %s)' % (status, data))
    said = ca.request('POST', '/api/v1/scans', {'ticket': int(t1)})[1].get('error')
    check(said == '“ticket”应是文字。', 'a ticket sent as a number is told to be text (%s)' % said)
    status, data, _ = ca.scan(t1)
    check(status == 201 and shop.scans_of(a) == before + 1, 'a scan recorded (%s)' % data)
    check(ca.request('GET', '/api/v1/records/%s/%s' % (TODAY, t1))[0] == 200, 'the worker reads his record by its id')
    listed = ca.request('GET', '/api/v1/today')[1]
    names = [c['name'] for c in listed['scans']['columns']]
    whos = [r[names.index('enteredBy')] for r in listed['scans']['rows'] if t1 in r]
    check(whos and all(str(w).startswith(a + '@') for w in whos), "today's list says who entered the scan: himself at the station (%s)" % whos)
    check(cb.request('GET', '/api/v1/records/%s/%s' % (TODAY, t1))[0] == 404, "another worker's record is not there for him")
    check(station.client().request('GET', '/api/v1/today')[0] == 401, 'no session, no records')
    # The same ticket claimed by a second worker is recorded for him too, and 异常工票 lists it.
    check(cb.scan(t1)[0] == 201, 'a second worker claims the same ticket')
    step, bundle = int(t1[:3]), int(t1[3:])
    claims = [r for r in shop.report('exceptions', '--from', TODAY, '--to', TODAY)[1:]
              if r[0] == '一票多记' and r[2] == str(bundle) and r[3].startswith(str(step) + ' ')]
    check(len(claims) == 1 and a in claims[0][4] and b in claims[0][4], '异常工票 lists the ticket claimed twice (%s)' % claims)
    cc = station.client()
    check(cc.login(looker, '2468')[1]['worker']['mayRecord'] is False, 'a worker of a department that only looks')
    status, data, _ = cc.scan(t2)
    check(status == 422 and '只能查看' in data.get('error', '') and shop.scans_of(looker) == 0,
          'his scan is refused with the reason (%s)' % data.get('error'))
    # Logging out ends the session on the station, not only in the browser.
    old_cookie = cc.cookie
    status, _, res = cc.request('POST', '/api/v1/logout', {})
    check(status == 200 and 'Max-Age=0' in (res.getheader('Set-Cookie') or ''), 'logout clears the cookie')
    cc.cookie = old_cookie
    check(cc.request('GET', '/api/v1/me')[0] == 401, 'the old session is gone after logout')
    # Requests beyond the rate of one address wait.
    statuses = [station.client().request('GET', '/api/v1/me')[0] for _ in range(150)]
    check(429 in statuses, 'requests over the rate limit get 429')
    # Forty wrong PINs sent at once from one address: each is counted before its check, so at most twenty
    # reach it and the rest wait; then even a right PIN from there waits, while other addresses log in.
    results = [None] * 40
    def attempt(i):
        results[i] = Client(station, '127.0.0.2').login('无此人%d' % i, '0000')[0]
    threads = [threading.Thread(target=attempt, args=(i,)) for i in range(40)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    checked = results.count(401)
    check(results.count(401) + results.count(429) == 40,
          'of 40 parallel wrong PINs each is checked or told to wait (%d checked, %d refused)' % (checked, results.count(429)))
    # Then one after another until the address is made to wait: twenty checked in all.
    while checked <= 20 and Client(station, '127.0.0.2').login('无此人', '0000')[0] == 401:
        checked += 1
    check(checked == 20, 'at most 20 wrong PINs of one address are checked (%d)' % checked)
    check(Client(station, '127.0.0.2').login(a, '2468')[0] == 429, 'the address waits, even with the right PIN')
    time.sleep(4)  # the address's allowance fills up again
    check(station.client().login(a, '2468')[0] == 200, 'another address still logs in')


def browser(shop, station, a, b, planted):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By

    options = webdriver.ChromeOptions()
    options.binary_location = '/usr/bin/chromium'
    for arg in ('--headless=new', '--no-sandbox', '--disable-dev-shm-usage', '--window-size=412,915'):
        options.add_argument(arg)
    # The station's self-made certificate, as a workshop's phones accept it once.
    options.set_capability('acceptInsecureCerts', True)
    driver = webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)
    base = 'https://127.0.0.1:%d' % station.port
    try:
        driver.get(base + '/')
        wait = lambda cond, secs=15: _wait(driver, cond, secs)
        wait(lambda: driver.find_element(By.ID, 'name').is_displayed())
        driver.find_element(By.ID, 'name').send_keys(a)
        driver.find_element(By.ID, 'pin').send_keys('2468\n')
        wait(lambda: driver.find_element(By.ID, 'ticket').is_displayed())
        check(a in driver.find_element(By.ID, 'who').text, 'the worker logged in on the page')

        fresh = shop.fresh_tickets(a, 16)
        recorded = shop.sql("SELECT s.PorderID, s.bindID FROM datScan s JOIN objStaff st ON st.StaffID = s.staffID "
                            "WHERE st.StaffCode = '%s' AND s.dateD = '%s' LIMIT 1" % (a, TODAY))
        twice = '%03d%07d' % (int(recorded[0][0]), int(recorded[0][1]))
        typed = fresh[:8] + [twice, '9990000001'] + fresh[8:] + [fresh[0], '12345']
        field = driver.find_element(By.ID, 'ticket')
        for t in typed:  # as a reader types: the digits, then Enter, with no pause
            field.send_keys(t + '\n')
        wait(lambda: len(driver.find_elements(By.CSS_SELECTOR, '#scan-log li')) == len(typed), 30)
        log = [li.text for li in driver.find_elements(By.CSS_SELECTOR, '#scan-log li')][::-1]
        expect = []
        for t in typed:
            if t in fresh and t not in [x for x, _ in expect]:
                expect.append((t, '已录入'))
            elif t == twice or (t in fresh):
                expect.append((t, '不能重复录入'))
            else:
                expect.append((t, '无此工票'))
        good = all(t in line and word in line for (t, word), line in zip(expect, log)) if len(log) == len(expect) else False
        check(good, '20 typed tickets each shown as recorded or refused with the reason')
        if not good:
            print('\n'.join(log))
        wait(lambda: driver.find_element(By.ID, 'result').text != '' and not driver.execute_script('return document.querySelector("#today-qty").textContent === "0"'))
        time.sleep(0.5)
        scans = shop.report('scanlist', '--staff', a, '--date', TODAY)
        hand = shop.report('handlist', '--staff', a, '--date', TODAY)
        col = lambda table, name: table[0].index(name)
        desk_qty = int(scans[-1][col(scans, '数量')] or 0) + int(hand[-1][col(hand, '数量')] or 0)
        desk_money = float(scans[-1][col(scans, '金额')] or 0) + float(hand[-1][col(hand, '金额')] or 0)
        page_qty = int(driver.find_element(By.ID, 'today-qty').text)
        page_money = float(driver.find_element(By.ID, 'today-amount').text)
        rows = driver.find_elements(By.CSS_SELECTOR, '#today-scans tbody tr')
        # The list shows each ticket as scanned (ten digits), and the totals row sums pieces and amount only.
        first = driver.find_elements(By.CSS_SELECTOR, '#today-scans tbody tr:first-child td')
        total = [td.text for td in driver.find_elements(By.CSS_SELECTOR, '#today-scans tbody tr.total td')]
        check(len(first) > 3 and re.fullmatch(r'\d{10}', first[3].text) and total[1] == '' and total[3] == '',
              "today's list shows ten-digit tickets and no sums of step or ticket numbers (%s / %s)"
              % ([td.text for td in first], total))
        check(page_qty == desk_qty and abs(page_money - desk_money) < 0.005 and len(rows) == len(scans) - 1,
              "today's list and totals equal the desk's (%d/%.2f, %d rows)" % (page_qty, page_money, len(rows)))
        month = shop.report('monthday', '--staff', a, '--year', TODAY[:4], '--month', str(int(TODAY[5:7])))
        check(abs(float(driver.find_element(By.ID, 'month-amount').text) - float(month[-1][col(month, '金额')])) < 0.005,
              "the month's piece pay equals the month detail's")

        # The board shows a scan within a second.
        driver.switch_to.new_window('window')
        driver.set_window_size(1920, 1080)
        driver.get(station.board)
        wait(lambda: driver.find_element(By.ID, 'state').text == '已连接')
        wait(lambda: driver.find_element(By.ID, 'today-qty').text != '0')
        phone = station.client()
        phone.login(b, '2468')
        delays = []
        for t in shop.fresh_tickets(b, 3):
            shown = driver.find_element(By.ID, 'today-qty').text
            start = time.monotonic()
            status = phone.scan(t)[0]
            while driver.find_element(By.ID, 'today-qty').text == shown and time.monotonic() - start < 5:
                time.sleep(0.02)
            delays.append(time.monotonic() - start)
            check(status == 201, 'the board test scan recorded')
        check(max(delays) < 1.0, 'the board shows a new scan within 1 s (%s)' % ', '.join('%.2f' % d for d in delays))
        driver.save_screenshot(os.path.join(shop.work, 'board.png'))
        bad_board = station.client().request('GET', '/board?token=wrong')[0]
        check(bad_board == 403, 'the board needs its token')
        board_on_tv(shop, station, driver, *planted)
        driver.close()
        driver.switch_to.window(driver.window_handles[0])
        restart_mid_burst(shop, station, driver, a)
    finally:
        driver.quit()


def restart_mid_burst(shop, station, driver, a):
    """The station restarts under a logged-in phone: its session holds and a reader's burst is recorded. When
    the session is gone all the same (its state lost), the burst waits on the phone, shown as 未发送, through
    a reload; none of it reaches the login fields, and all of it is recorded once the worker logs in again."""
    from selenium.webdriver.common.by import By
    wait = lambda cond, secs=15: _wait(driver, cond, secs)
    logged = lambda: len(driver.find_elements(By.CSS_SELECTOR, '#scan-log li'))

    def burst(tickets):
        # As a reader types into whatever has the focus: digits and Enter, no pause between tickets.
        from selenium.webdriver.common.action_chains import ActionChains
        chain = ActionChains(driver)
        for t in tickets:
            chain.send_keys(t + '\n')
        chain.perform()

    station.restart()
    first = shop.fresh_tickets(a, 5)
    before, shown = shop.scans_of(a), logged()
    burst(first)
    wait(lambda: logged() == shown + 5, 30)
    check(shop.scans_of(a) == before + 5 and driver.find_element(By.ID, 'ticket').is_displayed(),
          'after a restart the phone is still logged in and its burst of 5 is recorded')

    station.restart(lambda: os.remove(os.path.join(station.state, 'sessions.json')))
    second = shop.fresh_tickets(a, 5)
    before, shown = shop.scans_of(a), logged()
    burst(second)
    wait(lambda: driver.find_element(By.ID, 'name').is_displayed() and len(driver.find_elements(By.CSS_SELECTOR, '#pending-list li')) == 5)
    time.sleep(0.3)
    driver.save_screenshot(os.path.join(shop.work, 'pending.png'))
    unsent = lambda: [li.text for li in driver.find_elements(By.CSS_SELECTOR, '#pending-list li')]
    pending = unsent()
    fields = [driver.find_element(By.ID, f).get_attribute('value') for f in ('name', 'pin')]
    check(pending == ['%s（%s的）' % (t, a) for t in second] and fields in (['', ''], [a, '']) and shop.scans_of(a) == before,
          'a burst after the session ended waits as 未发送 and nothing reaches the login fields (%s, fields %s)' % (pending, fields))
    driver.refresh()
    wait(lambda: driver.find_element(By.ID, 'name').is_displayed())
    check(unsent() == pending,
          'the unsent tickets are still there after a reload')
    driver.find_element(By.ID, 'name').send_keys(a)
    driver.find_element(By.ID, 'pin').send_keys('2468\n')
    wait(lambda: driver.find_element(By.ID, 'pending-view').get_attribute('hidden') is not None, 30)
    wait(lambda: shop.scans_of(a) == before + 5)
    log = [li.text for li in driver.find_elements(By.CSS_SELECTOR, '#scan-log li')][:5][::-1]
    check(all(t in line and '已录入' in line for t, line in zip(second, log)) and len(log) == 5,
          'after logging in again all 5 are recorded and each answer shown (%s)' % log)


def _wait(driver, cond, secs):
    end = time.monotonic() + secs
    while True:
        try:
            if cond():
                return
        except Exception:
            pass
        if time.monotonic() > end:
            raise TimeoutError('the page did not get there')
        time.sleep(0.05)


def beside_the_desks(shop, station, a, d, e):
    """The station and two desk clerks record at once: every success is stored once, the totals agree."""
    phone = station.client()
    phone.login(a, '2468')
    tickets = shop.fresh_tickets(a, 30)
    before = {n: shop.scans_of(n) for n in (a, d, e)}
    told = []
    clerks = [subprocess.Popen([shop.args.driver] + shop.where + ['scans', n, TODAY, '30'], env=shop.env,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True) for n in (d, e)]
    for t in tickets:
        told.append(phone.scan(t)[0])
    results = [c.wait(timeout=300) for c in clerks]
    check(results == [0, 0], 'both desk clerks recorded their 30 scans (%s)' % results)
    check(told.count(201) == 30, 'the station recorded its 30 (%s)' % sorted(set(told)))
    after = {n: shop.scans_of(n) for n in (a, d, e)}
    check(after == {a: before[a] + 30, d: before[d] + 30, e: before[e] + 30}, 'nothing lost or doubled: %s -> %s' % (before, after))
    r = subprocess.run([shop.args.driver] + shop.where + ['check'], env=shop.env, capture_output=True, text=True)
    check(r.returncode == 0, "the steps' totals and the bundles to look at equal the records " + r.stderr.strip())


def server_cut(shop, station, a):
    """The server drops the station's connections: a scan then says it was not recorded or is recorded, never
    both, the next one goes through, and the board follows again."""
    phone = station.client()
    phone.login(a, '2468')
    t1, t2, t3 = shop.fresh_tickets(a, 3)
    shop.sql("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE datname = 'qvsc' AND pid <> pg_backend_pid()")
    before = shop.scans_of(a)
    status, data, _ = phone.scan(t1)
    stored = shop.scans_of(a) - before
    check((status == 201 and stored == 1) or (status == 503 and stored == 0 and 'outcome' not in data),
          'a scan as the connection is lost: told as it is (%s %s, %d stored)' % (status, data.get('error', ''), stored))
    check(phone.scan(t2)[0] == 201, 'the next scan goes through on a new connection')
    board = station.client()
    seen = board.request('GET', '/api/v1/board?token=' + station.token)[1].get('todayQty')
    phone.scan(t3)
    end = time.monotonic() + 3
    while time.monotonic() < end and board.request('GET', '/api/v1/board?token=' + station.token)[1].get('todayQty') == seen:
        time.sleep(0.05)
    check(board.request('GET', '/api/v1/board?token=' + station.token)[1].get('todayQty') != seen, 'the board follows again')


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--engine', choices=('sqlite', 'postgres'), required=True)
    ap.add_argument('--cli', required=True)
    ap.add_argument('--station', required=True)
    ap.add_argument('--driver', required=True)
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix='qorvel-station-')
    os.chmod(work, 0o755)
    shop = station = None
    try:
        shop = Shop(args, work)
        a, b, c, looker, d, e = pick_workers(shop)
        for name in (a, b, c, looker, d, e):
            shop.pin(name, '2468')
        planted = plant_orders(shop)
        station = Station(shop)
        api_and_safety(shop, station, a, b, c, looker)
        browser(shop, station, a, b, planted)
        beside_the_desks(shop, station, a, d, e)
        if args.engine == 'postgres':
            server_cut(shop, station, a)
        else:
            file_gone(shop, station, a)
        # A second station on the same port is refused with the reason.
        second = subprocess.run([args.station, '--ini', shop.ini, '--listen', '127.0.0.1:%d' % station.port, '--redirect', 'off',
                                 '--state', station.state], env=shop.env, capture_output=True, text=True, timeout=60)
        check(second.returncode == 1 and '端口已被占用' in second.stderr, 'a second station on the same port is refused (%s)' % second.stderr.strip())
        check(station.stop() == 0, 'the station stops cleanly on SIGTERM')
        station = None
    finally:
        if station:
            station.stop()
        if shop:
            shop.close()
        if not failures and not os.environ.get('QORVEL_KEEP'):
            shutil.rmtree(work, ignore_errors=True)
        else:
            print('kept for a look: ' + work)
    print('%s: %d failed' % (args.engine, len(failures)))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
