// The store's dashboard in headless Chromium against the fixture server: every scale a row with
// what the service said of it, an offline scale told at a glance and at the next refresh, an API
// that stops answering told while what it said stays, fields missing or of the wrong kind taken
// in stride, a phone's width, and never a line on the console.
//
//   node dashboard_test.js [--out FOLDER]    the screenshots go to FOLDER (default: the current one)
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, test } = require('node:test');

const { launchChromium, watchConsole, lowContrastInPage, options } = require('./browser.js');
const { startFixtureServer, fixtureAnswers, readFixture, FAILURES } = require('./fixture_server.js');

const out = options(['out']).out || process.cwd();
const WIDE = { width: 1280, height: 800 };
const PHONE = { width: 390, height: 844 };
// The page asks every 2 s and gives a request 1.5 s: whatever changes shows within this.
const NEXT_REFRESH_MS = 5000;

let browser;
let fixture;

before(async () => {
  fs.mkdirSync(out, { recursive: true });
  browser = await launchChromium();
  fixture = await startFixtureServer();
});

after(async () => {
  if (browser) await browser.close();
  if (fixture) await fixture.close();
});

// A fresh page at the size given, its console watched, loaded and shown once.
async function openDashboard(viewport = WIDE, server = fixture) {
  const page = await browser.newPage({ viewport });
  const console = watchConsole(page);
  await page.goto(server.url);
  await page.waitForSelector('#refresh.ok, #refresh.down', { timeout: NEXT_REFRESH_MS });
  return { page, console };
}

// The scales' table as the page shows it: per row its classes and each cell's text, as it reads, by its column.
function readScales(page) {
  return page.$$eval('#scale-rows tr', (rows) =>
    rows.map((row) => ({
      className: row.className,
      cells: Object.fromEntries(
        [...row.children].map((cell) => [cell.dataset.label, cell.innerText.replace(/\s+/g, ' ').trim()]),
      ),
    })),
  );
}

const byName = (rows) => Object.fromEntries(rows.map((row) => [row.cells.Scale, row]));

function readTotals(page) {
  return page.$$eval('#totals .total', (tiles) =>
    Object.fromEntries(
      tiles.map((tile) => [
        tile.querySelector('dt').textContent,
        { value: tile.querySelector('dd').textContent, alert: tile.classList.contains('alert') },
      ]),
    ),
  );
}

const scalesWith = (change) => {
  const body = readFixture('scales.json');
  change(body);
  return body;
};

test('every scale is a row holding what the service said of it, an offline one in red', async () => {
  const { page, console } = await openDashboard();
  const rows = await readScales(page);
  assert.equal(rows.length, 8);
  const scales = byName(rows);

  // Per scale what its row must show, cell by cell (the fixture's lines, each with other fields
  // present, missing or empty).
  const expected = [
    [
      'deli-1',
      { State: /^Online since/, 'Changes pending': 'none', 'Sales today': '41', 'Amount today': '412.35', 'Clock drift': '+1 s' },
    ],
    [
      'deli-2',
      { 'Changes pending': '13 Item 12 Tare 1', 'Sales today': '17 2 gaps', 'Clock drift': '+4 s', 'Last error': 'none' },
    ],
    [
      'cheese-1',
      {
        State: /^OFFLINE since/,
        'Last error': 'connect 127.0.0.1:7103: Connection refused 6 failures',
        'Changes pending': '38 Item 31 Tare 2 PresetDefinition 5',
        'Clock drift': '—',
      },
    ],
    ['cheese-2', { 'Last sale': '—', 'Sales today': '—', 'Amount today': '—', 'Clock drift': '—' }],
    [
      'fish & "chips" <counter>',
      {
        'Last error': '<img src=x onerror="document.title=\'markup ran\'"> reply CRC 0x1A2B, expected 0x3C4D 1 failure',
        'Clock drift': '0 s',
        'Amount today': '0.00',
      },
    ],
    [
      'produce-1',
      {
        State: 'Not tried yet',
        'Last contact': '—',
        'Last sync': '—',
        'Changes pending': '1,602 Item 812 Tare 790',
        'Sales today': '—',
      },
    ],
    ['bakery-1', { 'Clock drift': '−75 s', 'Sales today': '56 1 gap' }],
    ['bakery-2', { 'Last sale': 'never', 'Sales today': '0' }],
  ];
  for (const [name, cells] of expected) {
    assert.ok(scales[name], `no row for ${name}; rows: ${Object.keys(scales).join(', ')}`);
    for (const [column, want] of Object.entries(cells)) {
      const shown = scales[name].cells[column];
      if (want instanceof RegExp) assert.match(shown, want, `${name}, ${column}`);
      else assert.equal(shown, want, `${name}, ${column}`);
    }
  }
  assert.deepEqual(
    rows.filter((row) => row.className.includes('state-unreachable')).map((row) => row.cells.Scale),
    ['cheese-1'],
  );

  // Told at a glance: the offline row is drawn in another colour than the others.
  const backgrounds = await page.$$eval('#scale-rows tr', (trs) => trs.map((tr) => getComputedStyle(tr).backgroundColor));
  const offlineBackground = backgrounds[2];
  assert.equal(new Set(backgrounds.filter((_, k) => k !== 2)).size, 1);
  assert.notEqual(offlineBackground, backgrounds[0]);
  assert.match(await page.title(), /^1 OFFLINE/);

  // The service's texts are texts: nothing of them became an element or ran.
  assert.equal(await page.locator('#scales img, #scales b').count(), 0);
  assert.doesNotMatch(await page.title(), /markup ran/);

  const totals = await readTotals(page);
  assert.deepEqual(totals.Offline, { value: '1', alert: true });
  assert.deepEqual(totals['Amount today'], { value: '1,234.50', alert: false });
  assert.deepEqual(totals['Changes pending'], { value: '1,653 (Item 855, Tare 793, PresetDefinition 5)', alert: false });

  // Sales per hour, for the store's day (its clock, not the browser's): a bar for each hour
  // that sold, the busiest one named.
  const asked = fixture.requests.filter((request) => request.startsWith('/api/reports/hours'));
  assert.deepEqual([...new Set(asked)], ['/api/reports/hours?day=2027-01-04']);
  assert.match(await page.textContent('#hours-title'), /2027-01-04/);
  const bars = await page.$$eval('#hours-chart svg rect.bar', (rects) =>
    rects.map((rect) => rect.querySelector('title').textContent),
  );
  assert.deepEqual(bars, [
    '07:00–08:00: 9 tickets, 89.95',
    '08:00–09:00: 30 tickets, 299.45',
    '09:00–10:00: 56 tickets, 557.85',
    '10:00–11:00: 28 tickets, 287.25',
  ]);
  assert.equal(await page.locator('#hours-chart svg text.tick').count(), 24 + 3);
  assert.match(
    await page.textContent('#hours-summary'),
    /^123 tickets; the busiest hour 09:00–10:00 with 56\. Amount 1,234\.50\.$/,
  );

  // The gaps, the latest first, ticket numbers as they are written.
  const gaps = await page.$$eval('#gap-rows tr', (trs) => trs.map((tr) => [...tr.cells].map((td) => td.textContent)));
  assert.deepEqual(
    gaps.map((cells) => cells.slice(1)),
    [
      ['2', '0042', '1 ticket number skipped', '1051', '1053'],
      ['2', '0042', '3 ticket numbers skipped', '1041', '1045'],
      ['7', '0042', 'Numbering started again', '5210', '1'],
    ],
  );

  assert.match(await page.textContent('#refresh'), /^Updated \d\d:\d\d:\d\d, every 2 s$/);
  assert.equal(await page.getAttribute('html', 'lang'), 'en');
  assert.deepEqual(await page.$$eval('#scales thead th, #gaps thead th', (ths) => [...new Set(ths.map((th) => th.scope))]), [
    'col',
  ]);
  assert.deepEqual(await page.$$eval('#scale-rows th', (ths) => [...new Set(ths.map((th) => th.scope))]), ['row']);
  assert.deepEqual(await page.evaluate(lowContrastInPage), []);
  // Nothing fetched but the page's own files and the API.
  for (const request of fixture.requests) assert.match(request, /^\/(dashboard\.(css|js)|api\/[a-z/]+(\?day=[\d-]+)?)?$/);

  await page.screenshot({ path: path.join(out, 'dashboard-1280x800.png') });
  assert.deepEqual(console.lines(), []);
  await page.close();
});

test("at a phone's width each scale is a card, the chart fits and nothing scrolls sideways", async () => {
  // Opened wide and narrowed, so that the chart is drawn again for the new width.
  const { page, console } = await openDashboard(WIDE);
  await page.setViewportSize(PHONE);
  await page.waitForFunction((width) => document.querySelector('#hours-chart svg').getAttribute('width') <= width, PHONE.width);

  assert.ok((await page.evaluate(() => document.documentElement.scrollWidth)) <= PHONE.width);
  const layout = await page.$$eval('#scale-rows tr', (trs) =>
    trs.map((tr) => {
      const box = tr.getBoundingClientRect();
      return { display: getComputedStyle(tr).display, left: box.left, right: box.right };
    }),
  );
  assert.equal(layout.length, 8);
  for (const card of layout) {
    assert.equal(card.display, 'block');
    assert.ok(card.left >= 0 && card.right <= PHONE.width, JSON.stringify(card));
  }
  // Each cell says which column it is; the head is there for screen readers only.
  const labels = await page.$$eval('#scale-rows td', (tds) => [
    ...new Set(tds.map((td) => getComputedStyle(td, '::before').content)),
  ]);
  assert.ok(labels.includes('"Last contact"') && labels.includes('"Sales today"'), labels.join(' '));
  const head = await page.locator('#scales thead').boundingBox();
  assert.ok(head.width <= 1 && head.height <= 1, JSON.stringify(head));
  assert.equal(await page.locator('#scales').getAttribute('role'), 'table');
  assert.deepEqual(await page.evaluate(lowContrastInPage), []);

  await page.screenshot({ path: path.join(out, 'dashboard-390x844.png'), fullPage: true });
  assert.deepEqual(console.lines(), []);
  await page.close();
});

test('a scale that goes offline is marked at the next refresh, and unmarked when it is back', async () => {
  const { page, console } = await openDashboard();
  const offlineRows = () => page.$$eval('#scale-rows tr.state-unreachable th', (ths) => ths.map((th) => th.textContent));
  assert.deepEqual(await offlineRows(), ['cheese-1']);

  fixture.answer(
    '/api/scales',
    scalesWith((body) => {
      Object.assign(body.scales[0], { state: 'unreachable', reachable: false, lastError: 'read from 127.0.0.1:7101: timed out' });
    }),
  );
  await page.waitForFunction(() => document.querySelectorAll('#scale-rows tr.state-unreachable').length === 2, null, {
    timeout: NEXT_REFRESH_MS,
  });
  assert.deepEqual(await offlineRows(), ['deli-1', 'cheese-1']);
  assert.equal(byName(await readScales(page))['deli-1'].cells['Last error'], 'read from 127.0.0.1:7101: timed out');
  assert.match(await page.title(), /^2 OFFLINE/);

  fixture.answer('/api/scales', readFixture('scales.json'));
  await page.waitForFunction(() => document.querySelectorAll('#scale-rows tr.state-unreachable').length === 1, null, {
    timeout: NEXT_REFRESH_MS,
  });
  assert.deepEqual(await offlineRows(), ['cheese-1']);
  assert.deepEqual(console.lines(), []);
  await page.close();
});

test('an API that stops answering is told within seconds, what it said stays, and the page recovers', async () => {
  const told = {
    hang: /gives no answer within 1\.5 s/,
    'status 503': /answers HTTP 503/,
    'not json': /answers with no JSON/,
    drop: /cannot be reached/,
  };
  assert.deepEqual(Object.keys(told).sort(), [...FAILURES].sort());
  // A request left unanswered is given up by the page without a word on the console; one the
  // server refuses or fails gets the browser's own line about the request, and no other.
  const browserNetworkLine = (message) =>
    message.type === 'error' &&
    /^Failed to load resource: /.test(message.text) &&
    new URL(message.url).pathname.startsWith('/api/');
  // Each way of failing on a server of its own, all at once.
  await Promise.all(
    Object.entries(told).map(async ([mode, reason]) => {
      const server = await startFixtureServer();
      try {
        const { page, console } = await openDashboard(WIDE, server);
        const names = async () => (await readScales(page)).map((row) => row.cells.Scale);
        const before = await names();
        server.fail(mode);
        await page.waitForSelector('#refresh.down', { timeout: NEXT_REFRESH_MS });
        const line = await page.textContent('#refresh');
        assert.match(line, /^The store's service has not answered since \d\d:\d\d:\d\d \(scales: /, mode);
        assert.match(line, reason, mode);
        assert.match(line, /showing what it said at \d\d:\d\d:\d\d\.$/, mode);
        assert.deepEqual(await names(), before, mode);
        server.recover();
        await page.waitForSelector('#refresh.ok', { timeout: NEXT_REFRESH_MS });
        assert.deepEqual(console.lines(mode === 'hang' ? undefined : browserNetworkLine), [], mode);
        await page.close();
      } finally {
        await server.close();
      }
    }),
  );
});

test('a page opened while the API does not answer says it has nothing to show yet', async () => {
  fixture.fail('hang');
  try {
    const { page, console } = await openDashboard();
    assert.match(await page.textContent('#refresh'), /has not answered since .*: nothing to show yet\.$/);
    assert.equal(await page.locator('#scale-rows tr').count(), 0);
    assert.deepEqual(console.lines(), []);
    await page.close();
  } finally {
    fixture.recover();
  }
});

test('fields missing or of the wrong kind leave the page whole', async () => {
  const odd = { hour: 25, tickets: 3 };
  const cases = [
    { name: 'an empty answer', scales: {}, rows: 0, empty: true, totals: { Scales: '0', Offline: '0' } },
    {
      name: 'lines without health',
      scales: { scales: [{ scale: 'deli-1', pending: { Item: 2 } }, { scale: 'deli-2' }] },
      rows: 2,
      cells: { 'deli-1': { State: 'Not tried yet', 'Changes pending': '2 Item 2' }, 'deli-2': { 'Changes pending': '—' } },
    },
    {
      name: 'lines of the wrong kinds',
      scales: {
        at: 5,
        store: 7,
        totals: [1, 2],
        scales: [
          null,
          5,
          'x',
          {
            scale: 7,
            state: 3,
            pending: 'x',
            reachable: 'yes',
            since: 7,
            lastContact: 'not a time',
            lastSync: '2027-13-45T99:00:00Z',
            clockDriftSeconds: '4',
            salesToday: '12',
            amountToday: null,
            lastError: { words: 1 },
            failures: 'many',
            gapsToday: -1,
          },
        ],
      },
      rows: 4,
      cells: {
        '(no name)': { State: 'Not tried yet', 'Last contact': 'not a time', 'Clock drift': '—', 'Sales today': '—' },
      },
    },
    {
      name: 'an unknown state',
      scales: { scales: [{ scale: 'x', state: 'sleeping <zz>' }] },
      rows: 1,
      cells: { x: { State: 'sleeping <zz>' } },
    },
    {
      name: 'hours of the wrong kinds',
      hours: {
        day: 7,
        hours: [
          odd,
          { hour: '1', tickets: 2 },
          null,
          { hour: 2, tickets: -5 },
          { hour: 3.5, tickets: 1 },
          { hour: 4, tickets: 1e308 },
          { hour: 4, tickets: 1e308, amount: 1e308 },
          { hour: 5, tickets: 'many' },
        ],
      },
      rows: 8,
      bars: 1,
    },
    { name: 'no hours', hours: { day: '2027-01-04' }, rows: 8, bars: 0, summary: 'No sale yet.' },
    {
      name: 'gaps of the wrong kinds',
      gaps: { gaps: [null, 3, { kind: '<b>x</b>', at: 5, previous: '1' }, { kind: 'skipped', previous: 9, next: 4 }] },
      rows: 8,
      gapRows: [
        ['—', '—', '—', 'Gap', '—', '—'],
        ['—', '—', '—', 'Gap', '—', '—'],
        ['—', '—', '—', '<b>x</b>', '—', '—'],
        ['—', '—', '—', 'Ticket numbers skipped', '9', '4'],
      ],
    },
    { name: 'gaps not a list', gaps: { gaps: { 1: 2 } }, rows: 8, gapRows: [] },
  ];
  try {
    for (const given of cases) {
      const answers = fixtureAnswers();
      for (const route of ['scales', 'hours', 'gaps']) {
        const body = given[route] === undefined ? answers[`/api/${route === 'hours' ? 'reports/hours' : route}`] : given[route];
        fixture.answer(`/api/${route === 'hours' ? 'reports/hours' : route}`, body);
      }
      const { page, console } = await openDashboard();
      assert.match(await page.textContent('#refresh'), /^Updated/, given.name);
      const rows = await readScales(page);
      assert.equal(rows.length, given.rows, given.name);
      if (given.empty) assert.equal(await page.isVisible('#scales-empty'), true, given.name);
      for (const [name, cells] of Object.entries(given.cells || {}))
        for (const [column, want] of Object.entries(cells))
          assert.equal(byName(rows)[name]?.cells[column], want, `${given.name}: ${name}, ${column}`);
      for (const [label, value] of Object.entries(given.totals || {}))
        assert.equal((await readTotals(page))[label]?.value, value, given.name);
      if (given.bars !== undefined) assert.equal(await page.locator('#hours-chart svg rect.bar').count(), given.bars, given.name);
      if (given.summary) assert.equal(await page.textContent('#hours-summary'), given.summary, given.name);
      if (given.gapRows)
        assert.deepEqual(
          await page.$$eval('#gap-rows tr', (trs) => trs.map((tr) => [...tr.cells].map((td) => td.textContent))),
          given.gapRows,
          given.name,
        );
      assert.equal(await page.locator('main b, main img').count(), 0, given.name);
      assert.deepEqual(console.lines(), [], given.name);
      await page.close();
    }
  } finally {
    for (const [route, body] of Object.entries(fixtureAnswers())) fixture.answer(route, body);
  }
});

test('an answer that is not an object is told as not answering', async () => {
  fixture.answer('/api/scales', [1, 2]);
  try {
    const { page, console } = await openDashboard();
    assert.match(await page.textContent('#refresh'), /scales: answers with no object/);
    assert.deepEqual(console.lines(), []);
    await page.close();
  } finally {
    fixture.answer('/api/scales', readFixture('scales.json'));
  }
});
