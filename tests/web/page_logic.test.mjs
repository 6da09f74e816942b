// The page's chess and protocol logic, run under node (no browser needed).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Game, chess960_fen, chess960_rank, engine_move, parse_engine_move, san_line } from '../../web/src/game.js';
import { Engine, parse_info } from '../../web/src/engine.js';
import { score_text } from '../../web/src/format.js';

const fen_game = (fen) => {
  const { game, error } = Game.from_fen(fen);
  assert.equal(error, undefined, fen);
  return game;
};

test('Chess960 start positions follow the standard numbering', () => {
  assert.equal(chess960_rank(518), 'RNBQKBNR');
  assert.equal(chess960_rank(0), 'BBQNNRKR');
  assert.equal(chess960_rank(959), 'RKRNNQBB');
  const all = new Set(Array.from({ length: 960 }, (_, n) => chess960_rank(n)));
  assert.equal(all.size, 960);
  // Every one is a legal position whose castling the engine must be told in Chess960 terms.
  const { game } = Game.from_fen(chess960_fen(0));
  assert.ok(game.chess960);
  assert.deepEqual(game.position().castles.rook.white, { a: 5, h: 7 });
});

test('castling is written for the engine in the mode it is in, and read back from both forms', () => {
  const standard = fen_game('r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1');
  const pos = standard.position();
  const short = parse_engine_move(pos, 'e1g1');
  assert.deepEqual(short, { from: 4, to: 7 }, 'the two-square step becomes king-takes-rook');
  assert.equal(engine_move(pos, short, false), 'e1g1');
  assert.equal(engine_move(pos, short, true), 'e1h1');
  assert.equal(engine_move(pos, parse_engine_move(pos, 'e1c1'), false), 'e1c1');
  // A Chess960 king on g1 castling short only moves the rook; it must stay king-takes-rook.
  const c960 = fen_game('1r4kr/8/8/8/8/8/8/1R4KR w HBhb - 0 1');
  assert.ok(c960.chess960, 'a non-classical castling setup switches Chess960 on');
  c960.play(parse_engine_move(c960.position(), 'g1h1'));
  assert.equal(c960.moves[0].text, 'g1h1');
  assert.equal(c960.moves[0].san, 'O-O');
  assert.equal(c960.uci_position(), 'position fen 1r4kr/8/8/8/8/8/8/1R4KR w KQkq - 0 1 moves g1h1');
});

test('engine moves that are not legal are refused', () => {
  const pos = new Game().position();
  for (const text of ['e2e5', 'e7e5', 'e1g1', 'zz', '', '0000', '(none)', 'e2e4q']) assert.equal(parse_engine_move(pos, text), undefined, text);
  const promo = fen_game('8/4P3/8/8/8/8/k7/4K3 w - - 0 1').position();
  assert.deepEqual(parse_engine_move(promo, 'e7e8n'), { from: 52, to: 60, promotion: 'knight' });
  assert.equal(engine_move(promo, { from: 52, to: 60, promotion: 'knight' }, false), 'e7e8n');
});

test('an engine line is shown in SAN up to its first illegal move', () => {
  const pos = new Game().position();
  assert.equal(san_line(pos, ['e2e4', 'e7e5', 'g1f3']), '1. e4 e5 2. Nf3');
  assert.equal(san_line(pos, ['e2e4', 'e2e4', 'g1f3']), '1. e4');
  const black = fen_game('rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1').position();
  assert.equal(san_line(black, ['e7e5', 'g1f3']), '1... e5 2. Nf3');
});

test('bad FEN text gets a reason and no game', () => {
  const cases = [
    ['', /empty/],
    ['not a fen', /Invalid FEN/],
    ['rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP w KQkq - 0 1', /Invalid FEN/],
    ['rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1', /side to move/],
    ['8/8/8/8/8/8/8/8 w - - 0 1', /empty/],
    ['k7/8/8/8/8/8/8/8 w - - 0 1', /king/],
    ['k7/8/8/8/8/8/8/KK6 w - - 0 1', /king/],
    ['k7/1Q6/8/8/8/8/8/K7 w - - 0 1', /not to move is in check/],
    ['kP6/8/8/8/8/8/8/K7 w - - 0 1', /pawn/],
  ];
  for (const [fen, reason] of cases) {
    const { game, error } = Game.from_fen(fen);
    assert.equal(game, undefined, fen);
    assert.match(error, /^Invalid FEN: /, fen);
    assert.match(error, reason, fen);
  }
});

test('PGN: the whole game is read, or a reason naming the first bad move', () => {
  const { game } = Game.from_pgn('[Event "x"]\n\n1. e4 e5 2. Nf3 {a comment} Nc6 (2... d6) 3. Bb5 a6 *');
  assert.deepEqual(game.moves.map((m) => m.san), ['e4', 'e5', 'Nf3', 'Nc6', 'Bb5', 'a6']);
  assert.equal(game.ply, 6);
  const fen = Game.from_pgn('[FEN "4k3/8/8/8/8/8/4P3/4K3 b - - 0 7"]\n\n7... Kd7 8. e4 *').game;
  assert.equal(fen.fen(), '8/3k4/8/8/4P3/8/8/4K3 b - - 0 8');
  assert.match(Game.from_pgn('1. e4 e5 2. Ke3 Nc6').error, /^Invalid PGN: 2\. Ke3 is not a legal move$/);
  assert.match(Game.from_pgn('1. e4 e5 2. Nf3 Qh4 3. d4 Qxe1').error, /3\.\.\. Qxe1 is not a legal move/);
  assert.match(Game.from_pgn('[FEN "8/8/8/8/8/8/8/8 w - - 0 1"]\n\n*').error, /FEN header/);
  assert.match(Game.from_pgn('hello world').error, /Invalid PGN/);
  assert.match(Game.from_pgn('   ').error, /empty/);
  const c960 = Game.from_pgn('[Variant "Chess960"]\n[FEN "1r4kr/pppppppp/8/8/8/8/PPPPPPPP/1R4KR w HBhb - 0 1"]\n\n1. O-O *').game;
  assert.ok(c960.chess960);
  assert.equal(c960.moves[0].text, 'g1h1');
  const again = Game.from_pgn(c960.pgn()).game;
  assert.ok(again.chess960);
  assert.equal(again.fen(), c960.fen());
});

test('a game knows how it ended', () => {
  const play = (game, ...texts) => {
    for (const t of texts) assert.ok(game.play(parse_engine_move(game.position(), t)), t);
    return game;
  };
  const cases = [
    [play(new Game(), 'f2f3', 'e7e5', 'g2g4', 'd8h4'), '0-1', 'checkmate'],
    [fen_game('7k/5Q2/6K1/8/8/8/8/8 b - - 0 1'), '1/2-1/2', 'stalemate'],
    [fen_game('8/8/4k3/8/8/2NK4/8/8 w - - 0 1'), '1/2-1/2', 'insufficient material'],
    [fen_game('8/8/4k3/8/8/2RK4/8/8 w - - 100 80'), '1/2-1/2', 'fifty-move rule'],
    [play(new Game(), 'g1f3', 'g8f6', 'f3g1', 'f6g8', 'g1f3', 'g8f6', 'f3g1', 'f6g8'), '1/2-1/2', 'threefold repetition'],
  ];
  for (const [game, result, reason] of cases) assert.deepEqual(game.ending(), { result, reason });
  // Two repetitions are not yet a draw, and neither is a rook ending at 99 plies.
  assert.equal(play(new Game(), 'g1f3', 'g8f6', 'f3g1', 'f6g8', 'g1f3', 'g8f6', 'f3g1').ending(), undefined);
  assert.equal(fen_game('8/8/4k3/8/8/2RK4/8/8 w - - 99 80').ending(), undefined);
  // Stepping back from the mate undoes the ending; the PGN keeps the whole game, result too.
  const mate = cases[0][0];
  mate.ply = 3;
  assert.equal(mate.ending(), undefined);
  const pgn = mate.pgn({ White: 'Corvane "x"' });
  assert.match(pgn, /^\[Event "Corvane analysis board"\]\n/);
  assert.match(pgn, /\[White "Corvane \\"x\\""\]\n\[Black "\?"\]\n\[Result "0-1"\]\n\n1\. f3 e5 2\. g4 Qh4# 0-1\n$/);
  // And it reads back as the same game.
  assert.deepEqual(Game.from_pgn(pgn).game.moves.map((m) => m.text), mate.moves.map((m) => m.text));
});

test('take back and playing from an earlier move', () => {
  const game = new Game();
  for (const t of ['e2e4', 'e7e5', 'g1f3']) game.play(parse_engine_move(game.position(), t));
  game.take_back(2);
  assert.equal(game.uci_position(), 'position startpos moves e2e4');
  game.ply = 0;
  game.play(parse_engine_move(game.position(), 'd2d4'));
  assert.equal(game.uci_position(), 'position startpos moves d2d4');
  assert.equal(game.moves.length, 1);
});

test('info lines: scores, bounds and lines are read; others are not', () => {
  const line = 'info depth 12 seldepth 17 multipv 2 score cp -35 nodes 123456 nps 987654 hashfull 12 tbhits 0 time 125 pv e2e4 e7e5';
  assert.deepEqual(parse_info(line), { depth: 12, seldepth: 17, multipv: 2, cp: -35, nodes: 123456, nps: 987654, hashfull: 12, time: 125, pv: ['e2e4', 'e7e5'] });
  assert.equal(parse_info('info depth 3 seldepth 3 multipv 1 score mate -2 lowerbound nodes 1 nps 1 tbhits 0 time 1 pv a2a3').bound, 'lowerbound');
  assert.equal(parse_info('info depth 3 seldepth 3 multipv 1 score mate -2 nodes 1 nps 1 time 1 pv a2a3').mate, -2);
  for (const other of ['info string NNUE evaluation using nn.nnue', 'info depth 5 currmove e2e4 currmovenumber 1', 'bestmove e2e4', 'info depth 1 score cp 3']) assert.equal(parse_info(other), undefined, other);
  const cases = [[{ white: true, cp: 125 }, '+1.25'], [{ white: false, cp: 125 }, '-1.25'], [{ white: true, cp: 0 }, '0.00'], [{ white: false, mate: -3 }, '#3'], [{ white: true, mate: -1 }, '#-1']];
  for (const [info, text] of cases) assert.equal(score_text(info), text);
});

// A worker stand-in that records what it is sent.
function fake_worker() {
  const worker = { sent: [], postMessage: (line) => worker.sent.push(line) };
  worker.say = (line) => worker.onmessage({ data: line });
  return worker;
}

test('a new search waits for the old one to stop and drops its bestmove', () => {
  const worker = fake_worker();
  const engine = new Engine(worker);
  const best = [];
  const infos = [];
  engine.search({ position: 'position startpos', go: 'go infinite', onBest: (m) => best.push(['a', m]), onInfo: (i) => infos.push(['a', i.depth]) });
  worker.say('info depth 1 seldepth 1 multipv 1 score cp 10 nodes 20 nps 100 time 1 pv e2e4');
  engine.set_options([['MultiPV', 3]]);
  engine.search({ position: 'position startpos moves e2e4', go: 'go movetime 10', options: [['Skill Level', 5]], onBest: (m) => best.push(['b', m]), onInfo: (i) => infos.push(['b', i.depth]) });
  engine.search({ position: 'position startpos moves d2d4', go: 'go movetime 10', options: [['Skill Level', 5]], onBest: (m) => best.push(['c', m]) });
  // Nothing but one stop may reach the engine while the first search runs.
  assert.deepEqual(worker.sent, ['position startpos', 'go infinite', 'stop']);
  worker.say('info depth 2 seldepth 2 multipv 1 score cp 10 nodes 20 nps 100 time 1 pv e2e4');
  worker.say('bestmove e2e4');
  assert.deepEqual(worker.sent.slice(3), ['setoption name MultiPV value 3', 'setoption name Skill Level value 5', 'position startpos moves d2d4', 'go movetime 10']);
  worker.say('bestmove g8f6 ponder c2c4');
  assert.deepEqual(best, [['c', 'g8f6']]);
  assert.deepEqual(infos, [['a', 1]], 'lines from a search being stopped are dropped');
  // An option already set is not sent again; stop with nothing running sends nothing.
  engine.set_options([['MultiPV', 3]]);
  engine.stop();
  assert.equal(worker.sent.length, 7);
});

test('an engine that never answers stop is reported', async () => {
  const worker = fake_worker();
  const errors = [];
  const engine = new Engine(worker, { onError: (e) => errors.push(e), stopTimeout: 20 });
  engine.search({ position: 'position startpos', go: 'go infinite' });
  engine.stop();
  await new Promise((ok) => setTimeout(ok, 60));
  assert.deepEqual(errors, ['The engine has not answered "stop" within 20 ms']);
  // One that answers in time is not.
  worker.say('bestmove e2e4');
  engine.search({ position: 'position startpos', go: 'go infinite' });
  engine.stop();
  worker.say('bestmove e2e4');
  await new Promise((ok) => setTimeout(ok, 60));
  assert.equal(errors.length, 1);
});
