// Corvane's Web Worker: `new Worker("corvane.js")`. Every message posted to it is one UCI
// input line (a string); every message it posts back is one output line (a string).
// The engine module needs threads over shared memory, so the page must be cross-origin
// isolated (Cross-Origin-Opener-Policy: same-origin, Cross-Origin-Embedder-Policy:
// require-corp); otherwise each message gets the one error line below back.
'use strict';

const CorvaneNotIsolated =
  'info string ERROR: Corvane needs a cross-origin isolated page for its threads: serve it ' +
  'with Cross-Origin-Opener-Policy: same-origin and Cross-Origin-Embedder-Policy: require-corp';

if (typeof SharedArrayBuffer === 'undefined' || self.crossOriginIsolated === false) {
  postMessage(CorvaneNotIsolated);
  self.onmessage = () => postMessage(CorvaneNotIsolated);
} else {
  // Lines posted before the module is ready wait here, in order.
  const pending = [];
  let ready = false;
  const post = (line) => Module.ccall('corvane_post_input', null, ['string'], [line]);

  self.onmessage = (event) => {
    const line = String(event.data);
    if (ready) post(line);
    else pending.push(line);
  };

  // Read by the module script below: standard output and standard error both become
  // messages, as a console shows both; the search threads load the module script itself.
  var Module = {
    print: (line) => postMessage(line),
    printErr: (line) => postMessage(line),
    mainScriptUrlOrBlob: new URL('corvane-engine.js', self.location.href).href,
    onRuntimeInitialized: () => {
      ready = true;
      for (const line of pending.splice(0)) post(line);
    },
  };
  importScripts('corvane-engine.js');
}
