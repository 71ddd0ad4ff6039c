'use strict';
// The worker's page: log in with name and PIN, record tickets as a reader or the camera gives them, and see
// the day's records and the month's piece pay. Every answer of the station is shown; nothing is dropped.
(function () {
  const $ = (id) => document.getElementById(id);
  let csrf = '';
  let worker = null;
  const queue = [];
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

  function loggedIn(data) {
    csrf = data.csrf;
    worker = data.worker;
    $('who').textContent = worker.name + '（' + worker.dept + (worker.group ? ' ' + worker.group + '组' : '') + '）';
    $('scan-section').hidden = !worker.mayRecord;
    $('look-only').hidden = worker.mayRecord;
    $('camera').hidden = !('BarcodeDetector' in window);
    show('work');
    if (worker.mayRecord) $('ticket').focus();
    refresh();
  }

  function loggedOut(message) {
    csrf = ''; worker = null;
    stopCamera();
    $('login-message').textContent = message || '';
    show('login');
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

  // Scans are sent one after another in the order they were read.
  async function drain() {
    if (busy) return;
    busy = true;
    while (queue.length) {
      const ticket = queue.shift();
      const r = await call('POST', '/api/v1/scans', { ticket });
      if (r.status === 201) log(r.data.message, true);
      else if (r.status === 401) { log(ticket + '：' + r.data.error, false); queue.length = 0; busy = false; return loggedOut(r.data.error); }
      else log(ticket + '：' + (r.data.error || '没有记录（' + r.status + '）'), false);
      if (queue.length === 0) await refresh();
    }
    busy = false;
  }

  function submitTicket(text) {
    const ticket = text.trim();
    if (!ticket) return;
    queue.push(ticket);
    drain();
  }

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
      const r = await call('POST', '/api/v1/login', { name: $('name').value, pin: $('pin').value });
      $('login-button').disabled = false;
      $('pin').value = '';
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
    $('logout').addEventListener('click', async () => { await call('POST', '/api/v1/logout', {}); loggedOut(''); });
    const me = await call('GET', '/api/v1/me');
    if (me.status === 200) loggedIn(me.data); else show('login');
  });
})();
