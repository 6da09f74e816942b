#!/usr/bin/env node
// Serves a folder of static files on 127.0.0.1 with the two headers that make a page
// cross-origin isolated, which the threaded engine module needs for SharedArrayBuffer.
//   node tools/web/serve.mjs [folder] [port]     (port 0: any free port)
// Prints "serving FOLDER at http://127.0.0.1:PORT/" once it listens.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const MimeTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.ico': 'image/x-icon',
  '.txt': 'text/plain; charset=utf-8',
  '.map': 'application/json; charset=utf-8',
  '.nnue': 'application/octet-stream',
  '.data': 'application/octet-stream',
};

export const IsolationHeaders = {
  'Cross-Origin-Opener-Policy': 'same-origin',
  'Cross-Origin-Embedder-Policy': 'require-corp',
  'Cross-Origin-Resource-Policy': 'same-origin',
};

// Maps a request path to a file inside root, or null when it would leave root.
export function resolve_path(root, urlPath) {
  let decoded;
  try {
    decoded = decodeURIComponent(urlPath.split('?')[0].split('#')[0]);
  } catch {
    return null;
  }
  if (decoded.includes('\0')) return null;
  const file = path.resolve(root, '.' + path.posix.normalize('/' + decoded));
  if (file !== root && !file.startsWith(root + path.sep)) return null;
  return file;
}

function send(res, status, text, headers = {}) {
  res.writeHead(status, { ...IsolationHeaders, 'Content-Type': 'text/plain; charset=utf-8', ...headers });
  res.end(text);
}

// Resolves to the listening server; `isolated: false` leaves the isolation headers out,
// which shows what an embedding page that forgot them gets. `pages` maps extra paths to
// HTML text served beside the folder (the tests' blank host page).
export function start_server(folder, port = 0, { isolated = true, pages = {} } = {}) {
  const root = fs.realpathSync(path.resolve(folder));
  const server = http.createServer((req, res) => {
    if (req.method !== 'GET' && req.method !== 'HEAD') return send(res, 405, 'method not allowed\n');
    const extra = pages[req.url.split('?')[0]];
    if (extra !== undefined) {
      res.writeHead(200, { ...(isolated ? IsolationHeaders : {}), 'Content-Type': MimeTypes['.html'] });
      return res.end(req.method === 'HEAD' ? undefined : extra);
    }
    let file = resolve_path(root, req.url);
    if (!file) return send(res, 403, 'forbidden\n');
    try {
      if (fs.statSync(file).isDirectory()) file = path.join(file, 'index.html');
      // A symbolic link inside the folder must not lead out of it either.
      const real = fs.realpathSync(file);
      if (real !== root && !real.startsWith(root + path.sep)) return send(res, 403, 'forbidden\n');
      const stat = fs.statSync(real);
      if (!stat.isFile()) return send(res, 404, 'not found\n');
      const type = MimeTypes[path.extname(real).toLowerCase()] || 'application/octet-stream';
      res.writeHead(200, {
        ...(isolated ? IsolationHeaders : {}),
        'Content-Type': type,
        'Content-Length': stat.size,
        'Cache-Control': 'no-cache',
      });
      if (req.method === 'HEAD') return res.end();
      fs.createReadStream(real).on('error', () => res.destroy()).pipe(res);
    } catch {
      send(res, 404, 'not found\n');
    }
  });
  return new Promise((ok, fail) => {
    server.once('error', fail);
    server.listen(port, '127.0.0.1', () => ok(server));
  });
}

if (process.argv[1] && fs.realpathSync(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const folder = process.argv[2] || 'build/wasm/www';
  const port = Number(process.argv[3] ?? process.env.PORT ?? 8080);
  if (!Number.isInteger(port) || port < 0 || port > 65535) {
    console.error(`serve.mjs: bad port '${process.argv[3]}'`);
    process.exit(2);
  }
  if (!fs.existsSync(folder) || !fs.statSync(folder).isDirectory()) {
    console.error(`serve.mjs: no folder '${folder}' (build it with TARGET=wasm tools/build.sh build)`);
    process.exit(1);
  }
  start_server(folder, port).then(
    (server) => console.log(`serving ${folder} at http://127.0.0.1:${server.address().port}/`),
    (err) => {
      console.error(`serve.mjs: ${err.message}`);
      process.exit(1);
    },
  );
}
