// The C++ tests of the chess core and of the network kernels (SIMD128 against the scalar
// code), built for the browser and run there: WebAssembly is the only 32-bit target.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { WwwFolder, serve, launch_browser, open_page, start_engine, BlankPage } from './support.mjs';

const TestFolder = process.env.CORVANE_TEST_WWW || path.join(path.dirname(WwwFolder), 'test-www');

test('the core and network tests pass in the browser', async (t) => {
  const site = await serve({ folder: TestFolder, needs: 'corvane_browser_tests.wasm' });
  t.after(() => site.close());
  const browser = await launch_browser();
  t.after(() => browser.close());
  const page = await open_page(browser, site.url + BlankPage);
  const run = await start_engine(page, 'unit_worker.js');
  await run.send('--gtest_brief=1');
  const status = await run.wait_for(/^exit \d+$/, 600000);
  const output = run.lines.map((e) => e.line);
  const summary = output.filter((l) => /^\[  (PASSED|FAILED)  \]|^\[  SKIPPED \]/.test(l));
  t.diagnostic(summary.join('; '));
  assert.equal(status, 'exit 0', output.filter((l) => !l.startsWith('[       OK ]')).slice(-60).join('\n'));
  assert.ok(output.some((l) => /^\[  PASSED  \] \d+ tests?\.$/.test(l)), output.slice(-20).join('\n'));
  assert.deepEqual(page.consoleErrors, []);
});
