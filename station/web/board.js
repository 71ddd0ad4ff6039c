'use strict';
// The workshop board: the figures as the station sends them, redrawn at each change; no keyboard needed.
(function () {
  const $ = (id) => document.getElementById(id);
  const token = new URLSearchParams(location.search).get('token') || '';

  function cell(tr, text, numeric) {
    const td = tr.insertCell();
    td.textContent = text === null || text === undefined ? '' : text;
    if (numeric) td.className = 'num';
    return td;
  }

  function render(b) {
    $('alarm').textContent = b.alarm || '';
    $('alarm').hidden = !b.alarm;
    $('day').textContent = b.day;
    $('at').textContent = '更新于 ' + (b.at || '').replace('T', ' ');
    $('today-qty').textContent = b.todayQty;
    $('today-amount').textContent = b.todayAmount;
    $('pace-label').textContent = b.pace.minutes >= 60 ? '近一小时' : '近' + Math.max(b.pace.minutes, 1) + '分钟';
    $('pace-qty').textContent = b.pace.qty;

    const groups = $('groups');
    groups.textContent = '';
    const gh = groups.createTHead().insertRow();
    ['部门', '班组', '数量', '金额'].forEach((t, i) => { const th = document.createElement('th'); th.textContent = t; if (i >= 1) th.className = 'num'; gh.appendChild(th); });
    const gb = groups.createTBody();
    b.groups.forEach((g) => { const tr = gb.insertRow(); cell(tr, g.dept); cell(tr, g.group, true); cell(tr, g.qty, true); cell(tr, g.amount, true); });

    const orders = $('orders');
    orders.textContent = '';
    b.orders.forEach((o) => {
      const div = document.createElement('div');
      div.className = 'order';
      const h = document.createElement('h3');
      h.textContent = o.order + (o.style ? '　' + o.style : '');
      div.appendChild(h);
      const t = document.createElement('table');
      const th = t.createTHead().insertRow();
      ['工序', '完成', '尚缺', '完成率', ''].forEach((x, i) => { const c = document.createElement('th'); c.textContent = x; if (i >= 1 && i <= 3) c.className = 'num'; th.appendChild(c); });
      const tb = t.createTBody();
      // [step, process, planned, done, missing, rate]
      o.steps.forEach(([step, process, planned, done, missing, rate]) => {
        const tr = tb.insertRow();
        cell(tr, step + ' ' + (process || ''));
        cell(tr, done === null ? 0 : done, true);
        cell(tr, missing, true);
        cell(tr, rate === null ? '' : rate + '%', true);
        const bar = document.createElement('div');
        bar.className = 'bar';
        const fill = document.createElement('span');
        fill.style.width = Math.max(0, Math.min(100, rate || 0)) + '%';
        bar.appendChild(fill);
        tr.insertCell().appendChild(bar);
      });
      div.appendChild(t);
      orders.appendChild(div);
    });
  }

  function connect() {
    const events = new EventSource('/api/v1/board/events?token=' + encodeURIComponent(token));
    events.onopen = () => { $('state').textContent = '已连接'; $('state').className = 'ok'; };
    events.onmessage = (e) => { try { render(JSON.parse(e.data)); } catch (err) { /* the next message */ } };
    events.onerror = () => { $('state').textContent = '连接中断，正在重连…'; $('state').className = 'bad'; };
  }
  document.addEventListener('DOMContentLoaded', connect);
})();
