'use strict';
// The worker's page: log in with name and PIN, record tickets as a reader or the camera gives them, and see
// the day's records and the month's piece pay. Every answer of the station is shown; nothing is dropped.
(function () {
  const $ = (id) => document.getElementById(id);
  let csrf = '';
  let worker = null;
  let busy = false;

  async function call(method, path, body) {
    const headers = { 'Accept': 'application/json' };
    if (body !== undefined) headers['Content-Type'] = 'application/json';
    if (method !== 'GET') headers['X-CSRF-Token'] = csrf;
    let res;
    try {
      res = await fetch(path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body), credentials: 'same-origin' });
    } catch (e) {
      return { status: 0, data: { error: '连不上工位服务，请检查网络。' } };
    }
    let data = {};
    try { data = await res.json(); } catch (e) { data = { error: '工位服务的回答不对。' }; }
    return { status: res.status, data };
  }

  function show(view) {
    $('login-view').hidden = view !== 'login';
    $('work-view').hidden = view !== 'work';
    if (view === 'login') $('name').focus();
  }

  function fillTable(table, t) {
    table.textContent = '';
    if (!t || !t.rows || t.rows.length === 0) return;
    const numeric = t.columns.map((c) => /^(PorderID|bindID|Qty|qty|money)$/.test(c.name));
    const head = table.createTHead().insertRow();
    t.columns.forEach((c, i) => { const th = document.createElement('th'); th.textContent = c.caption; if (numeric[i]) th.className = 'num'; head.appendChild(th); });
    const body = table.createTBody();
    const add = (cells, cls) => {
      const tr = body.insertRow();
      if (cls) tr.className = cls;
      cells.forEach((v, i) => { const td = tr.insertCell(); td.textContent = v; if (numeric[i]) td.className = 'num'; });
    };
    t.rows.forEach((r) => add(r));
    if (t.totals) add(t.totals, 'total');
  }

  async function refresh() {
    const today = await call('GET', '/api/v1/today');
    if (today.status === 401) return loggedOut(today.data.error);
    if (today.status === 200) {
      $('today-day').textContent = today.data.day;
      $('today-qty').textContent = today.data.qty;
      $('today-amount').textContent = today.data.amount;
      fillTable($('today-scans'), today.data.scans);
      fillTable($('today-hand'), today.data.hand);
      $('today-hand-title').hidden = !(today.data.hand && today.data.hand.rows && today.data.hand.rows.length);
    }
    const month = await call('GET', '/api/v1/month');
    if (month.status === 200) {
      $('month-name').textContent = month.data.year + '年' + month.data.month + '月';
      $('month-qty').textContent = month.data.qty;
      $('month-amount').textContent = month.data.amount;
    }
  }

  // Tickets not yet answered: kept on the phone (local storage) across a session's end, a restart of the
  // station and a reload of the page, shown as 未发送, and sent in the order they were read once the worker
  // is logged in. Each carries whose it is: another worker logging in on the same phone never sends them.
  const PENDING = 'qvs-pending', OWNER = 'qvs-worker';
  let pending = [];
  try { pending = JSON.parse(localStorage.getItem(PENDING) || '[]').filter((p) => p && typeof p.ticket === 'string'); } catch (e) { pending = []; }
  let retryTimer = null;

  function savePending() {
    try { localStorage.setItem(PENDING, JSON.stringify(pending)); } catch (e) { /* shown below all the same */ }
    showPending();
  }

  function showPending() {
    $('pending-view').hidden = pending.length === 0;
    $('pending-count').textContent = pending.length;
    const list = $('pending-list');
    list.textContent = '';
    pending.forEach((p) => {
      const li = document.createElement('li');
      li.textContent = p.ticket + (p.owner && (!worker || worker.name !== p.owner) ? '（' + p.owner + '的）' : '');
      list.appendChild(li);
    });
    $('login-pending').textContent = pending.length ? '有' + pending.length + '张工票未发送，登录后自动发送。' : '';
  }

  function loggedIn(data) {
    csrf = data.csrf;
    worker = data.worker;
    try { localStorage.setItem(OWNER, worker.name); } catch (e) { /* the tickets typed before a login then wait for anyone's */ }
    // Tickets read while nobody was logged in on this phone are his: he is the one holding it.
    pending.forEach((p) => { if (!p.owner) p.owner = worker.name; });
    savePending();
    $('who').textContent = worker.name + '（' + worker.dept + (worker.group ? ' ' + worker.group + '组' : '') + '）';
    $('scan-section').hidden = !worker.mayRecord;
    $('look-only').hidden = worker.mayRecord;
    $('camera').hidden = !('BarcodeDetector' in window);
    show('work');
    if (worker.mayRecord) $('ticket').focus();
    refresh();
    drain();
  }

  function loggedOut(message) {
    csrf = ''; worker = null;
    stopCamera();
    // A reader halfway through a ticket as the session ends: its first digits are in the ticket field, the
    // rest will come to the login form. They are held together, as one ticket.
    const partial = $('ticket').value.trim();
    $('ticket').value = '';
    if (/^[0-9]+$/.test(partial)) {
      held = partial; heldTarget = $('name'); heldFromTicket = true;
      clearTimeout(heldTimer);
      heldTimer = setTimeout(takeHeld, 100);
    }
    $('login-message').textContent = message || '';
    show('login');
    showPending();
  }

  function log(text, ok) {
    const li = document.createElement('li');
    li.textContent = text;
    li.className = ok ? 'ok' : 'bad';
    $('scan-log').prepend(li);
    while ($('scan-log').children.length > 50) $('scan-log').lastChild.remove();
    $('result').textContent = text;
    $('result').className = ok ? 'ok' : 'bad';
  }

  // Scans are sent one after another in the order they were read; a ticket leaves the queue only with its
  // answer. Not logged in (the session ended, the station restarted without it): the ticket stays and the
  // login form shows. Not reached, or the station busy: it stays and is sent again a little later.
  async function drain() {
    if (busy || !worker) return;
    busy = true;
    let sent = 0;
    for (;;) {
      const next = pending.find((p) => p.owner === worker.name);
      if (!next) break;
      const r = await call('POST', '/api/v1/scans', { ticket: next.ticket });
      if (r.status === 401 || r.status === 403) {
        busy = false;
        return loggedOut(r.data.error || '请先登录。');
      }
      const retry = r.status === 0 || r.status === 429 || (r.status === 503 && r.data.outcome !== 'unknown');
      if (retry) {
        $('result').textContent = next.ticket + '：' + (r.data.error || '工位服务暂时不能录入') + '（未发送，稍后自动重发）';
        $('result').className = 'bad';
        clearTimeout(retryTimer);
        retryTimer = setTimeout(drain, 3000);
        break;
      }
      pending.splice(pending.indexOf(next), 1);
      savePending();
      sent++;
      if (r.status === 201) log(r.data.message, true);
      else log(next.ticket + '：' + (r.data.error || '没有记录（' + r.status + '）'), false);
    }
    busy = false;
    if (sent) await refresh();
  }

  function submitTicket(text) {
    const ticket = text.trim();
    if (!ticket) return;
    let owner = worker ? worker.name : '';
    if (!owner) { try { owner = localStorage.getItem(OWNER) || ''; } catch (e) { owner = ''; } }
    pending.push({ ticket, owner });
    savePending();
    drain();
  }

  // While the login form shows, a reader's burst must not land in the name or PIN field: digits are held a
  // moment; ten or more of them are a ticket (no PIN is that long) and go to the queue, with the Enter that
  // ends them; fewer go into the field they were typed in, as typed.
  let held = '', heldTarget = null, heldTimer = null, heldFromTicket = false;
  function takeHeld() {
    clearTimeout(heldTimer);
    const text = held, target = heldTarget, fromTicket = heldFromTicket;
    held = ''; heldTarget = null; heldFromTicket = false;
    if (text.length >= 10) return submitTicket(text);
    // Digits begun in the ticket field that came to nothing are no name and no PIN.
    if (!text || fromTicket || !target || typeof target.setRangeText !== 'function') return;
    const room = target.maxLength > 0 ? Math.max(0, target.maxLength - target.value.length + (target.selectionEnd - target.selectionStart)) : text.length;
    target.setRangeText(text.slice(0, room), target.selectionStart, target.selectionEnd, 'end');
    target.dispatchEvent(new Event('input', { bubbles: true }));
  }
  document.addEventListener('keydown', (ev) => {
    if ($('login-view').hidden || ev.ctrlKey || ev.altKey || ev.metaKey || ev.isComposing) return;
    if (/^[0-9]$/.test(ev.key)) {
      ev.preventDefault();
      if (heldTarget && heldTarget !== ev.target) takeHeld();
      held += ev.key;
      heldTarget = ev.target;
      clearTimeout(heldTimer);
      heldTimer = setTimeout(takeHeld, 100);
    } else if (ev.key === 'Enter' && held.length >= 10) {
      ev.preventDefault();
      takeHeld();
    } else if (held) {
      takeHeld(); // any other key: what was held goes first, where it was typed
    }
  }, true);

  let stream = null, detector = null, lastCode = '', lastAt = 0;
  function stopCamera() {
    if (stream) stream.getTracks().forEach((t) => t.stop());
    stream = null;
    $('video').hidden = true;
  }
  async function startCamera() {
    if (stream) return stopCamera();
    try {
      detector = detector || new BarcodeDetector({ formats: ['code_128'] });
      stream = await navigator.mediaDevices.getUserMedia({ video: { facingMode: 'environment' } });
    } catch (e) {
      log('无法打开相机：' + e.message, false);
      return;
    }
    const video = $('video');
    video.srcObject = stream;
    video.hidden = false;
    await video.play();
    const look = async () => {
      if (!stream) return;
      try {
        for (const code of await detector.detect(video)) {
          const now = Date.now();
          if (code.rawValue === lastCode && now - lastAt < 3000) continue;
          lastCode = code.rawValue; lastAt = now;
          submitTicket(code.rawValue);
        }
      } catch (e) { /* the next frame */ }
      setTimeout(look, 250);
    };
    look();
  }

  document.addEventListener('DOMContentLoaded', async () => {
    $('login-form').addEventListener('submit', async (ev) => {
      ev.preventDefault();
      $('login-button').disabled = true;
      const body = { name: $('name').value, pin: $('pin').value };
      $('pin').value = '';
      let r = await call('POST', '/api/v1/login', body);
      // A shift logging in together: the station asks some to come back in a few seconds; the page does so
      // by itself, saying so, rather than have the worker type his PIN again.
      for (let tries = 0; r.status === 503 && tries < 10; tries++) {
        $('login-message').textContent = (r.data.error || '工位服务正忙。') + '正在自动重试…';
        await new Promise((done) => setTimeout(done, 2000 + Math.random() * 2000));
        r = await call('POST', '/api/v1/login', body);
      }
      $('login-button').disabled = false;
      if (r.status === 200) { $('login-message').textContent = ''; loggedIn(r.data); }
      else $('login-message').textContent = r.data.error || '登录失败。';
    });
    $('scan-form').addEventListener('submit', (ev) => {
      ev.preventDefault();
      const text = $('ticket').value;
      $('ticket').value = '';
      submitTicket(text);
      $('ticket').focus();
    });
    $('camera').addEventListener('click', startCamera);
    $('pending-clear').addEventListener('click', () => {
      if (!confirm('清除' + pending.length + '张未发送的工票？清除后不会再发送。')) return;
      pending = [];
      savePending();
    });
    window.addEventListener('online', drain);
    showPending();
    $('logout').addEventListener('click', async () => { await call('POST', '/api/v1/logout', {}); loggedOut(''); });
    const me = await call('GET', '/api/v1/me');
    if (me.status === 200) loggedIn(me.data); else show('login');
  });
})();
