// What both dashboard tests share: the system's Chromium under playwright-core (nothing is
// downloaded: the browser is the one installed, found on PATH or named by VX_CHROMIUM), a page
// whose console is watched, the page's own checks of contrast and width, and the options.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

function loadPlaywright() {
  try {
    return require('playwright-core');
  } catch (error) {
    throw new Error(`playwright-core is not installed in ${__dirname}/node_modules (${error.code}): run scripts/install-deps.sh`);
  }
}

function findChromium() {
  if (process.env.VX_CHROMIUM) return process.env.VX_CHROMIUM;
  for (const folder of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(folder, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {
        // not in this folder
      }
    }
  }
  throw new Error(
    'no chromium on PATH (Debian: apt-get install chromium; scripts/install-deps.sh does); VX_CHROMIUM may name one',
  );
}

async function launchChromium() {
  const { chromium } = loadPlaywright();
  // Chromium's own traffic (updates, sync, lookups of its vendor's hosts) is turned off: the
  // tests' only peer is the server on loopback.
  return chromium.launch({
    executablePath: findChromium(),
    args: [
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      '--disable-quic',
      '--disable-gpu',
    ],
  });
}

// Every console line of the page but its debug and info, and every uncaught error; allowed(message)
// may let some through (the browser's own line for a request the server refused).
function watchConsole(page) {
  const seen = [];
  page.on('console', (message) => {
    if (['error', 'warning', 'assert'].includes(message.type()))
      seen.push({ type: message.type(), text: message.text(), url: message.location().url || '' });
  });
  page.on('pageerror', (error) => seen.push({ type: 'pageerror', text: error.message, url: '' }));
  return {
    lines: (allowed = () => false) =>
      seen.filter((message) => !allowed(message)).map((m) => `${m.type}: ${m.text} ${m.url}`.trim()),
    clear: () => seen.splice(0),
  };
}

// Runs in the page: every element showing text of its own whose contrast against the
// background it is drawn on falls below 4.5:1 (3:1 for large text).
function lowContrastInPage() {
  const channels = (colour) => {
    const parts = colour.match(/[\d.]+/g);
    return parts ? parts.map(Number) : [0, 0, 0, 0];
  };
  const luminance = ([r, g, b]) => {
    const linear = (c) => (c / 255 <= 0.03928 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4);
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
  };
  const backgroundOf = (element) => {
    for (let node = element; node; node = node.parentElement) {
      const [r, g, b, a = 1] = channels(getComputedStyle(node).backgroundColor);
      if (a > 0) return [r, g, b];
    }
    return [255, 255, 255];
  };
  const found = [];
  for (const element of document.body.querySelectorAll('*')) {
    if (element.closest('svg') && element.tagName !== 'text') continue;
    const ownText = [...element.childNodes].some((node) => node.nodeType === Node.TEXT_NODE && node.textContent.trim() !== '');
    if (!ownText || element.getClientRects().length === 0) continue;
    const style = getComputedStyle(element);
    const text = channels(element.tagName === 'text' ? style.fill : style.color);
    const back = backgroundOf(element);
    const [lighter, darker] = [luminance(text), luminance(back)].sort((a, b) => b - a);
    const ratio = (lighter + 0.05) / (darker + 0.05);
    const size = parseFloat(style.fontSize);
    const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
    if (ratio < (large ? 3 : 4.5))
      found.push(`${element.tagName.toLowerCase()} "${element.textContent.trim().slice(0, 40)}": ${ratio.toFixed(2)}:1`);
  }
  return found;
}

// --name value pairs of the command line.
function options(names) {
  const given = {};
  for (let k = 2; k < process.argv.length; k += 2) {
    const name = process.argv[k].replace(/^--/, '');
    if (!names.includes(name) || k + 1 >= process.argv.length) {
      console.error(`usage: ${path.basename(process.argv[1])} ${names.map((n) => `--${n} VALUE`).join(' ')}`);
      process.exit(2);
    }
    given[name] = process.argv[k + 1];
  }
  return given;
}

module.exports = { launchChromium, watchConsole, lowContrastInPage, options };
