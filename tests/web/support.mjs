// Shared pieces of the browser tests: the static server with the isolation headers, a
// headless Chromium driven by puppeteer-core, pages that record their console errors, and
// an engine handle that talks UCI to the Web Worker inside a page.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { start_server } from '../../tools/web/serve.mjs';

export const RepoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const WwwFolder = process.env.CORVANE_WWW || path.join(RepoRoot, 'build/wasm/www');
// Where tests keep what they leave behind (screenshots, measured figures).
export const ArtifactFolder = process.env.CORVANE_WEB_ARTIFACTS || path.join(path.dirname(WwwFolder), 'test-output');

// The npm packages live in web/, not beside the tests.
const webRequire = createRequire(path.join(RepoRoot, 'web/package.json'));
const puppeteer = (await import(pathToFileURL(webRequire.resolve('puppeteer-core')).href)).default;

export const BlankPage = '/corvane-test-host.html';
const BlankHtml = '<!doctype html><html><head><meta charset="utf-8"><title>host</title><link rel="icon" href="data:,"></head><body></body></html>';

// Serves the build folder (and a blank host page) on 127.0.0.1 at a free port.
export async function serve({ folder = WwwFolder, isolated = true, needs = 'corvane.js' } = {}) {
  if (!fs.existsSync(path.join(folder, needs)))
    throw new Error(`${folder} has no ${needs}: build it with TARGET=wasm tools/build.sh build`);
  const server = await start_server(folder, 0, { isolated, pages: { [BlankPage]: BlankHtml } });
  const url = `http://127.0.0.1:${server.address().port}`;
  // The browser keeps its connections open; closing must not wait for them.
  const close = () =>
    new Promise((ok) => {
      server.close(ok);
      server.closeAllConnections();
    });
  return { server, url, close };
}

function find_chromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const file = path.join(dir, name);
      try {
        fs.accessSync(file, fs.constants.X_OK);
        return file;
      } catch {}
    }
  }
  throw new Error('no chromium on PATH (install Debian\'s chromium, or set CHROMIUM)');
}

// A headless Chromium with a fresh profile, removed again on close.
export async function launch_browser() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-chromium-'));
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${profile}`,
  ];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: find_chromium(),
    headless: true,
    args,
    protocolTimeout: 600000,
  });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    try {
      await close();
    } finally {
      fs.rmSync(profile, { recursive: true, force: true });
    }
  };
  return browser;
}

// Opens url in a new tab; page.consoleErrors collects console errors and uncaught
// exceptions, of the page and of its workers.
export async function open_page(browser, url) {
  const page = await browser.newPage();
  page.consoleErrors = [];
  page.on('console', (msg) => {
    if (msg.type() === 'error') page.consoleErrors.push(msg.text());
  });
  page.on('pageerror', (err) => page.consoleErrors.push(String(err)));
  page.on('workercreated', (worker) => {
    worker.on('console', (msg) => {
      if (msg.type() === 'error') page.consoleErrors.push(`worker: ${msg.text()}`);
    });
  });
  await page.goto(url, { waitUntil: 'load' });
  return page;
}

// Starts `new Worker(script)` in the page; lines the worker posts come back to node.
// engine.send(line) posts one UCI line and resolves to the page's clock at posting;
// engine.wait_for(pattern, ms) resolves to the first line (since the last wait) that
// matches. engine.lines holds every {line, at} so far, `at` on the page's clock, so that
// reply times leave out the test's own round trips.
export async function start_engine(page, script = 'corvane.js') {
  const engine = { lines: [], waiters: [], next: 0 };
  const name = `corvaneLine${Math.random().toString(36).slice(2)}`;
  await page.exposeFunction(name, (line, at) => {
    engine.lines.push({ line, at });
    for (const waiter of [...engine.waiters]) waiter();
  });
  await page.evaluate(
    (name, script) => {
      const worker = new Worker(script);
      worker.onmessage = (e) => window[name](String(e.data), performance.now());
      worker.onerror = (e) => window[name](`worker error: ${e.message}`, performance.now());
      window.corvaneEngine = worker;
    },
    name,
    script,
  );
  engine.send = (line) =>
    page.evaluate((l) => {
      window.corvaneEngine.postMessage(l);
      return performance.now();
    }, line);
  // The entry of the last line wait_for returned.
  engine.last = () => engine.lines[engine.next - 1];
  engine.wait_for = (pattern, ms = 30000) =>
    new Promise((ok, fail) => {
      const matches = (line) => (typeof pattern === 'string' ? line === pattern : pattern.test(line));
      const check = () => {
        while (engine.next < engine.lines.length) {
          const entry = engine.lines[engine.next++];
          if (matches(entry.line)) {
            done();
            ok(entry.line);
            return true;
          }
        }
        return false;
      };
      const timer = setTimeout(() => {
        done();
        const tail = engine.lines.slice(-8).map((e) => e.line).join('\n  ');
        fail(new Error(`no line matching ${pattern} within ${ms} ms; last lines:\n  ${tail}`));
      }, ms);
      const done = () => {
        clearTimeout(timer);
        engine.waiters = engine.waiters.filter((w) => w !== check);
      };
      engine.waiters.push(check);
      check();
    });
  return engine;
}
