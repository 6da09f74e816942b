// Bundles the analysis board into a folder of static files:
//   node web/build.mjs OUT_DIR
// writes OUT_DIR/index.html, app.js and app.css (pieces and board are inlined).
import { build } from 'esbuild';
import { copyFile, mkdir } from 'node:fs/promises';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const out = resolve(process.argv[2] || join(here, '..', 'build', 'wasm', 'www'));
await mkdir(out, { recursive: true });
await build({
  entryPoints: { app: join(here, 'src', 'main.js') },
  bundle: true,
  format: 'esm',
  minify: true,
  sourcemap: true,
  target: 'es2020',
  outdir: out,
  logLevel: 'warning',
});
await build({
  entryPoints: { app: join(here, 'src', 'style.css') },
  bundle: true,
  minify: true,
  outdir: out,
  logLevel: 'warning',
});
await copyFile(join(here, 'index.html'), join(out, 'index.html'));
console.log(`page written to ${out}`);
