// The analysis board in headless Chromium with the real engine: it loads cleanly,
// shows engine lines, takes moves by drag and drop, refuses bad set-up text, castles
// in Chess960, promotes, plays against a person, explains a page that is not isolated,
// and plays a whole game of Corvane against itself.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { ArtifactFolder, launch_browser, open_page, serve } from './support.mjs';
import { Chess, normalizeMove } from '../../web/node_modules/chessops/dist/esm/chess.js';
import { makeFen, parseFen } from '../../web/node_modules/chessops/dist/esm/fen.js';
import { makeSan } from '../../web/node_modules/chessops/dist/esm/san.js';
import { parseUci } from '../../web/node_modules/chessops/dist/esm/util.js';

let server, browser;
before(async () => {
  server = await serve();
  browser = await launch_browser();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

// Opens the board and waits until the engine has answered; returns the page and
// how long that took.
async function open_board() {
  const started = Date.now();
  const page = await open_page(browser, `${server.url}/`);
  await page.setViewport({ width: 1280, height: 800 });
  await page.waitForFunction(() => window.corvane?.engineReady, { timeout: 30000 });
  return { page, ready: Date.now() - started };
}

const text = (page, selector) => page.$eval(selector, (e) => e.textContent);
const state = (page) =>
  page.evaluate(() => ({ fen: window.corvane.game.fen(), moves: window.corvane.game.moves.map((m) => m.san) }));

// The centre of a square on the board as the page shows it.
async function square_point(page, square) {
  const box = await (await page.$('#board')).boundingBox();
  const white = await page.$eval('#board', (e) => e.classList.contains('orientation-white'));
  const file = square.charCodeAt(0) - 97;
  const rank = Number(square[1]) - 1;
  const size = box.width / 8;
  const x = white ? file : 7 - file;
  const y = white ? 7 - rank : rank;
  return { x: box.x + (x + 0.5) * size, y: box.y + (y + 0.5) * size };
}

async function drag(page, from, to) {
  const a = await square_point(page, from);
  const b = await square_point(page, to);
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  await page.mouse.move((a.x + b.x) / 2, (a.y + b.y) / 2, { steps: 4 });
  await page.mouse.move(b.x, b.y, { steps: 4 });
  await page.mouse.up();
  // The board reports a finished move from a 1 ms timer of its own: let it run first.
  await page.evaluate(() => new Promise((ok) => setTimeout(() => setTimeout(ok, 0), 10)));
}

test('the board loads cleanly, analyses with several lines, and takes dragged moves', async () => {
  const { page, ready } = await open_board();
  await page.select('#multipv', '3');
  await drag(page, 'e2', 'e4');
  await drag(page, 'e7', 'e5');
  await drag(page, 'g1', 'f3');
  assert.deepEqual((await state(page)).moves, ['e4', 'e5', 'Nf3']);
  // A dragged move that is not legal is put back and changes nothing.
  const before = await state(page);
  await drag(page, 'd7', 'd4');
  assert.deepEqual(await state(page), before);

  // Three lines, each with a score, a depth and a line in SAN from Black's move 2.
  await page.waitForFunction(
    () => {
      const lines = [...document.querySelectorAll('#lines li')];
      return lines.length === 3 && lines.every((li) => Number(li.querySelector('small').textContent.slice(1)) >= 8);
    },
    { timeout: 60000 },
  );
  const lines = await page.$$eval('#lines li', (items) => items.map((li) => [...li.children].map((c) => c.textContent)));
  for (const [score, depth, san] of lines) {
    assert.match(score, /^([+-]?\d+\.\d\d|#-?\d+)$/);
    assert.match(depth, /^d\d+$/);
    assert.match(san, /^2\.\.\. [NBRQK]?[a-h]?x?[a-h][1-8]/);
  }
  assert.equal(new Set(lines.map((l) => l[2].split(' ')[1])).size, 3, 'the lines start with different moves');
  assert.match(await text(page, '#searchstats'), /^depth \d+ · [\d.]+ [kM]n\/s$/);
  const bar = await page.$eval('#evalfill', (e) => parseFloat(e.style.height));
  assert.ok(bar > 0 && bar < 100, `eval bar at ${bar}%`);

  // Taking back and flipping keep the game and the engine consistent.
  await page.click('#takeback');
  assert.deepEqual((await state(page)).moves, ['e4', 'e5']);
  await page.click('#flip');
  await drag(page, 'b1', 'c3');
  assert.deepEqual((await state(page)).moves, ['e4', 'e5', 'Nc3']);
  await page.click('#flip');
  await page.waitForFunction(() => document.querySelectorAll('#lines li').length === 3, { timeout: 30000 });

  fs.mkdirSync(ArtifactFolder, { recursive: true });
  const shot = path.join(ArtifactFolder, 'page-analysis.png');
  await page.screenshot({ path: shot });
  assert.ok(fs.statSync(shot).size > 10000);
  fs.writeFileSync(path.join(ArtifactFolder, 'page-load.txt'), `page loaded and engine ready in ${ready} ms\n`);
  assert.deepEqual(page.consoleErrors, []);
  await page.close();
});

test('bad FEN and PGN typed into the page get their message and change nothing', async () => {
  const { page } = await open_board();
  await drag(page, 'd2', 'd4');
  const kept = await state(page);
  const cases = [
    ['#fen', '#setfen', 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP w KQkq - 0 1', /^Invalid FEN: /],
    ['#fen', '#setfen', '8/8/8/8/8/8/8/K7 w - - 0 1', /^Invalid FEN: .*king/],
    ['#pgn', '#loadpgn', '1. e4 e5 2. Ke3 Nc6', /^Invalid PGN: 2\. Ke3 is not a legal move$/],
  ];
  for (const [field, button, input, expected] of cases) {
    await page.$eval(field, (e) => (e.value = ''));
    await page.type(field, input);
    await page.click(button);
    assert.match(await text(page, '#message'), expected, input);
    assert.ok(await page.$eval('#message', (e) => e.classList.contains('error')));
    assert.deepEqual(await state(page), kept, input);
  }
  // A good FEN is then taken (even from the PGN field), and the engine analyses it.
  await page.$eval('#pgn', (e) => (e.value = '6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1'));
  await page.click('#loadpgn');
  assert.equal((await state(page)).fen, '6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1');
  await page.waitForFunction(() => document.querySelector('#lines li b')?.textContent === '#1', { timeout: 30000 });
  assert.equal(await text(page, '#lines li span'), '1. Rd8#');
  // Clicking a line plays its first move: here the mate, which ends the game.
  await page.click('#lines li');
  assert.deepEqual((await state(page)).moves, ['Rd8#']);
  assert.equal(await text(page, '#outcome'), '1-0 (checkmate)');
  assert.deepEqual(page.consoleErrors, []);
  await page.close();
});

test('Chess960: a set-up with castling rights off the corners castles king-takes-rook', async () => {
  const { page } = await open_board();
  await page.$eval('#fen', (e) => (e.value = '1r4kr/pppppppp/8/8/8/8/PPPPPPPP/1R4KR w KQkq - 0 1'));
  await page.click('#setfen');
  assert.ok(await page.$eval('#chess960', (e) => e.checked), 'the set-up switches Chess960 on');
  await drag(page, 'g1', 'h1');
  const moves = await page.$$eval('#moves .move', (items) => items.map((b) => [b.textContent, b.dataset.uci]));
  assert.deepEqual(moves, [['O-O', 'g1h1']]);
  assert.match((await state(page)).fen, /^1r4kr\/pppppppp\/8\/8\/8\/8\/PPPPPPPP\/1R3RK1 b /);
  // The engine was told the Chess960 position: its lines are legal from it.
  await page.waitForFunction(() => /^1\.\.\. \S/.test(document.querySelector('#lines li span')?.textContent || ''), { timeout: 30000 });
  assert.deepEqual(page.consoleErrors, []);
  await page.close();
});

test('a pawn dragged to the last rank asks for its piece', async () => {
  const { page } = await open_board();
  await page.$eval('#fen', (e) => (e.value = '8/4P1k1/8/8/8/8/6K1/8 w - - 0 1'));
  await page.click('#setfen');
  await drag(page, 'e7', 'e8');
  assert.equal(await page.$eval('#promotion', (e) => e.hidden), false);
  assert.deepEqual((await state(page)).moves, [], 'nothing is played before the choice');
  await page.click('#promotion button[title=knight]');
  assert.deepEqual((await state(page)).moves, ['e8=N+']);
  assert.equal(await text(page, '#outcome'), '1/2-1/2 (insufficient material)');
  assert.deepEqual(page.consoleErrors, []);
  await page.close();
});

test('playing White against Corvane at a set Elo, and taking back a move pair', async () => {
  const { page } = await open_board();
  await page.select('#strength', 'elo');
  await page.$eval('#movetime', (e) => (e.value = '0.05'));
  await page.select('#mode', 'white');
  await drag(page, 'e2', 'e4');
  await page.waitForFunction(() => document.querySelectorAll('#moves .move').length === 2, { timeout: 30000 });
  assert.equal(await page.$$eval('#lines li', (items) => items.length), 0, 'no engine lines while playing it');
  // Black's reply is in; the board now takes White's move again.
  await drag(page, 'd2', 'd4');
  await page.waitForFunction(() => document.querySelectorAll('#moves .move').length === 4, { timeout: 30000 });
  // Looking back to a move of Black's does not make the engine play there.
  await page.click('#prev');
  await new Promise((ok) => setTimeout(ok, 300));
  assert.equal((await state(page)).moves.length, 4);
  assert.equal(await page.evaluate(() => window.corvane.game.ply), 3);
  await page.click('#last');
  await page.click('#takeback');
  assert.deepEqual((await state(page)).moves.slice(0, 1), ['e4']);
  assert.equal((await state(page)).moves.length, 2);
  assert.deepEqual(page.consoleErrors, []);
  await page.close();
});

test('a page served without the isolation headers says why the engine cannot start', async () => {
  const plain = await serve({ isolated: false });
  const page = await open_page(browser, `${plain.url}/`);
  await page.waitForFunction(() => document.querySelector('#status').classList.contains('error'), { timeout: 30000 });
  assert.match(await text(page, '#status'), /cross-origin isolated/);
  await page.close();
  await plain.close();
});

// Replays the page's game with chessops alone and returns how it ended.
function replay(moves, startFen) {
  const pos = Chess.fromSetup(parseFen(startFen).unwrap()).unwrap();
  const seen = new Map();
  const count = () => {
    const key = makeFen(pos.toSetup(), { epd: true });
    seen.set(key, (seen.get(key) || 0) + 1);
    return seen.get(key);
  };
  let repeated = count();
  moves.forEach(({ uci, san }, i) => {
    const raw = parseUci(uci);
    assert.ok(raw, `move ${i + 1}: ${uci} is not coordinate text`);
    const move = normalizeMove(pos, raw);
    assert.ok(pos.isLegal(move), `move ${i + 1}: ${uci} is illegal in ${makeFen(pos.toSetup())}`);
    assert.equal(makeSan(pos, move), san, `move ${i + 1}`);
    pos.play(move);
    repeated = count();
  });
  if (pos.isCheckmate()) return { result: pos.turn === 'white' ? '0-1' : '1-0', reason: 'checkmate' };
  if (pos.isStalemate()) return { result: '1/2-1/2', reason: 'stalemate' };
  if (pos.isInsufficientMaterial()) return { result: '1/2-1/2', reason: 'insufficient material' };
  if (pos.halfmoves >= 100) return { result: '1/2-1/2', reason: 'fifty-move rule' };
  if (repeated >= 3) return { result: '1/2-1/2', reason: 'threefold repetition' };
  return undefined;
}

test('Corvane plays a whole game against itself through the page', async () => {
  const { page } = await open_board();
  await page.$eval('#movetime', (e) => (e.value = '0.01'));
  await page.select('#threads', '1');
  await page.select('#mode', 'both');
  await page.waitForFunction(() => document.querySelector('#outcome').dataset.result, { timeout: 240000, polling: 200 });
  const outcome = await text(page, '#outcome');
  const moves = await page.$$eval('#moves .move', (items) => items.map((b) => ({ uci: b.dataset.uci, san: b.textContent })));
  const end = replay(moves, 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1');
  assert.ok(end, `the game stopped after ${moves.length} plies without an ending`);
  assert.equal(outcome, `${end.result} (${end.reason})`);
  // Nothing more is played once the game is over.
  await new Promise((ok) => setTimeout(ok, 300));
  assert.equal(await page.$$eval('#moves .move', (items) => items.length), moves.length);
  fs.mkdirSync(ArtifactFolder, { recursive: true });
  fs.writeFileSync(path.join(ArtifactFolder, 'page-selfplay.txt'), `${moves.length} plies, ${outcome}\n${moves.map((m) => m.san).join(' ')}\n`);
  assert.deepEqual(page.consoleErrors, []);
  await page.close();
});
