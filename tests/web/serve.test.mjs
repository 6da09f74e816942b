// The static server: isolation headers, types, and no way out of its folder.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import http from 'node:http';
import { start_server } from '../../tools/web/serve.mjs';

let base, folder, outside, server;

// Raw paths: fetch() would normalise the dot segments away before they reach the server.
function get(rawPath) {
  return new Promise((ok, fail) => {
    const req = http.request({ host: '127.0.0.1', port: server.address().port, path: rawPath }, (res) => {
      let body = '';
      res.on('data', (d) => (body += d));
      res.on('end', () => ok({ status: res.statusCode, headers: res.headers, body }));
    });
    req.on('error', fail);
    req.end();
  });
}

before(async () => {
  base = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-serve-'));
  folder = path.join(base, 'www');
  outside = path.join(base, 'secret.txt');
  fs.mkdirSync(path.join(folder, 'sub'), { recursive: true });
  fs.writeFileSync(path.join(folder, 'index.html'), '<p>home</p>');
  fs.writeFileSync(path.join(folder, 'corvane.wasm'), Buffer.from([0, 97, 115, 109]));
  fs.writeFileSync(path.join(folder, 'corvane.js'), 'postMessage(1)');
  fs.writeFileSync(path.join(folder, 'sub', 'a b.css'), 'p{}');
  fs.writeFileSync(outside, 'secret');
  fs.symlinkSync(outside, path.join(folder, 'link.txt'));
  server = await start_server(folder, 0);
});

after(() => {
  server.close();
  fs.rmSync(base, { recursive: true, force: true });
});

test('files come with their type and the isolation headers', async () => {
  const cases = [
    ['/', 'text/html; charset=utf-8', '<p>home</p>'],
    ['/corvane.js', 'text/javascript; charset=utf-8', 'postMessage(1)'],
    ['/corvane.wasm', 'application/wasm', '\0asm'],
    ['/sub/a%20b.css?v=1', 'text/css; charset=utf-8', 'p{}'],
  ];
  for (const [url, type, body] of cases) {
    const res = await get(url);
    assert.equal(res.status, 200, url);
    assert.equal(res.headers['content-type'], type, url);
    assert.equal(res.body, body, url);
    assert.equal(res.headers['cross-origin-opener-policy'], 'same-origin', url);
    assert.equal(res.headers['cross-origin-embedder-policy'], 'require-corp', url);
  }
});

test('paths that lead out of the folder are refused', async () => {
  for (const url of ['/../secret.txt', '/sub/../../secret.txt', '/%2e%2e/secret.txt', '/..%2fsecret.txt',
                     '/%2e%2e%5csecret.txt', '/link.txt', '/%00', '/%zz']) {
    const res = await get(url);
    assert.ok(res.status === 403 || res.status === 404, `${url}: ${res.status}`);
    assert.ok(!res.body.includes('secret'), url);
  }
});

test('missing files and other methods get errors, not crashes', async () => {
  assert.equal((await get('/nothing.js')).status, 404);
  const res = await new Promise((ok) =>
    http.request({ host: '127.0.0.1', port: server.address().port, path: '/', method: 'POST' }, ok).end());
  assert.equal(res.statusCode, 405);
  assert.equal((await get('/')).status, 200);
});
