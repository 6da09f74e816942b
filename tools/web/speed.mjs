#!/usr/bin/env node
// Speed of the browser build beside the native builds of the same tree, in one run:
// bench nodes per second with 1 and 4 threads, the module's size and the time until the
// worker (and the page, when the build folder has one) is ready.
//   node tools/web/speed.mjs [repeats]
// Native engines: build/release-native/corvane and build/release-avx2/corvane (either may
// be missing; CORVANE_NATIVE and CORVANE_AVX2 override). Prints a Markdown table and
// writes it, with the raw figures, to build/wasm/test-output/speed.json.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { RepoRoot, WwwFolder, ArtifactFolder, serve, launch_browser, open_page, start_engine, BlankPage }
  from '../../tests/web/support.mjs';

const repeats = Number(process.argv[2] || 3);
const note = (text) => process.stderr.write(`${text}\n`);
const Benches = { 1: ['16', '1', '13'], 4: ['16', '4', '13'] };
const natives = {
  native: process.env.CORVANE_NATIVE || path.join(RepoRoot, 'build/release-native/corvane'),
  avx2: process.env.CORVANE_AVX2 || path.join(RepoRoot, 'build/release-avx2/corvane'),
};

const nps_of = (text) => Number(/Nodes\/second\s*:\s*(\d+)/.exec(text)?.[1] ?? NaN);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function native_nps(binary, args) {
  const run = spawnSync(binary, ['bench', ...args], { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`${binary} bench failed: ${run.stderr}`);
  return nps_of(run.stderr);
}

const site = await serve();
const browser = await launch_browser();
const figures = { nps: {}, sizes: {}, load: {} };
try {
  // Time to a ready engine in a fresh page, first with the bare worker.
  const workerReady = [];
  for (let i = 0; i < repeats; ++i) {
    const page = await open_page(browser, site.url + BlankPage);
    const engine = await start_engine(page);
    const started = await page.evaluate(() => performance.now());
    await engine.send('isready');
    await engine.wait_for('readyok', 60000);
    workerReady.push(engine.last().at - started);
    await page.close();
  }
  figures.load.workerReadyMs = median(workerReady);
  note(`worker ready in ${workerReady.map((x) => x.toFixed(0)).join(', ')} ms`);
  if (fs.existsSync(path.join(WwwFolder, 'index.html'))) {
    const pageLoad = [];
    for (let i = 0; i < repeats; ++i) {
      const page = await browser.newPage();
      const started = Date.now();
      await page.goto(site.url + '/', { waitUntil: 'load' });
      pageLoad.push(Date.now() - started);
      await page.close();
    }
    figures.load.pageLoadMs = median(pageLoad);
  }

  const page = await open_page(browser, site.url + BlankPage);
  const engine = await start_engine(page);
  await engine.send('uci');
  await engine.wait_for('uciok', 60000);
  for (const threads of [1, 4]) {
    const runs = { browser: [] };
    for (let i = 0; i < repeats; ++i) {
      await engine.send(`bench ${Benches[threads].join(' ')}`);
      runs.browser.push(nps_of(await engine.wait_for(/^Nodes\/second/, 600000)));
      note(`${threads} threads, run ${i + 1}: browser ${runs.browser.at(-1)} nps`);
      for (const [name, binary] of Object.entries(natives)) {
        if (!fs.existsSync(binary)) continue;
        (runs[name] ??= []).push(native_nps(binary, Benches[threads]));
      }
    }
    figures.nps[threads] = Object.fromEntries(Object.entries(runs).map(([k, v]) => [k, median(v)]));
  }
  await page.close();
} finally {
  await browser.close();
  await site.close();
}

for (const file of fs.readdirSync(WwwFolder)) {
  if (!/^corvane-engine\.(wasm|js)$|^corvane-engine\.worker\.js$|^corvane\.js$/.test(file)) continue;
  const bytes = fs.readFileSync(path.join(WwwFolder, file));
  figures.sizes[file] = { bytes: bytes.length, gzip: zlib.gzipSync(bytes, { level: 9 }).length };
}

const mb = (n) => (n / 1048576).toFixed(1) + ' MiB';
const rows = ['| threads | browser nps | native nps | browser / native | avx2 nps | browser / avx2 |', '|---|---|---|---|---|---|'];
for (const threads of [1, 4]) {
  const n = figures.nps[threads];
  const ratio = (x) => (x ? `${Math.round((100 * n.browser) / x)}%` : 'n/a');
  rows.push(`| ${threads} | ${n.browser} | ${n.native ?? 'n/a'} | ${ratio(n.native)} | ${n.avx2 ?? 'n/a'} | ${ratio(n.avx2)} |`);
}
const wasm = figures.sizes['corvane-engine.wasm'];
const text = [
  ...rows,
  '',
  `Module: corvane-engine.wasm ${mb(wasm.bytes)} (${mb(wasm.gzip)} gzipped), network included.`,
  `Worker ready (new Worker to readyok): ${figures.load.workerReadyMs.toFixed(0)} ms` +
    (figures.load.pageLoadMs !== undefined ? `; page load event: ${figures.load.pageLoadMs} ms.` : '.'),
].join('\n');
console.log(text);
fs.mkdirSync(ArtifactFolder, { recursive: true });
fs.writeFileSync(path.join(ArtifactFolder, 'speed.json'), JSON.stringify({ ...figures, table: text }, null, 2));
