// A stand-in for the HTTP side of n27 serve: the dashboard's three files from their folder and
// the API's answers from JSON the test sets, so that the page can be driven through every state
// a store goes through (scales offline, fields missing, an API that stops answering) without one.
//
//   node fixture_server.js [--port 8027]    serves fixtures/*.json for working on the page by hand
'use strict';

const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');

const DASHBOARD = path.join(__dirname, '..', '..', 'tools', 'service', 'dashboard');
const FIXTURES = path.join(__dirname, 'fixtures');

const FILES = {
  '/': { file: 'index.html', type: 'text/html; charset=utf-8' },
  '/dashboard.css': { file: 'dashboard.css', type: 'text/css; charset=utf-8' },
  '/dashboard.js': { file: 'dashboard.js', type: 'text/javascript; charset=utf-8' },
};

// The policy the service's HTTP side sends with the page: nothing runs or loads but its own
// files, so a violation shows in the browser's console and fails the test.
const CONTENT_SECURITY_POLICY =
  "default-src 'self'; img-src 'self' data:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

const API = ['/api/scales', '/api/reports/hours', '/api/reports/items', '/api/gaps'];

function readFixture(name) {
  return JSON.parse(fs.readFileSync(path.join(FIXTURES, name), 'utf8'));
}

// The API's answers as the fixtures hold them, by route.
function fixtureAnswers() {
  return {
    '/api/scales': readFixture('scales.json'),
    '/api/reports/hours': readFixture('hours.json'),
    '/api/gaps': readFixture('gaps.json'),
  };
}

// How the API answers: "answer" as set; "hang": never (the request stays open); "status 503":
// that status; "not json": a body that does not parse; "drop": the connection closed unanswered.
const FAILURES = ['hang', 'status 503', 'not json', 'drop'];

function startFixtureServer({ dashboard = DASHBOARD, answers = fixtureAnswers(), port = 0 } = {}) {
  const state = { answers: { ...answers }, mode: 'answer', requests: [], apiAnswered: 0 };
  const hanging = new Map(); // response -> url, of requests kept unanswered

  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://fixture');
    state.requests.push(request.url);
    const file = FILES[url.pathname];
    if (request.method !== 'GET') {
      response.writeHead(405, { Allow: 'GET' }).end();
    } else if (file) {
      response.writeHead(200, {
        'Content-Type': file.type,
        'Cache-Control': 'no-store',
        'Content-Security-Policy': CONTENT_SECURITY_POLICY,
        'X-Content-Type-Options': 'nosniff',
      });
      response.end(fs.readFileSync(path.join(dashboard, file.file)));
    } else if (API.includes(url.pathname)) {
      answerApi(url, response);
    } else {
      response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found');
    }
  });

  function answerApi(url, response) {
    if (state.mode === 'hang') {
      hanging.set(response, url);
      response.on('close', () => hanging.delete(response));
      return;
    }
    if (state.mode === 'drop') return void response.socket.destroy();
    if (state.mode === 'status 503') return void response.writeHead(503, { 'Content-Type': 'text/plain' }).end('busy');
    if (state.mode === 'not json')
      return void response.writeHead(200, { 'Content-Type': 'application/json' }).end('{"scales": [');
    const answer = state.answers[url.pathname];
    if (answer === undefined) return void response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found');
    const body = typeof answer === 'function' ? answer(url) : answer;
    response.writeHead(200, { 'Content-Type': 'application/json', 'Cache-Control': 'no-store' });
    response.end(JSON.stringify(body));
    state.apiAnswered += 1;
  }

  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      const address = server.address();
      resolve({
        url: `http://127.0.0.1:${address.port}/`,
        port: address.port,
        requests: state.requests,
        apiAnswered: () => state.apiAnswered,
        // The answer of one route of the API.
        answer(route, body) {
          if (!API.includes(route)) throw new Error(`no route ${route} in the API`);
          state.answers[route] = body;
        },
        fail(mode) {
          if (!FAILURES.includes(mode)) throw new Error(`unknown failure ${mode}; known: ${FAILURES.join(', ')}`);
          state.mode = mode;
        },
        // Answers again, the requests left hanging too (late, as a service that was stuck does).
        recover() {
          state.mode = 'answer';
          for (const [response, url] of hanging) answerApi(url, response);
          hanging.clear();
        },
        close() {
          for (const response of hanging.keys()) response.destroy();
          server.closeAllConnections();
          return new Promise((done) => server.close(done));
        },
      });
    });
  });
}

module.exports = { startFixtureServer, fixtureAnswers, readFixture, FAILURES };

if (require.main === module) {
  const at = process.argv.indexOf('--port');
  const port = at > 0 ? Number(process.argv[at + 1]) : 8027;
  if (!Number.isInteger(port) || port < 0 || port > 65535) {
    console.error(`--port ${process.argv[at + 1]}: expected a port number`);
    process.exit(2);
  }
  startFixtureServer({ port }).then(
    (fixture) => console.log(`the dashboard with its fixtures on ${fixture.url}`),
    (error) => {
      console.error(`fixture server on 127.0.0.1:${port}: ${error.message}`);
      process.exit(1);
    },
  );
}
