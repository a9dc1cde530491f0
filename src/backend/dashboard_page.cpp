#include <string>

#include "backend/dashboard.h"

namespace kivra::backend {

namespace {

// The dashboard: one page, its charts drawn as SVG by its own script, with no library and no
// other file (nothing to fetch but the JSON). Every text that comes from the data (scene,
// experiment and variant names, which devices report) goes in as text, never as markup.
constexpr const char* kPage = R"page(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>kivra: the designer's dashboard</title>
<style nonce="@NONCE@">
  body { font: 14px/1.4 system-ui, sans-serif; margin: 0; background: #f4f5f7; color: #1d2330; }
  header { background: #1d2330; color: #fff; padding: 12px 20px; display: flex; flex-wrap: wrap;
           align-items: center; gap: 16px; }
  header h1 { font-size: 18px; margin: 0; font-weight: 600; }
  header form { display: flex; gap: 8px; align-items: center; flex-wrap: wrap; }
  header input, header button { font: inherit; padding: 3px 6px; }
  #status { margin-left: auto; opacity: .8; }
  main { display: grid; grid-template-columns: repeat(auto-fill, minmax(min(420px, 100%), 1fr)); gap: 14px;
         padding: 14px; }
  figure { background: #fff; margin: 0; padding: 10px 12px 6px; border-radius: 6px;
           box-shadow: 0 1px 2px rgba(0,0,0,.12); }
  figure.wide { grid-column: 1 / -1; }
  figcaption { font-weight: 600; margin-bottom: 2px; }
  figure p.note { margin: 0 0 4px; color: #5b6475; font-size: 12px; }
  svg { width: 100%; height: auto; display: block; }
  svg text { font: 11px system-ui, sans-serif; fill: #444b59; }
  svg .grid { stroke: #e3e6eb; }
  svg .axis { stroke: #9aa1ad; }
  .legend { display: flex; gap: 14px; flex-wrap: wrap; font-size: 12px; margin: 2px 0 4px; }
  .legend span::before { content: ""; display: inline-block; width: 10px; height: 10px;
                         margin-right: 4px; background: var(--c); border-radius: 2px; }
  .scroll { overflow-x: auto; }
  table { border-collapse: collapse; width: 100%; font-size: 12px; margin-top: 6px; }
  th, td { text-align: right; padding: 3px 6px; border-bottom: 1px solid #e3e6eb; }
  th:first-child, td:first-child { text-align: left; }
  .empty { color: #5b6475; padding: 20px 0; text-align: center; }
  .error { background: #fde8e8; color: #8a1c1c; padding: 10px 20px; }
</style>
</head>
<body>
<header>
  <h1>kivra: the designer's dashboard</h1>
  <form id="range">
    <label>From <input type="date" id="from" required></label>
    <label>to <input type="date" id="to" required></label>
    <button type="submit">Show</button>
  </form>
  <span id="status">loading…</span>
</header>
<div id="problem" class="error" hidden></div>
<main id="charts"></main>
<script nonce="@NONCE@">
'use strict';
(function () {
  const SVG = 'http://www.w3.org/2000/svg';
  const COLORS = ['#2f6fdf', '#e0752d', '#2a9d5b', '#c23b4b', '#8a5cc2', '#7a7f8a'];
  // The token comes once in the address (?token=...) and then only in the requests' headers:
  // the address is cleaned at once so that it stays out of the history and of screenshots.
  const params = new URLSearchParams(location.search);
  if (params.has('token')) {
    sessionStorage.setItem('kivra-admin-token', params.get('token'));
    params.delete('token');
    const rest = params.toString();
    history.replaceState(null, '', location.pathname + (rest ? '?' + rest : ''));
  }
  const token = sessionStorage.getItem('kivra-admin-token') || '';
  const el = (name, attrs, text) => {
    const e = name.startsWith('svg:') ? document.createElementNS(SVG, name.slice(4))
                                      : document.createElement(name);
    for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, String(v));
    if (text !== undefined) e.textContent = String(text);
    return e;
  };
  // The y axis: from 0 to a round top in four or five steps (whole steps for counts).
  const axis = (max, whole) => {
    if (!(max > 0)) return {top: 1, steps: whole ? 1 : 4};
    if (whole && max <= 5) return {top: Math.ceil(max), steps: Math.ceil(max)};
    const raw = max / 4, mag = Math.pow(10, Math.floor(Math.log10(raw)));
    let step = [1, 2, 2.5, 5, 10].map((m) => m * mag).find((v) => v >= raw);
    if (whole) step = Math.max(1, Math.ceil(step));
    return {top: step * Math.ceil(max / step), steps: Math.ceil(max / step)};
  };
  const fmt = (v) => (v === null || v === undefined) ? '–' :
      (Math.round(v * 10) / 10).toLocaleString('en');

  // One chart: a caption, a legend, and an SVG with the values on a shared y axis from 0.
  // Every point and bar carries data-series, data-label and data-value (and a tooltip).
  function figure(id, caption, note, wide) {
    const f = el('figure', {'data-chart': id});
    if (wide) f.className = 'wide';
    f.appendChild(el('figcaption', {}, caption));
    if (note) f.appendChild(el('p', {class: 'note'}, note));
    document.getElementById('charts').appendChild(f);
    return f;
  }
  function legend(f, series) {
    const l = el('div', {class: 'legend'});
    series.forEach((s, i) => {
      const item = el('span', {}, s.name);
      item.style.setProperty('--c', s.color || COLORS[i % COLORS.length]);
      l.appendChild(item);
    });
    f.appendChild(l);
  }
  function frame(labels, series, suffix, wide) {
    const W = wide ? 1140 : 560, H = 230, L = 44, R = 10, T = 14, B = 34;
    const values = series.flatMap((s) => s.values.filter((v) => v !== null && v !== undefined));
    // Shares run from 0 to 100 %; counts from 0 to a round number above the largest.
    const {top, steps} = suffix === ' %' ? {top: 100, steps: 4}
                                         : axis(Math.max(0, ...values), values.every(Number.isInteger));
    const svg = el('svg:svg', {viewBox: `0 0 ${W} ${H}`, role: 'img'});
    const y = (v) => T + (H - T - B) * (1 - v / top);
    for (let i = 0; i <= steps; i++) {
      const v = top * i / steps;
      svg.appendChild(el('svg:line', {x1: L, x2: W - R, y1: y(v), y2: y(v),
                                      class: i ? 'grid' : 'axis'}));
      svg.appendChild(el('svg:text', {x: L - 6, y: y(v) + 4, 'text-anchor': 'end'},
                         fmt(v) + (suffix || '')));
    }
    const slot = (W - L - R) / Math.max(1, labels.length);
    const every = Math.max(1, Math.ceil(labels.length / 10));
    labels.forEach((label, i) => {
      if (i % every) return;
      svg.appendChild(el('svg:text', {x: L + slot * (i + 0.5), y: H - B + 16,
                                      'text-anchor': 'middle'}, label));
    });
    return {svg, y, slot, L, T, B, H, W};
  }
  function lineChart(id, caption, note, labels, series, suffix) {
    const f = figure(id, caption, note);
    legend(f, series);
    const c = frame(labels.map(shortDay), series, suffix);
    series.forEach((s, si) => {
      const color = s.color || COLORS[si % COLORS.length];
      const pts = s.values.map((v, i) => [c.L + c.slot * (i + 0.5), c.y(v || 0)]);
      c.svg.appendChild(el('svg:polyline', {points: pts.map((p) => p.join(',')).join(' '),
                                            fill: 'none', stroke: color, 'stroke-width': 2}));
      s.values.forEach((v, i) => {
        const dot = el('svg:circle', {cx: pts[i][0], cy: pts[i][1], r: 3, fill: color,
                                      'data-series': s.name, 'data-label': labels[i],
                                      'data-value': v});
        dot.appendChild(el('svg:title', {}, `${labels[i]}, ${s.name}: ${fmt(v)}`));
        c.svg.appendChild(dot);
      });
    });
    f.appendChild(c.svg);
    return f;
  }
  function barChart(id, caption, note, labels, series, suffix, wide, shown) {
    const f = figure(id, caption, note, wide);
    legend(f, series);
    if (!labels.length) {
      f.appendChild(el('div', {class: 'empty'}, 'nothing in this range'));
      return f;
    }
    const c = frame((shown || labels), series, suffix, wide);
    const inner = c.slot * 0.8, w = inner / series.length;
    series.forEach((s, si) => {
      const color = s.color || COLORS[si % COLORS.length];
      s.values.forEach((v, i) => {
        const known = v !== null && v !== undefined;
        const x = c.L + c.slot * i + (c.slot - inner) / 2 + w * si;
        const top = c.y(known ? v : 0);
        const bar = el('svg:rect', {x: x, y: top, width: Math.max(1, w - 1),
                                    height: c.H - c.B - top, fill: color,
                                    'data-series': s.name, 'data-label': labels[i],
                                    'data-value': known ? v : ''});
        bar.appendChild(el('svg:title', {}, `${labels[i]}, ${s.name}: ${fmt(v)}${suffix || ''}`));
        c.svg.appendChild(bar);
        if (known && w >= 14) {
          c.svg.appendChild(el('svg:text', {x: x + w / 2, y: top - 3, 'text-anchor': 'middle'},
                               fmt(v)));
        }
      });
    });
    f.appendChild(c.svg);
    return f;
  }
  function table(f, head, rows) {
    const t = el('table');
    const tr = el('tr');
    head.forEach((h) => tr.appendChild(el('th', {}, h)));
    t.appendChild(tr);
    rows.forEach((r) => {
      const row = el('tr');
      r.forEach((v) => row.appendChild(el('td', {}, typeof v === 'number' ? fmt(v) : v ?? '–')));
      t.appendChild(row);
    });
    const box = el('div', {class: 'scroll'});
    box.appendChild(t);
    f.appendChild(box);
  }
  const shortDay = (d) => d.slice(5);

  async function api(path, from, to) {
    const q = new URLSearchParams();
    if (from) q.set('from', from);
    if (to) q.set('to', to);
    const r = await fetch(path + (q.toString() ? '?' + q : ''),
                          {headers: {Authorization: 'Bearer ' + token}, cache: 'no-store'});
    const body = await r.json().catch(() => ({}));
    if (!r.ok) {
      throw new Error(r.status === 401
          ? 'the admin token is missing or wrong: open this page as /admin/?token=TOKEN'
          : (body.error || ('the collector answered ' + r.status)));
    }
    return body;
  }

  function draw(t, x) {
    const charts = document.getElementById('charts');
    charts.replaceChildren();
    const days = t.days.map((d) => d.day);
    lineChart('active', 'Daily active installations', 'installations that sent anything that day',
              days, [{name: 'installations', values: t.days.map((d) => d.active)}]);
    lineChart('new', 'New installations per day', 'installations first seen that day',
              days, [{name: 'new installations', values: t.days.map((d) => d.new)}]);
    lineChart('sessions', 'Sessions per day',
              'a session starts when the game starts, or on its return after 30 minutes away',
              days, [{name: 'sessions', values: t.days.map((d) => d.sessions)}]);
    barChart('retention', 'Retention by install day',
             'of the installations first seen that day, the share back exactly 1 and 7 days ' +
             'later (no bar: that day has not come yet)',
             t.retention.map((r) => r.install_day),
             [{name: 'day 1', values: t.retention.map((r) => r.day1_percent)},
              {name: 'day 7', values: t.retention.map((r) => r.day7_percent)}], ' %', false,
             t.retention.map((r) => shortDay(r.install_day)));
    barChart('funnel', 'Level funnel', 'starts (from the menu, restarts, "Continue"), wins, ' +
             'deaths and continues after a death with a video, per level',
             t.funnel.map((r) => r.level),
             [{name: 'started', values: t.funnel.map((r) => r.started)},
              {name: 'won', values: t.funnel.map((r) => r.won)},
              {name: 'died', values: t.funnel.map((r) => r.died)},
              {name: 'continued with a video', values: t.funnel.map((r) => r.continued)}], '',
             true);
    barChart('videos', 'Videos watched per placement',
             'rewarded videos watched to the end; Continue is the one after a death',
             t.videos.map((r) => r.placement),
             [{name: 'videos', values: t.videos.map((r) => r.videos)}]);
    lineChart('coins', 'Coin videos per day',
              'coins the game reports: coin videos watched (coins picked up and spent are not ' +
              'among its events)',
              days, [{name: 'coin videos', values: t.days.map((d) => d.coin_videos)}]);
    const metrics = [['installations', 'installations'], ['sessions', 'sessions'],
                     ['levels_started', 'levels started'], ['levels_won', 'levels won'],
                     ['deaths', 'deaths'], ['continues', 'continues'], ['videos', 'videos']];
    if (!x.experiments.length) {
      const f = figure('experiments', 'Experiments', null, true);
      f.appendChild(el('div', {class: 'empty'}, 'no experiment has been assigned in this range'));
    }
    for (const e of x.experiments) {
      const f = barChart('experiment', 'Experiment ' + e.experiment,
                         'per installation, each under its latest variant',
                         metrics.slice(1).map((m) => m[1]),
                         e.variants.map((v) => ({name: v.variant, values: metrics.slice(1).map(
                             (m) => v.installations ? v[m[0]] / v.installations : 0)})),
                         '', true);
      f.setAttribute('data-experiment', e.experiment);
      table(f, ['variant'].concat(metrics.map((m) => m[1]), ['day-1 retention']),
            e.variants.map((v) => [v.variant].concat(metrics.map((m) => v[m[0]]),
                                                     [v.day1_percent === null ? '–'
                                                      : fmt(v.day1_percent) + ' %'])));
    }
  }

  async function load(from, to) {
    const status = document.getElementById('status');
    const problem = document.getElementById('problem');
    status.textContent = 'loading…';
    try {
      const [t, x] = await Promise.all([api('/admin/api/tables', from, to),
                                        api('/admin/api/experiments', from, to)]);
      document.getElementById('from').value = t.from;
      document.getElementById('to').value = t.to;
      problem.hidden = true;
      draw(t, x);
      status.textContent = `${t.from} to ${t.to}`;
      document.body.dataset.loaded = `${t.from}/${t.to}`;
    } catch (e) {
      problem.textContent = e.message;
      problem.hidden = false;
      status.textContent = '';
      document.body.dataset.failed = e.message;
    }
  }
  document.getElementById('range').addEventListener('submit', (ev) => {
    ev.preventDefault();
    load(document.getElementById('from').value, document.getElementById('to').value);
  });
  load(params.get('from') || '', params.get('to') || '');
})();
</script>
</body>
</html>
)page";

}  // namespace

std::string DashboardPage(const std::string& nonce) {
    std::string page = kPage;
    const std::string mark = "@NONCE@";
    for (std::size_t at = page.find(mark); at != std::string::npos; at = page.find(mark, at))
        page.replace(at, mark.size(), nonce);
    return page;
}

}  // namespace kivra::backend
