// The store's dashboard: what n27 serve knows of each scale, today's sales per hour and the
// gaps in the ticket numbers, asked of the service's API every two seconds. Every text the
// API gives goes into the page as text (textContent), never as markup, and every field may be
// missing: a service of another version, or a scale serve has not tried yet, leaves some out.
'use strict';

(() => {
  const REFRESH_MS = 2000;
  // A request the service has not answered by then counts as not answered, so that a service
  // that hangs is told as soon as one that is down.
  const ANSWER_MS = 1500;
  const GAPS_SHOWN = 50;
  const SVG = 'http://www.w3.org/2000/svg';

  const byId = (id) => document.getElementById(id);

  // ---- Values from the API, taken only when they are of the kind they should be.

  const textOf = (value) => (typeof value === 'string' ? value : '');
  const numberOf = (value) => (typeof value === 'number' && Number.isFinite(value) ? value : null);
  const objectOf = (value) => (value !== null && typeof value === 'object' && !Array.isArray(value) ? value : {});
  const listOf = (value) => (Array.isArray(value) ? value : []);

  const countFormat = new Intl.NumberFormat(undefined, { maximumFractionDigits: 0 });
  const amountFormat = new Intl.NumberFormat(undefined, { minimumFractionDigits: 2, maximumFractionDigits: 2 });
  const counted = (count, one, many) => `${countFormat.format(count)} ${count === 1 ? one : many}`;

  // ---- Times. The service writes UTC, "YYYY-MM-DDTHH:MM:SSZ"; an empty text means never.
  // They are shown in the browser's own time, which is the store's.

  const pad = (n) => String(n).padStart(2, '0');
  const dayText = (date) => `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
  const clockText = (date) => `${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}`;

  function parseTime(text) {
    if (text === '') return null;
    const time = Date.parse(text);
    return Number.isNaN(time) ? null : new Date(time);
  }

  // Today's times by the clock alone, older ones with their day.
  function timeText(date, now) {
    return dayText(date) === dayText(now) ? clockText(date) : `${dayText(date)} ${clockText(date).slice(0, 5)}`;
  }

  function agoText(date, now) {
    const seconds = Math.round((now.getTime() - date.getTime()) / 1000);
    if (seconds < 0) return '';
    if (seconds < 90) return `${seconds} s ago`;
    if (seconds < 90 * 60) return `${Math.round(seconds / 60)} min ago`;
    if (seconds < 36 * 3600) return `${Math.round(seconds / 3600)} h ago`;
    return `${Math.round(seconds / 86400)} days ago`;
  }

  // ---- Building the page's elements; text always through textContent.

  function element(tag, { className, text, attributes } = {}, children = []) {
    const made = document.createElement(tag);
    if (className) made.className = className;
    if (text !== undefined) made.textContent = text;
    for (const [name, value] of Object.entries(attributes || {})) made.setAttribute(name, value);
    for (const child of children) if (child) made.append(child);
    return made;
  }

  function svgElement(tag, attributes = {}, text) {
    const made = document.createElementNS(SVG, tag);
    for (const [name, value] of Object.entries(attributes)) made.setAttribute(name, String(value));
    if (text !== undefined) made.textContent = text;
    return made;
  }

  const muted = (text) => element('span', { className: 'muted', text });

  // A time of the API as a <time>, with how long ago when asked; "never" for an empty text,
  // "—" when the service did not say.
  function timeNode(value, now, { ago = false } = {}) {
    if (typeof value !== 'string') return muted('—');
    if (value === '') return muted('never');
    const date = parseTime(value);
    if (!date) return element('span', { text: value });
    const node = element('time', { text: timeText(date, now), attributes: { datetime: value, title: `${value} (UTC)` } });
    const since = ago ? agoText(date, now) : '';
    return since ? element('span', {}, [node, element('span', { className: 'note', text: since })]) : node;
  }

  // ---- The refresh line.

  const status = { lastGood: null, failingSince: null, everAnswered: false };

  function showRefreshed(now) {
    status.lastGood = now;
    status.failingSince = null;
    status.everAnswered = true;
    const line = byId('refresh');
    line.className = 'refresh ok';
    line.textContent = `Updated ${clockText(now)}, every ${REFRESH_MS / 1000} s`;
  }

  function showFailing(failures) {
    const now = new Date();
    if (!status.failingSince) status.failingSince = now;
    const line = byId('refresh');
    line.className = 'refresh down';
    const what = failures.map((failure) => `${failure.part}: ${failure.reason}`).join('; ');
    const shown = status.everAnswered ? `showing what it said at ${clockText(status.lastGood)}` : 'nothing to show yet';
    line.textContent = `The store's service has not answered since ${clockText(status.failingSince)} (${what}): ${shown}.`;
  }

  // ---- Asking the API.

  class ApiFailure extends Error {}

  async function getJson(path) {
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), ANSWER_MS);
    try {
      const response = await fetch(path, {
        signal: controller.signal,
        cache: 'no-store',
        headers: { Accept: 'application/json' },
      });
      if (!response.ok) throw new ApiFailure(`answers HTTP ${response.status}`);
      const body = await response.json();
      if (body === null || typeof body !== 'object' || Array.isArray(body)) throw new ApiFailure('answers with no object');
      return body;
    } catch (error) {
      if (error instanceof ApiFailure) throw error;
      if (error instanceof SyntaxError) throw new ApiFailure('answers with no JSON');
      throw new ApiFailure(
        error && error.name === 'AbortError' ? `gives no answer within ${ANSWER_MS / 1000} s` : 'cannot be reached',
      );
    } finally {
      clearTimeout(timer);
    }
  }

  // ---- The scales.

  const STATES = {
    reachable: { label: 'Online', className: 'state-reachable' },
    unreachable: { label: 'OFFLINE', className: 'state-unreachable' },
    'not tried': { label: 'Not tried yet', className: 'state-not-tried' },
  };

  // The line's state; from "reachable" where a service leaves "state" out.
  function stateOf(line) {
    const state = textOf(line.state);
    if (state) return state;
    if (line.reachable === true) return 'reachable';
    if (line.reachable === false) return 'unreachable';
    return 'not tried';
  }

  function pendingNode(value) {
    if (value === undefined) return muted('—');
    const tables = Object.entries(objectOf(value)).filter(([, count]) => numberOf(count) !== null && count > 0);
    if (tables.length === 0) return muted('none');
    const total = tables.reduce((sum, [, count]) => sum + count, 0);
    const list = element('ul', { className: 'pending' });
    for (const [table, count] of tables) list.append(element('li', { text: `${table} ${countFormat.format(count)}` }));
    return element('div', {}, [element('span', { className: 'pending-total', text: countFormat.format(total) }), list]);
  }

  function countNode(value, format = countFormat) {
    const number = numberOf(value);
    return number === null ? muted('—') : document.createTextNode(format.format(number));
  }

  // Scale and ticket numbers are names of a kind: written without digit grouping.
  function numberNode(value) {
    const number = numberOf(value);
    return number === null ? muted('—') : document.createTextNode(String(number));
  }

  function driftNode(value) {
    const drift = numberOf(value);
    if (drift === null) return element('span', { className: 'muted', text: '—', attributes: { title: 'not read yet' } });
    const sign = drift > 0 ? '+' : drift < 0 ? '−' : '';
    return document.createTextNode(`${sign}${countFormat.format(Math.abs(drift))} s`);
  }

  function errorNode(line) {
    const words = textOf(line.lastError);
    const failures = numberOf(line.failures);
    const parts = [words ? element('span', { className: 'error-words', text: words }) : muted('none')];
    if (failures > 0) parts.push(element('span', { className: 'note', text: counted(failures, 'failure', 'failures') }));
    return element('div', {}, parts);
  }

  function salesNode(line) {
    const gaps = numberOf(line.gapsToday);
    const parts = [countNode(line.salesToday)];
    if (gaps > 0) parts.push(element('span', { className: 'note warn', text: counted(gaps, 'gap', 'gaps') }));
    return element('div', {}, parts);
  }

  function stateNode(state, line, now) {
    const known = STATES[state];
    const badge = element('span', {
      className: `badge ${known ? known.className : 'state-other'}`,
      text: known ? known.label : state,
    });
    const since = typeof line.since === 'string' && line.since !== '' ? timeNode(line.since, now) : null;
    return element('div', {}, [
      badge,
      since && element('span', { className: 'note since' }, [document.createTextNode('since '), since]),
    ]);
  }

  // The table's head names the columns; the narrow layout shows each cell with its column's name.
  const columns = [...document.querySelectorAll('#scales thead th')].map((th) => ({
    label: th.textContent.trim(),
    className: th.classList.contains('number') ? 'number' : '',
  }));

  function scaleRow(line, now) {
    const state = stateOf(line);
    const known = STATES[state];
    const cells = [
      stateNode(state, line, now),
      timeNode(line.lastContact, now, { ago: true }),
      timeNode(line.lastSync, now),
      pendingNode(line.pending),
      timeNode(line.lastSale, now, { ago: true }),
      salesNode(line),
      countNode(line.amountToday, amountFormat),
      driftNode(line.clockDriftSeconds),
      errorNode(line),
    ];
    const row = element('tr', { className: known ? known.className : 'state-other', attributes: { role: 'row' } });
    row.append(
      element('th', {
        className: 'scale-name',
        text: textOf(line.scale) || '(no name)',
        attributes: { scope: 'row', role: 'rowheader', 'data-label': columns[0].label },
      }),
    );
    cells.forEach((content, index) => {
      const column = columns[index + 1];
      row.append(
        element('td', { className: column.className, attributes: { role: 'cell', 'data-label': column.label } }, [content]),
      );
    });
    return row;
  }

  function showScales(lines, now) {
    const rows = lines.map((line) => scaleRow(objectOf(line), now));
    byId('scale-rows').replaceChildren(...rows);
    byId('scales-empty').hidden = rows.length > 0;
    byId('scales').hidden = rows.length === 0;
  }

  // ---- The store's totals: those the service gives, or counted from the lines when it gives none.

  const TOTAL_LABELS = {
    scales: 'Scales',
    reachable: 'Online',
    unreachable: 'Offline',
    notTried: 'Not tried',
    pending: 'Changes pending',
    salesToday: 'Sales today',
    amountToday: 'Amount today',
    gapsToday: 'Gaps today',
    tickets: 'Tickets',
    amount: 'Amount',
  };

  const words = (key) => {
    const spaced = key
      .replace(/([a-z0-9])([A-Z])/g, '$1 $2')
      .replace(/[_-]+/g, ' ')
      .toLowerCase();
    return spaced.charAt(0).toUpperCase() + spaced.slice(1);
  };

  function totalsOf(body, lines) {
    const given = objectOf(body.totals);
    if (Object.keys(given).length > 0) return given;
    const sum = (key) => lines.reduce((total, line) => total + (numberOf(line[key]) || 0), 0);
    return {
      scales: lines.length,
      unreachable: lines.filter((line) => stateOf(line) === 'unreachable').length,
      salesToday: sum('salesToday'),
      amountToday: sum('amountToday'),
    };
  }

  function totalValue(key, value, now) {
    const number = numberOf(value);
    if (number !== null) return (/amount/i.test(key) ? amountFormat : countFormat).format(number);
    if (typeof value === 'boolean') return value ? 'yes' : 'no';
    if (typeof value === 'string') {
      const date = /^\d{4}-\d\d-\d\dT/.test(value) ? parseTime(value) : null;
      return date ? timeText(date, now) : value || 'never';
    }
    const parts = Object.entries(objectOf(value)).filter(([, count]) => numberOf(count) !== null);
    if (parts.length === 0) return null;
    const total = parts.reduce((sum, [, count]) => sum + count, 0);
    const nonzero = parts.filter(([, count]) => count !== 0).map(([name, count]) => `${name} ${countFormat.format(count)}`);
    return nonzero.length ? `${countFormat.format(total)} (${nonzero.join(', ')})` : countFormat.format(total);
  }

  function showTotals(totals, now) {
    const items = [];
    for (const [key, value] of Object.entries(totals)) {
      const shown = totalValue(key, value, now);
      if (shown === null) continue;
      const alert = key === 'unreachable' && numberOf(value) > 0;
      items.push(
        element('div', { className: alert ? 'total alert' : 'total' }, [
          element('dt', { text: TOTAL_LABELS[key] || words(key) }),
          element('dd', { text: shown }),
        ]),
      );
    }
    byId('totals').replaceChildren(...items);
  }

  // ---- Sales per hour: one bar an hour, drawn here as SVG.

  let shownHours = null; // kept to draw again at another width

  function hourTotals(body) {
    const tickets = new Array(24).fill(0);
    const amounts = new Array(24).fill(0);
    for (const entry of listOf(body.hours).map(objectOf)) {
      const hour = numberOf(entry.hour);
      if (hour === null || !Number.isInteger(hour) || hour < 0 || hour > 23) continue;
      // Sums kept finite, so that the bars' geometry stays a number whatever the counts.
      tickets[hour] = Math.min(Number.MAX_SAFE_INTEGER, tickets[hour] + Math.max(0, numberOf(entry.tickets) || 0));
      amounts[hour] = Math.max(-Number.MAX_VALUE, Math.min(Number.MAX_VALUE, amounts[hour] + (numberOf(entry.amount) || 0)));
    }
    return { day: textOf(body.day), tickets, amounts };
  }

  // The axis' top: a round number at or above the busiest hour, even past 1 so that its
  // middle line falls on a whole number too.
  function axisTop(most) {
    if (most <= 1) return 1;
    const power = 10 ** Math.floor(Math.log10(most));
    for (const step of [1, 2, 3, 4, 5, 6, 8]) if (step * power >= most && (step * power) % 2 === 0) return step * power;
    return 10 * power;
  }

  const hourName = (hour) => `${pad(hour)}:00–${pad((hour + 1) % 24)}:00`;

  function drawHours(hours) {
    const box = byId('hours-chart');
    const width = Math.max(280, Math.floor(box.clientWidth || 640));
    const narrow = width < 520;
    const height = narrow ? 180 : 220;
    const margin = { left: 44, right: 8, top: 12, bottom: 28 };
    const plotWidth = width - margin.left - margin.right;
    const plotHeight = height - margin.top - margin.bottom;
    const top = axisTop(Math.max(...hours.tickets));
    const slot = plotWidth / 24;
    const y = (count) => margin.top + plotHeight - (count / top) * plotHeight;

    const total = hours.tickets.reduce((sum, count) => sum + count, 0);
    const busiest = hours.tickets.indexOf(Math.max(...hours.tickets));
    const busiestText = `the busiest hour ${hourName(busiest)} with ${countFormat.format(hours.tickets[busiest])}`;
    const description = total === 0 ? 'No sale yet.' : `${counted(total, 'ticket', 'tickets')}; ${busiestText}.`;
    const svg = svgElement('svg', {
      width,
      height,
      viewBox: `0 0 ${width} ${height}`,
      role: 'img',
      'aria-labelledby': 'hours-svg-title hours-svg-desc',
      class: 'hours',
    });
    svg.append(svgElement('title', { id: 'hours-svg-title' }, `Tickets per hour${hours.day ? ` on ${hours.day}` : ''}`));
    svg.append(svgElement('desc', { id: 'hours-svg-desc' }, description));

    for (const tick of [0, top / 2, top]) {
      if (!Number.isInteger(tick)) continue;
      svg.append(
        svgElement('line', {
          class: tick === 0 ? 'axis' : 'grid',
          x1: margin.left,
          x2: width - margin.right,
          y1: y(tick),
          y2: y(tick),
        }),
      );
      svg.append(
        svgElement('text', { class: 'tick', x: margin.left - 6, y: y(tick) + 4, 'text-anchor': 'end' }, countFormat.format(tick)),
      );
    }
    for (let hour = 0; hour < 24; ++hour) {
      const x = margin.left + hour * slot;
      if (hours.tickets[hour] > 0) {
        const bar = svgElement('rect', {
          class: 'bar',
          x: x + slot * 0.15,
          width: slot * 0.7,
          y: y(hours.tickets[hour]),
          height: y(0) - y(hours.tickets[hour]),
        });
        bar.append(
          svgElement(
            'title',
            {},
            `${hourName(hour)}: ${counted(hours.tickets[hour], 'ticket', 'tickets')}, ` +
              amountFormat.format(hours.amounts[hour]),
          ),
        );
        svg.append(bar);
      }
      if (!narrow || hour % 3 === 0)
        svg.append(
          svgElement(
            'text',
            { class: 'tick', x: x + slot / 2, y: height - margin.bottom + 16, 'text-anchor': 'middle' },
            String(hour),
          ),
        );
    }
    box.replaceChildren(svg);
    const amount = hours.amounts.reduce((sum, value) => sum + value, 0);
    byId('hours-summary').textContent = total === 0 ? 'No sale yet.' : `${description} Amount ${amountFormat.format(amount)}.`;
  }

  function showHours(body) {
    shownHours = hourTotals(body);
    byId('hours-day').textContent = shownHours.day ? `today, ${shownHours.day}` : 'today';
    drawHours(shownHours);
  }

  let redrawPending = false;
  window.addEventListener('resize', () => {
    if (!shownHours || redrawPending) return;
    redrawPending = true;
    requestAnimationFrame(() => {
      redrawPending = false;
      drawHours(shownHours);
    });
  });

  // ---- The gaps, the latest first.

  function gapWhat(gap) {
    const kind = textOf(gap.kind);
    const previous = numberOf(gap.previous);
    const next = numberOf(gap.next);
    if (kind === 'skipped') {
      const missing = previous !== null && next !== null && next > previous + 1 ? next - previous - 1 : null;
      return missing === null ? 'Ticket numbers skipped' : `${counted(missing, 'ticket number', 'ticket numbers')} skipped`;
    }
    if (kind === 'restarted') return 'Numbering started again';
    return kind || 'Gap';
  }

  function showGaps(body, now) {
    const gaps = listOf(body.gaps).map(objectOf);
    gaps.sort((a, b) => textOf(b.at).localeCompare(textOf(a.at)));
    const rows = gaps
      .slice(0, GAPS_SHOWN)
      .map((gap) =>
        element('tr', { className: textOf(gap.kind) === 'restarted' ? 'restarted' : '' }, [
          element('td', {}, [timeNode(gap.at, now)]),
          element('td', { className: 'number' }, [numberNode(gap.scale)]),
          element('td', {}, [textOf(gap.store) ? document.createTextNode(gap.store) : muted('—')]),
          element('td', { text: gapWhat(gap) }),
          element('td', { className: 'number' }, [numberNode(gap.previous)]),
          element('td', { className: 'number' }, [numberNode(gap.next)]),
        ]),
      );
    byId('gap-rows').replaceChildren(...rows);
    byId('gaps').hidden = rows.length === 0;
    byId('gaps-empty').hidden = rows.length > 0;
    const more = byId('gaps-more');
    more.hidden = gaps.length <= GAPS_SHOWN;
    more.textContent = gaps.length > GAPS_SHOWN ? `${countFormat.format(gaps.length - GAPS_SHOWN)} older gaps not shown.` : '';
  }

  // ---- One refresh: the scales, the day's hours and the gaps at once. Today is the store's day,
  // by the clock the service gives with the scales; only the first refresh waits for it.

  let storeDay = '';

  function noteStoreDay(scales) {
    if (scales && /^\d{4}-\d\d-\d\dT/.test(textOf(scales.at))) storeDay = scales.at.slice(0, 10);
  }

  // An answer of the API: its body, or why there is none.
  const ask = (part, path) =>
    getJson(path).then(
      (body) => ({ part, body }),
      (error) => ({ part, body: null, reason: error.message }),
    );

  async function refresh() {
    const scalesAsked = ask('scales', 'api/scales');
    if (!storeDay) noteStoreDay((await scalesAsked).body);
    // Until the service has told its clock, today is the browser's UTC day, as the service counts days.
    const day = storeDay || new Date().toISOString().slice(0, 10);
    const answers = await Promise.all([
      scalesAsked,
      ask('sales per hour', `api/reports/hours?day=${encodeURIComponent(day)}`),
      ask('gaps', 'api/gaps'),
    ]);
    const [scales, hours, gaps] = answers.map((answer) => answer.body);
    const failures = answers.filter((answer) => answer.body === null);
    noteStoreDay(scales);
    let now = new Date();
    if (scales) {
      const at = parseTime(textOf(scales.at));
      if (at) now = at;
      const store = textOf(scales.store);
      const lines = listOf(scales.scales).map(objectOf);
      const offline = lines.filter((line) => stateOf(line) === 'unreachable').length;
      byId('store-title').textContent = store ? `Store ${store}: scales` : 'Store scales';
      document.title = `${offline ? `${offline} OFFLINE · ` : ''}${store ? `Store ${store}` : 'Store'} scales`;
      showScales(lines, now);
      showTotals(totalsOf(scales, lines), now);
    }
    if (hours) showHours(hours);
    if (gaps) showGaps(gaps, now);
    if (failures.length === 0) showRefreshed(new Date());
    else showFailing(failures);
  }

  async function cycle() {
    try {
      await refresh();
    } finally {
      setTimeout(cycle, REFRESH_MS);
    }
  }

  cycle();
})();
