// Runs the GoogleTest module in a worker: each output line becomes one message, and the
// exit status comes last as "exit N". The message posted first holds the test arguments.
'use strict';
self.onmessage = (event) => {
  self.onmessage = null;
  var Module = {
    arguments: String(event.data).split(' ').filter(Boolean),
    print: (line) => postMessage(line),
    printErr: (line) => postMessage(line),
    onExit: (status) => postMessage(`exit ${status}`),
    mainScriptUrlOrBlob: new URL('corvane_browser_tests.js', self.location.href).href,
  };
  self.Module = Module;
  importScripts('corvane_browser_tests.js');
};
