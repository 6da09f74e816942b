// Talks UCI to the engine worker: one line per message each way. Searches are
// queued so that a new one is only started after the old one's bestmove.

// Reads an "info" line with a score and a line; undefined for any other line.
export function parse_info(line) {
  const words = line.trim().split(/\s+/);
  if (words[0] !== 'info') return undefined;
  const info = { multipv: 1, pv: [] };
  for (let i = 1; i < words.length; i++) {
    const w = words[i];
    if (w === 'pv') {
      info.pv = words.slice(i + 1);
      break;
    }
    if (w === 'score') {
      const kind = words[++i];
      const value = Number(words[++i]);
      if (kind === 'cp') info.cp = value;
      else if (kind === 'mate') info.mate = value;
      if (words[i + 1] === 'lowerbound' || words[i + 1] === 'upperbound') info.bound = words[++i];
    } else if (['depth', 'seldepth', 'multipv', 'nodes', 'nps', 'time', 'hashfull'].includes(w)) {
      info[w] = Number(words[++i]);
    } else if (w === 'string') {
      return undefined;
    }
  }
  if (info.cp === undefined && info.mate === undefined) return undefined;
  if (info.pv.length === 0 || !Number.isFinite(info.depth)) return undefined;
  return info;
}

export class Engine {
  // worker: anything with postMessage and onmessage/onerror, posting lines.
  constructor(worker, { onLine = () => {}, onError = () => {}, stopTimeout = 5000 } = {}) {
    this.worker = worker;
    this.stopTimeout = stopTimeout;
    this.onLine = onLine;
    this.onError = onError;
    this.current = null; // the search running in the engine
    this.pending = null; // the search to start when the engine is idle
    this.stopping = false;
    this.sent = new Map(); // option values last sent
    this.waiters = [];
    this.queued = [];
    worker.onmessage = (e) => this.receive(String(e.data));
    worker.onerror = (e) => {
      if (e.preventDefault) e.preventDefault();
      this.onError(`The engine worker failed: ${e.message || 'it could not be loaded'}`);
    };
  }

  post(line) {
    this.worker.postMessage(line);
  }

  // Resolves with the first line that starts with prefix.
  expect(prefix) {
    return new Promise((resolve) => this.waiters.push({ prefix, resolve }));
  }

  async start() {
    const done = this.expect('uciok');
    this.post('uci');
    await done;
    const ready = this.expect('readyok');
    this.post('isready');
    await ready;
  }

  receive(line) {
    for (const part of line.split('\n')) {
      if (!part) continue;
      this.onLine(part);
      const i = this.waiters.findIndex((w) => part.startsWith(w.prefix));
      if (i >= 0) this.waiters.splice(i, 1)[0].resolve(part);
      if (part.startsWith('bestmove')) this.finished(part.split(/\s+/)[1]);
      else if (this.current && !this.stopping) {
        const info = parse_info(part);
        if (info) this.current.onInfo(info);
      }
    }
  }

  // Queues options and a search: { options: [[name, value]], position, go,
  // onInfo, onBest }. A running search is stopped and its bestmove dropped.
  search(job) {
    this.pending = { onInfo() {}, onBest() {}, options: [], ...job };
    if (this.current) this.halt();
    else this.launch();
  }

  // Stops the running search and drops any queued one.
  stop() {
    this.pending = null;
    if (this.current) this.halt();
  }

  // Sends options now if the engine is idle, else just before the next search
  // (options are read while a search runs, so they must wait for its end).
  set_options(options) {
    this.queued.push(...options);
    if (!this.current) this.send_options();
  }

  send_options() {
    const options = this.queued;
    this.queued = [];
    for (const [name, value] of options) {
      if (this.sent.get(name) === String(value)) continue;
      this.sent.set(name, String(value));
      this.post(`setoption name ${name}${value === '' ? '' : ' value ' + value}`);
    }
  }

  halt() {
    if (this.stopping) return;
    this.stopping = true;
    this.post('stop');
    // A bestmove that never comes would hold every later search back: say so.
    const job = this.current;
    setTimeout(() => {
      if (this.current === job && this.stopping) this.onError(`The engine has not answered "stop" within ${this.stopTimeout} ms`);
    }, this.stopTimeout);
  }

  finished(best) {
    const job = this.current;
    const dropped = this.stopping;
    this.current = null;
    this.stopping = false;
    if (job && !dropped) job.onBest(best);
    this.launch();
  }

  launch() {
    const job = this.pending;
    if (!job) return;
    this.pending = null;
    this.queued.push(...job.options);
    this.send_options();
    if (job.newGame) this.post('ucinewgame');
    this.post(job.position);
    this.current = job;
    this.post(job.go);
  }
}
