// The engine module in a real browser: the worker's UCI interface, its answers during a
// search, the memory model, and the bench signature against the native build.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { RepoRoot, serve, launch_browser, open_page, start_engine, BlankPage } from './support.mjs';

const NativeEngine = process.env.CORVANE_NATIVE || path.join(RepoRoot, 'build/release-native/corvane');

let site, browser;

before(async () => {
  site = await serve();
  browser = await launch_browser();
});

after(async () => {
  await browser?.close();
  await site?.close();
});

// A fresh page with the engine started and past "uciok".
async function engine_page(t) {
  const page = await open_page(browser, site.url + BlankPage);
  t.after(() => page.close());
  const engine = await start_engine(page);
  await engine.send('uci');
  await engine.wait_for('uciok', 60000);
  engine.page = page;
  // Whatever a test does, no worker may fail, and the search clock, read on several
  // workers, never runs backwards.
  t.after(() => {
    const lines = engine.lines.map((e) => e.line);
    assert.deepEqual(lines.filter((l) => / time -\d/.test(l) || l.startsWith('worker')), []);
    assert.deepEqual(page.consoleErrors, []);
  });
  return engine;
}

function native_bench_nodes(args) {
  assert.ok(fs.existsSync(NativeEngine), `no native engine at ${NativeEngine}: build it with tools/build.sh build`);
  // The summary goes to standard error.
  const run = spawnSync(NativeEngine, ['bench', ...args], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  assert.equal(run.status, 0, run.stderr);
  return run.stderr;
}

function nodes_of(text) {
  const m = /Nodes searched\s*:\s*(\d+)/.exec(text);
  assert.ok(m, `no node count in: ${text.slice(-300)}`);
  return Number(m[1]);
}

test('the worker answers uci and isready, one line per message', async (t) => {
  const engine = await engine_page(t);
  const lines = engine.lines.map((e) => e.line);
  assert.match(lines.find((l) => l.startsWith('id name ')), /^id name Corvane /);
  assert.ok(lines.includes('option name Threads type spin default 1 min 1 max 32'), lines.join('\n'));
  assert.ok(lines.every((l) => !l.includes('\n')), 'a message held more than one line');
  await engine.send('isready');
  await engine.wait_for('readyok', 5000);
  // Several lines in one message count as several commands, as on a console.
  await engine.send('isready\nisready\r\n');
  await engine.wait_for('readyok', 5000);
  await engine.wait_for('readyok', 5000);
  await engine.send('compiler');
  assert.match(await engine.wait_for(/^Compilation settings include:/, 5000), / 32bit SIMD128 POPCNT/);
  await engine.send('frobnicate');
  assert.equal(await engine.wait_for(/^info string/, 5000), 'info string Unknown command: frobnicate');
  assert.deepEqual(engine.page.consoleErrors, []);
});

test('bench in the browser counts the native build\'s nodes', async (t) => {
  const engine = await engine_page(t);
  await engine.send('bench');
  const browserNodes = nodes_of(await engine.wait_for(/^Nodes searched/, 600000));
  assert.equal(browserNodes, nodes_of(native_bench_nodes([])));
});

test('bench answers isready while it runs and ends on stop', async (t) => {
  const engine = await engine_page(t);
  await engine.send('bench');
  await engine.wait_for(/^Position: 2\/47 /, 30000);
  // The whole bench takes seconds: these come from the loop's look at waiting messages.
  await engine.send('isready');
  await engine.wait_for('readyok', 3000);
  await engine.send('stop');
  await engine.send('isready');
  await engine.wait_for('readyok', 3000);
  const positions = engine.lines.filter((e) => e.line.startsWith('Position: ')).length;
  assert.ok(positions < 47, `${positions} positions`);
  assert.ok(!engine.lines.some((e) => e.line.startsWith('Nodes searched')));
});

// "quit" must also end a running search with its move, as on a console.
for (const [threads, command] of [[1, 'stop'], [4, 'stop'], [4, 'quit']]) {
  test(`${command} during go infinite with ${threads} threads gives bestmove within 200 ms`, async (t) => {
    const engine = await engine_page(t);
    await engine.send(`setoption name Threads value ${threads}`);
    await engine.send('position startpos moves e2e4 e7e5');
    await engine.send('isready');
    await engine.wait_for('readyok', 10000);
    await engine.send('go infinite');
    await engine.wait_for(/^info depth 8 /, 30000);
    // The command loop keeps answering while the search threads run.
    const asked = await engine.send('isready');
    await engine.wait_for('readyok', 1000);
    assert.ok(engine.last().at - asked < 200, `readyok after ${engine.last().at - asked} ms`);
    assert.ok(!engine.lines.some((e) => e.line.startsWith('bestmove')), 'the search ended by itself');
    const stopped = await engine.send(command);
    assert.match(await engine.wait_for(/^bestmove /, 5000), /^bestmove [a-h][1-8][a-h][1-8]/);
    const delay = engine.last().at - stopped;
    assert.ok(delay < 200, `bestmove ${delay.toFixed(0)} ms after ${command}`);
  });
}

test('after quit or a fatal error the worker says the engine has ended', async (t) => {
  const cases = [
    [['quit'], 0],
    // A network that cannot be loaded ends the engine as it ends the console program.
    [['setoption name EvalFile value missing.nnue', 'go depth 1'], 1],
  ];
  for (const [commands, status] of cases) {
    const engine = await engine_page(t);
    for (const command of commands) await engine.send(command);
    if (status) await engine.wait_for('info string ERROR: The engine will be terminated now.', 10000);
    // The exit reaches the worker script a moment after the last line.
    let reply;
    for (let tries = 0; tries < 50 && !reply; ++tries) {
      await engine.send('isready');
      reply = await engine.wait_for(/^(readyok|info string ERROR: Corvane has ended)/, 100).catch(() => null);
    }
    assert.equal(reply, `info string ERROR: Corvane has ended (exit status ${status}); start a new worker`);
  }
});

// Threads can only beat one thread where there is a second processor to run on.
const OneProcessor = os.availableParallelism() < 2 && 'needs two processors';

test('4 threads search clearly more nodes per second than 1', { skip: OneProcessor }, async (t) => {
  const engine = await engine_page(t);
  const nps = {};
  for (const threads of [1, 4]) {
    await engine.send(`setoption name Threads value ${threads}`);
    await engine.send('ucinewgame');
    await engine.send('position fen r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 9');
    await engine.send('go movetime 2000');
    await engine.wait_for(/^bestmove /, 10000);
    const last = engine.lines.filter((e) => / nps \d+/.test(e.line)).at(-1).line;
    nps[threads] = Number(/ nps (\d+)/.exec(last)[1]);
  }
  t.diagnostic(`nps: 1 thread ${nps[1]}, 4 threads ${nps[4]}`);
  assert.ok(nps[4] > 1.3 * nps[1], `1 thread ${nps[1]} nps, 4 threads ${nps[4]} nps`);
});

test('the memory grows for the most threads and a big Hash; more is refused, the old table kept', async (t) => {
  const engine = await engine_page(t);
  const cases = [
    // [option, value, failure line or null]
    ['Threads', 32, null],
    ['Hash', 512, null],
    ['Hash', 3000, 'info string Failed to allocate 3000MB for the transposition table; keeping 512MB'],
    // Past 4 GB a 32-bit size would wrap around to a tiny table.
    ['Hash', 4097, 'info string Failed to allocate 4097MB for the transposition table; keeping 512MB'],
    ['Hash', 33554432, 'info string Failed to allocate 33554432MB for the transposition table; keeping 512MB'],
    // So many workers and their stacks would not fit: the module would abort.
    ['Threads', 64, 'info string Option Threads needs a number from 1 to 32, not 64'],
  ];
  for (const [name, value, failure] of cases) {
    await engine.send(`setoption name ${name} value ${value}`);
    await engine.send('isready');
    const reply = await engine.wait_for(/^(readyok|info string)/, 60000);
    if (failure) {
      assert.equal(reply, failure);
      await engine.wait_for('readyok', 5000);
    } else {
      assert.equal(reply, 'readyok', `${name} ${value}`);
    }
  }
  // The kept table still serves a search.
  await engine.send('go depth 8');
  await engine.wait_for(/^bestmove /, 30000);
});

test('a page that is not cross-origin isolated gets one clear error line per message', async (t) => {
  const plain = await serve({ isolated: false });
  t.after(() => plain.close());
  const page = await open_page(browser, plain.url + BlankPage);
  t.after(() => page.close());
  assert.equal(await page.evaluate(() => self.crossOriginIsolated), false);
  const engine = await start_engine(page);
  const error = await engine.wait_for(/^info string ERROR: /, 10000);
  assert.match(error, /Cross-Origin-Opener-Policy: same-origin and Cross-Origin-Embedder-Policy: require-corp/);
  await engine.send('uci');
  assert.equal(await engine.wait_for(/./, 5000), error);
  assert.ok(!engine.lines.some((e) => e.line === 'uciok'));
  assert.deepEqual(page.consoleErrors, []);
});
