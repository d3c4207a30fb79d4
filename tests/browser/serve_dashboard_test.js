// The dashboard against a real store: n27 serve with its HTTP side on a free port, a fleet of
// eight simulated scales of which one is switched off, sales pushed by every scale. The page
// shows the eight, the offline one marked at once, the sales counts the store's database holds
// and the hours chart, without a line on the console; and it tells when serve has stopped.
//
//   node serve_dashboard_test.js --n27 N27 --plugin PLUGIN --samples SAMPLES [--out FOLDER]
//
// Exits 77, which ctest takes as skipped, while n27 serve does not take an [http] section.
'use strict';

const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const { after, before, test } = require('node:test');

const { launchChromium, watchConsole, lowContrastInPage, options } = require('./browser.js');

const given = options(['n27', 'plugin', 'samples', 'out']);
for (const name of ['n27', 'plugin', 'samples'])
  if (!given[name]) {
    console.error(`--${name} is needed`);
    process.exit(2);
  }
const out = given.out || process.cwd();
const SCALES = 8;
const OFFLINE = 8; // the scale switched off for the whole run
const NEXT_REFRESH_MS = 5000;
const START_MS = 60000; // n27 under the sanitizers on a loaded machine starts slowly

const n27Args = (...args) => ['--plugin', given.plugin, ...args];
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'n27-dashboard-'));

// n27 run to its end: its status and what it wrote.
function runN27(...args) {
  const run = spawnSync(given.n27, n27Args(...args), { encoding: 'utf8', timeout: START_MS });
  if (run.error) throw new Error(`n27 ${args.join(' ')}: ${run.error.message}`);
  return run;
}

function checkedN27(...args) {
  const run = runN27(...args);
  assert.equal(run.status, 0, `n27 ${args.join(' ')} exited ${run.status}: ${run.stderr}`);
  return run.stdout;
}

// Until serve has an HTTP side there is nothing to test: its configuration refuses [http].
function serveTakesHttp() {
  const probe = path.join(work, 'probe.toml');
  fs.writeFileSync(probe, '[store]\nid = "1"\n[http]\nlisten = "127.0.0.1:8027"\n');
  const run = runN27('config', 'check', '--config', probe);
  if (run.status === 0) return true;
  if (/unknown key in the file http\b/.test(run.stderr)) return false;
  throw new Error(`n27 config check of a store with [http] exited ${run.status}: ${run.stderr}`);
}

if (!serveTakesHttp()) {
  console.log('skipped: n27 serve has no HTTP side yet ([http] is refused by its configuration)');
  fs.rmSync(work, { recursive: true, force: true });
  process.exit(77);
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// A long-running n27: its lines on one stream read as they come, everything kept for the report.
class Running {
  constructor(name, args) {
    this.name = name;
    this.log = '';
    this.child = spawn(given.n27, n27Args(...args), { stdio: ['ignore', 'pipe', 'pipe'] });
    this.exited = new Promise((resolve) =>
      this.child.once('exit', (code, signal) => resolve(signal ? -os.constants.signals[signal] : code)),
    );
    this.lines = { stdout: [], stderr: [] };
    this.waiters = [];
    for (const stream of ['stdout', 'stderr'])
      readline.createInterface({ input: this.child[stream] }).on('line', (line) => {
        this.log += `${line}\n`;
        this.lines[stream].push(line);
        for (const waiter of this.waiters) waiter();
      });
  }

  // The lines of the stream once `done(lines)` holds of them.
  until(stream, done, what) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(
        () => finish(new Error(`${this.name}: no ${what} within ${START_MS / 1000} s; it wrote:\n${this.log}`)),
        START_MS,
      );
      const check = () => {
        if (done(this.lines[stream])) finish(null);
      };
      const gone = (code) => finish(new Error(`${this.name} exited ${code} before ${what}; it wrote:\n${this.log}`));
      const finish = (error) => {
        clearTimeout(timer);
        this.waiters = this.waiters.filter((waiter) => waiter !== check);
        if (error) reject(error);
        else resolve(this.lines[stream]);
      };
      this.waiters.push(check);
      this.exited.then(gone);
      check();
    });
  }

  async stop() {
    if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill('SIGTERM');
    return this.exited;
  }
}

let fleet;
let serve;
let browser;
let dashboard; // the page's address
let intakePort;

before(async () => {
  fs.mkdirSync(out, { recursive: true });
  fleet = new Running('the scale fleet', [
    'scale-sim',
    '--fleet',
    String(SCALES),
    '--listen',
    '127.0.0.1:0',
    '--state',
    path.join(work, 'fleet'),
    '--memory-size',
    '1024',
    '--offline',
    `${OFFLINE}:0:600`,
  ]);
  const listening = await fleet.until('stdout', (lines) => lines.length >= SCALES, `${SCALES} scales listening`);
  const ports = listening.slice(0, SCALES).map((line) => Number(JSON.parse(line).listen.split(':').pop()));

  const httpPort = await freePort();
  const config = path.join(work, 'store.toml');
  let text = '[store]\nid = "0042"\ndatabase = "store.db"\n[intake]\naddress = "127.0.0.1:0"\n';
  text += `[http]\nlisten = "127.0.0.1:${httpPort}"\n`;
  ports.forEach((port, k) => {
    text += `[[scale]]\nname = "scale-${k + 1}"\naddress = "127.0.0.1:${port}"\nDeviceID = "${k + 1}"\ntables = ["Tare"]\n`;
  });
  fs.writeFileSync(config, text);
  checkedN27('import', '--config', config, '--table', 'Tare', path.join(given.samples, 'tares.json'));

  serve = new Running('n27 serve', ['serve', '--config', config]);
  const started = await serve.until(
    'stderr',
    (lines) => lines.some((line) => /sales on UDP port \d+/.test(line)),
    'line saying where it takes sales',
  );
  intakePort = Number(started.find((line) => /sales on UDP port/.test(line)).match(/sales on UDP port (\d+)/)[1]);
  dashboard = `http://127.0.0.1:${httpPort}/`;
  const until = Date.now() + START_MS;
  for (;;) {
    const answered = await fetch(`${dashboard}api/scales`).then(
      (response) => response.ok,
      () => false,
    );
    if (answered) break;
    if (Date.now() > until) throw new Error(`n27 serve does not answer on ${dashboard}api/scales; it wrote:\n${serve.log}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }

  // Every scale pushes the sample session with its own scale number, the offline one too: its
  // sales link is not its sync link.
  checkedN27(
    'scale-sim',
    '--push',
    `127.0.0.1:${intakePort}`,
    '--sales',
    path.join(given.samples, 'rt', 'new_protocol.hex'),
    '--scales',
    String(SCALES),
    '--scale-number',
    '1',
  );
  browser = await launchChromium();
});

after(async () => {
  if (browser) await browser.close();
  if (serve) await serve.stop();
  if (fleet) await fleet.stop();
  fs.rmSync(work, { recursive: true, force: true });
});

// Tickets the store holds per scale number, stored today (UTC), as n27 tickets tells them.
function ticketsToday() {
  const today = new Date().toISOString().slice(0, 10);
  const csv = checkedN27('tickets', '--db', path.join(work, 'store.db'), '--since', today, '--format', 'csv').trim().split('\n');
  const scaleColumn = csv[0].split(',').indexOf('scale');
  const counts = {};
  for (const row of csv.slice(1)) {
    const scale = row.split(',')[scaleColumn];
    counts[scale] = (counts[scale] || 0) + 1;
  }
  return counts;
}

test("the store's eight scales, the offline one marked, the sales the database holds, the hours drawn", async () => {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const console = watchConsole(page);
  await page.goto(dashboard);
  await page.waitForFunction((count) => document.querySelectorAll('#scale-rows tr').length === count, SCALES, {
    timeout: NEXT_REFRESH_MS,
  });
  await page.waitForFunction(
    (name) => [...document.querySelectorAll('#scale-rows tr.state-unreachable th')].some((th) => th.textContent === name),
    `scale-${OFFLINE}`,
    { timeout: NEXT_REFRESH_MS },
  );

  const readRows = () =>
    page.$$eval('#scale-rows tr', (trs) =>
      trs.map((tr) => ({
        name: tr.querySelector('th').textContent,
        offline: tr.classList.contains('state-unreachable'),
        // The count, without the note of gaps below it and without digit grouping.
        sales: tr.querySelector('[data-label="Sales today"]').innerText.split('\n')[0].replace(/\D/g, ''),
      })),
    );
  const rows = await readRows();
  assert.deepEqual(
    rows.map((row) => row.name),
    Array.from({ length: SCALES }, (_, k) => `scale-${k + 1}`),
  );
  assert.deepEqual(
    rows.filter((row) => row.offline).map((row) => row.name),
    [`scale-${OFFLINE}`],
  );

  // The counts shown are the database's (scale-K is scale number K), once the page has refreshed past the push.
  const stored = ticketsToday();
  const expected = Array.from({ length: SCALES }, (_, k) => String(stored[String(k + 1)] || 0));
  assert.ok(
    expected.every((count) => count !== '0'),
    `every scale pushed: ${JSON.stringify(stored)}`,
  );
  let shown = [];
  for (const until = Date.now() + NEXT_REFRESH_MS; Date.now() < until; await page.waitForTimeout(200)) {
    shown = (await readRows()).map((row) => row.sales);
    if (shown.join() === expected.join()) break;
  }
  assert.deepEqual(shown, expected);

  // The hours chart is drawn, and its bars add up to the service's report of the same day.
  assert.equal((await page.locator('#hours-chart svg text.tick').count()) >= 24, true);
  const day = (await (await fetch(`${dashboard}api/scales`)).json()).at.slice(0, 10);
  const report = await (await fetch(`${dashboard}api/reports/hours?day=${day}`)).json();
  const reported = report.hours.reduce((sum, hour) => sum + hour.tickets, 0);
  const drawn = await page.$$eval('#hours-chart svg rect.bar title', (titles) =>
    titles.reduce((sum, title) => sum + Number(title.textContent.match(/: ([\d,]+) tickets?/)[1].replace(/,/g, '')), 0),
  );
  assert.equal(drawn, reported);

  assert.match(await page.textContent('#refresh'), /^Updated/);
  assert.deepEqual(await page.evaluate(lowContrastInPage), []);
  await page.screenshot({ path: path.join(out, 'serve-1280x800.png') });
  await page.setViewportSize({ width: 390, height: 844 });
  await page.waitForFunction(() => document.querySelector('#hours-chart svg').getAttribute('width') <= 390);
  assert.ok((await page.evaluate(() => document.documentElement.scrollWidth)) <= 390);
  await page.screenshot({ path: path.join(out, 'serve-390x844.png'), fullPage: true });
  assert.deepEqual(console.lines(), []);

  // serve stopped: the page says so at its next refresh, with only the browser's own lines about
  // the refused requests on the console.
  assert.equal(await serve.stop(), 0, serve.log);
  await page.waitForSelector('#refresh.down', { timeout: NEXT_REFRESH_MS });
  assert.match(await page.textContent('#refresh'), /(scales|hours|gaps): cannot be reached/);
  assert.deepEqual(
    console.lines((message) => /^Failed to load resource: net::/.test(message.text) && message.url.includes('/api/')),
    [],
  );
  await page.close();
});
