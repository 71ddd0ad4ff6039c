'use strict';
// The workshop board on a TV: the figures as the station sends them, redrawn at each change, a screenful of
// orders at a time, the page turning by itself; no keyboard, no scroll bar. The station sends the orders at
// risk first. The link may carry page=15s (seconds a page shows) and dept=车缝一车间 (one or more
// departments: their groups, their pace and the orders they worked on lately).
(function () {
  const $ = (id) => document.getElementById(id);
  const params = new URLSearchParams(location.search);
  const token = params.get('token') || '';
  const defaultSeconds = 15, minSeconds = 2, maxSeconds = 600;

  // The page's seconds: a whole number, "s" or "秒" after it allowed; anything else keeps the default, said
  // on the board.
  const notices = [];
  let seconds = defaultSeconds;
  if (params.has('page')) {
    const m = /^\s*(\d{1,4})\s*(s|秒)?\s*$/i.exec(params.get('page'));
    const n = m ? Number(m[1]) : NaN;
    if (n >= minSeconds && n <= maxSeconds) seconds = n;
    else notices.push('翻页时间“' + params.get('page') + '”不对（应为' + minSeconds + '至' + maxSeconds + '秒，如 page=15s），按' + defaultSeconds + '秒翻页。');
  }
  // The departments asked for, several by repeating dept= or by commas.
  const asked = [];
  params.getAll('dept').forEach((v) => v.split(/[,，]/).forEach((d) => {
    d = d.trim();
    if (d && !asked.includes(d)) asked.push(d);
  }));

  let figures = null;
  let pageIndex = 0;

  function text(el, t) { el.textContent = t === null || t === undefined ? '' : t; return el; }
  function span(cls, t) { const s = document.createElement('span'); if (cls) s.className = cls; return text(s, t); }

  // The departments shown: those asked for that exist; none asked (or none that exist) shows them all.
  function chosen(b) {
    const known = asked.filter((d) => b.depts.includes(d));
    const unknown = asked.filter((d) => !b.depts.includes(d));
    const said = notices.slice();
    if (unknown.length)
      said.push('链接中的部门“' + unknown.join('、') + '”不存在' + (known.length ? '，只显示' + known.join('、') + '。' : '，显示全部部门。'));
    return { depts: known, said };
  }

  function orderRow(o) {
    const row = document.createElement('div');
    row.className = 'order' + (o.risk ? ' ' + o.risk : '');
    row.dataset.order = o.order;
    row.appendChild(span('code', o.order + (o.style ? '　' + o.style : '')));
    row.appendChild(span('date', o.delivery || '—'));
    const expected = span('expected', o.expectedText);
    if (o.riskText) expected.appendChild(span('risk-text', ' ' + o.riskText));
    row.appendChild(expected);
    const last = o.steps.length ? o.steps[o.steps.length - 1] : null;
    row.appendChild(span('num', last && last[5] !== null ? last[5] + '%' : ''));
    // The step furthest behind the one before it, and by how many pieces.
    let neck = '';
    const at = o.steps.findIndex((s) => s[0] === o.bottleneck);
    if (at > 0) neck = o.steps[at][0] + ' ' + (o.steps[at][1] || '') + ' 差' + (o.steps[at - 1][3] - o.steps[at][3]);
    row.appendChild(span('neck', neck));
    const strip = span('steps', '');
    o.steps.forEach(([step, process, planned, done, missing, rate]) => {
      const bar = span(step === o.bottleneck ? 'bar neck-bar' : 'bar', '');
      bar.title = step + ' ' + (process || '') + '：' + done + '/' + planned;
      const fill = span('', '');
      fill.style.height = Math.max(0, Math.min(100, rate || 0)) + '%';
      bar.appendChild(fill);
      strip.appendChild(bar);
    });
    row.appendChild(strip);
    return row;
  }

  // Everything but the orders, then as many orders as the screen holds below it.
  function render() {
    const b = figures;
    if (!b) return;
    const pick = chosen(b);
    const all = pick.depts.length === 0;
    $('alarm').textContent = b.alarm || '';
    $('alarm').hidden = !b.alarm;
    $('notice').textContent = pick.said.join(' ');
    $('notice').hidden = pick.said.length === 0;
    $('dept').textContent = all ? '' : pick.depts.join('、');
    $('day').textContent = b.day;
    $('at').textContent = '更新于 ' + (b.at || '').replace(/^.*T/, '');

    const groups = all ? b.groups : b.groups.filter((g) => pick.depts.includes(g.dept));
    let qty = b.todayQty, amount = b.todayAmount, pace = b.pace;
    if (!all) {
      qty = groups.reduce((n, g) => n + Number(g.qty || 0), 0);
      amount = groups.reduce((n, g) => n + Number(g.amount || 0), 0).toFixed(2);
      pace = { minutes: 0, qty: 0 };
      pick.depts.forEach((d) => {
        const p = (b.deptPace || {})[d] || { minutes: 0, qty: 0 };
        pace = { minutes: Math.max(pace.minutes, p.minutes), qty: pace.qty + p.qty };
      });
    }
    $('today-qty').textContent = qty;
    $('today-amount').textContent = amount;
    $('pace-label').textContent = pace.minutes >= 60 ? '近一小时' : '近' + Math.max(pace.minutes, 1) + '分钟';
    $('pace-qty').textContent = pace.qty;
    const g = $('groups');
    g.textContent = '';
    groups.forEach((x) => {
      const chip = span('group', '');
      chip.appendChild(span('', (x.dept || '无部门') + ' ' + (x.group === null ? '' : x.group + '组') + ' '));
      chip.appendChild(span('qty', x.qty));
      g.appendChild(chip);
    });

    const orders = all ? b.orders : b.orders.filter((o) => o.depts.some((d) => pick.depts.includes(d)));
    showPage(orders);
  }

  let shown = [];
  function showPage(orders) {
    shown = orders;
    const list = $('orders');
    list.textContent = '';
    $('no-orders').hidden = orders.length > 0;
    if (!orders.length) { $('page').textContent = ''; return; }
    // One row tells how tall each is; the rest of the screen tells how many fit.
    list.appendChild(orderRow(orders[0]));
    const rowHeight = list.firstChild.getBoundingClientRect().height;
    const room = list.getBoundingClientRect().height;
    const perPage = Math.max(1, Math.floor(room / Math.max(rowHeight, 1)));
    const pages = Math.ceil(orders.length / perPage);
    pageIndex = Math.min(pageIndex, pages - 1);
    list.textContent = '';
    orders.slice(pageIndex * perPage, (pageIndex + 1) * perPage).forEach((o) => list.appendChild(orderRow(o)));
    $('page').textContent = pages > 1 ? '第 ' + (pageIndex + 1) + '/' + pages + ' 页' : '';
    $('page').dataset.pages = pages;
  }

  function turn() {
    const pages = Number($('page').dataset.pages || 1);
    pageIndex = pages > 1 ? (pageIndex + 1) % pages : 0;
    showPage(shown);
  }

  function connect() {
    const events = new EventSource('/api/v1/board/events?token=' + encodeURIComponent(token));
    events.onopen = () => { $('state').textContent = '已连接'; $('state').className = 'ok'; };
    events.onmessage = (e) => {
      try { figures = JSON.parse(e.data); } catch (err) { return; /* the next message */ }
      render();
    };
    events.onerror = () => { $('state').textContent = '连接中断，正在重连…'; $('state').className = 'bad'; };
  }

  document.addEventListener('DOMContentLoaded', () => {
    if (notices.length) { $('notice').textContent = notices.join(' '); $('notice').hidden = false; }
    setInterval(turn, seconds * 1000);
    window.addEventListener('resize', render);
    connect();
  });
})();
