// Corvane's Web Worker: `new Worker("corvane.js")`. Every message posted to it is one UCI
// input line (a string); every message it posts back is one output line (a string).
// The engine module needs threads over shared memory, so the page must be cross-origin
// isolated (Cross-Origin-Opener-Policy: same-origin, Cross-Origin-Embedder-Policy:
// require-corp), and the browser must run WebAssembly SIMD; otherwise each message gets one
// error line back.
'use strict';

const CorvaneNotIsolated =
  'info string ERROR: Corvane needs a cross-origin isolated page for its threads: serve it ' +
  'with Cross-Origin-Opener-Policy: same-origin and Cross-Origin-Embedder-Policy: require-corp';

const CorvaneNoSimd =
  'info string ERROR: Corvane needs a browser with WebAssembly 128-bit SIMD, which this one lacks';

// The smallest module with a vector instruction: () -> v128 { i8x16.splat(i32.const 0) }.
const hasSimd = () =>
  WebAssembly.validate(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0,
                                       10, 8, 1, 6, 0, 65, 0, 253, 15, 11]));

const refusal = typeof SharedArrayBuffer === 'undefined' || self.crossOriginIsolated === false
  ? CorvaneNotIsolated : hasSimd() ? null : CorvaneNoSimd;

if (refusal) {
  postMessage(refusal);
  self.onmessage = () => postMessage(refusal);
} else {
  // Lines posted before the module is ready wait here, in order.
  const pending = [];
  let ready = false;
  let exitStatus = null;
  const post = (line) => Module.ccall('corvane_post_input', null, ['string'], [line]);

  self.onmessage = (event) => {
    const line = String(event.data);
    // After "quit" or a fatal error, as a console engine's process would be gone.
    if (exitStatus !== null)
      postMessage(`info string ERROR: Corvane has ended (exit status ${exitStatus}); start a new worker`);
    else if (ready) post(line);
    else pending.push(line);
  };

  // Read by the module script below: standard output and standard error both become
  // messages, as a console shows both; the search threads load the module script itself.
  var Module = {
    print: (line) => postMessage(line),
    printErr: (line) => postMessage(line),
    mainScriptUrlOrBlob: new URL('corvane-engine.js', self.location.href).href,
    onExit: (status) => {
      exitStatus = status;
    },
    onRuntimeInitialized: () => {
      ready = true;
      for (const line of pending.splice(0)) post(line);
    },
  };
  importScripts('corvane-engine.js');
}
