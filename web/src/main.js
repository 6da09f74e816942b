// The analysis board: wires the board, the game, the engine and the controls.
import { Chessground } from 'chessground';
import { chessgroundDests } from 'chessops/compat';
import { parseSquare } from 'chessops/util';
import { normalizeMove } from 'chessops/chess';
import { Game, chess960_fen, parse_engine_move, san_line } from './game.js';
import { Engine } from './engine.js';
import { score_text, white_share, format_nps } from './format.js';

const $ = (id) => document.getElementById(id);

const app = {
  game: new Game(),
  lines: [], // engine lines by multipv index, for the position on the board
  newGame: true,
  engineReady: false,
};

const ground = Chessground($('board'), {
  movable: { free: false, showDests: true, events: { after: user_move } },
  draggable: { showGhost: true },
  highlight: { lastMove: true, check: true },
  animation: { duration: 150 },
});

// -- moves ------------------------------------------------------------------

function user_move(orig, dest) {
  const pos = app.game.position();
  const from = parseSquare(orig);
  const to = parseSquare(dest);
  const piece = pos.board.get(from);
  const last = pos.turn === 'white' ? 7 : 0;
  if (piece?.role === 'pawn' && Math.floor(to / 8) === last) return choose_promotion(from, to, pos.turn);
  play(normalizeMove(pos, { from, to }));
}

function choose_promotion(from, to, color) {
  const box = $('promotion');
  box.replaceChildren();
  for (const role of ['queen', 'knight', 'rook', 'bishop']) {
    const b = document.createElement('button');
    b.className = 'cg-wrap';
    b.title = role;
    const piece = document.createElement('piece');
    piece.className = `${role} ${color}`;
    b.append(piece);
    b.onclick = () => {
      box.hidden = true;
      play({ from, to, promotion: role });
    };
    box.append(b);
  }
  const cancel = document.createElement('button');
  cancel.textContent = '✕';
  cancel.onclick = () => {
    box.hidden = true;
    refresh();
  };
  box.append(cancel);
  box.hidden = false;
}

function play(move) {
  if (!app.game.play(move)) return refresh();
  app.lines = [];
  refresh();
}

// -- engine -----------------------------------------------------------------

const engine = new Engine(new Worker('corvane.js'), {
  onLine: engine_line,
  onError: (text) => status(text, true),
});

function engine_line(line) {
  if (line.startsWith('id name ')) app.engineName = line.slice(8);
  else if (line.startsWith('option name Threads ')) limit_select('threads', line);
  else if (line.startsWith('option name Hash ')) limit_select('hash', line);
  else if (line.startsWith('info string ')) engine_message(line.slice(12));
  else if (!/^(id |option |uciok|readyok|info |bestmove)/.test(line) && line.trim()) status(line, /error/i.test(line));
}

// The engine's own messages; an error stays until the next change of a setting.
function engine_message(text) {
  const kept = /Failed to allocate \d+MB .*keeping (\d+)MB/.exec(text);
  if (kept) {
    // The table kept its old size: show that size and let it be chosen again.
    engine.sent.set('Hash', kept[1]);
    if ([...$('hash').options].some((o) => o.value === kept[1])) $('hash').value = kept[1];
  }
  const error = kept || /error|cannot|fail|not /i.test(text);
  if (error || !$('status').classList.contains('error')) status(error ? text : `${app.engineName || 'Engine'} · ${text}`, error);
}

function limit_select(id, line) {
  const max = Number(/ max (\d+)/.exec(line)?.[1]);
  const choices = id === 'threads'
    ? Array.from({ length: Math.min(max, navigator.hardwareConcurrency || 4, 64) }, (_, i) => i + 1)
    : [16, 32, 64, 128, 256, 512, 1024].filter((mb) => mb <= max);
  const select = $(id);
  select.replaceChildren(...choices.map((n) => new Option(id === 'hash' ? `${n} MB` : n, n)));
  select.value = id === 'threads' ? Math.min(4, choices.length) : 16;
}

function engine_options() {
  return [['Threads', $('threads').value], ['Hash', $('hash').value]];
}

function search_options(analysis) {
  const options = [['UCI_Chess960', app.game.chess960], ['UCI_AnalyseMode', analysis]];
  if (analysis) {
    options.push(['MultiPV', $('multipv').value], ['UCI_LimitStrength', false], ['Skill Level', 20]);
  } else if ($('strength').value === 'elo') {
    options.push(['MultiPV', 1], ['Skill Level', 20], ['UCI_LimitStrength', true], ['UCI_Elo', $('elo').value]);
  } else {
    options.push(['MultiPV', 1], ['UCI_LimitStrength', false], ['Skill Level', $('skill').value]);
  }
  return options;
}

// Whose moves the engine makes in the current mode.
function engine_plays(color) {
  const mode = $('mode').value;
  return mode === 'both' || (mode !== 'analyse' && mode !== color);
}

// Whether the game on the board is over for the current mode: a game that is
// played ends by any rule, but analysis goes on until there is no legal move.
function over() {
  if ($('mode').value === 'analyse') return app.game.position().isEnd();
  return app.game.ending() !== undefined;
}

function run_engine() {
  if (!app.engineReady) return;
  const game = app.game;
  const pos = game.position();
  const common = { position: game.uci_position(), newGame: app.newGame, onInfo: (info) => show_info(pos, info) };
  if (over()) return engine.stop();
  // Looking back through a game that is being played does not make the engine move.
  if (engine_plays(pos.turn) && game.ply === game.moves.length) {
    app.newGame = false;
    const ms = Math.max(1, Math.round(Number($('movetime').value || 1) * 1000));
    const expected = { game, ply: game.ply, length: game.moves.length };
    engine.search({
      ...common,
      options: search_options(false),
      go: `go movetime ${ms}`,
      onBest: (best) => engine_move(expected, best),
    });
  } else if ($('mode').value === 'analyse' && $('analyse').checked) {
    app.newGame = false;
    engine.search({ ...common, options: search_options(true), go: 'go infinite' });
  } else {
    engine.stop();
  }
}

function engine_move(expected, best) {
  const game = app.game;
  if (game !== expected.game || game.ply !== expected.ply || game.moves.length !== expected.length) return;
  const move = parse_engine_move(game.position(), best || '');
  if (!move) return message(`The engine answered "${best}", which is not a legal move here`, true);
  play(move);
}

function show_info(pos, info) {
  if (info.bound || info.multipv > Number($('multipv').value)) return;
  app.lines[info.multipv - 1] = { ...info, white: pos.turn === 'white', san: san_line(pos, info.pv) };
  draw_lines();
}

// -- drawing ----------------------------------------------------------------

function draw_lines() {
  const list = $('lines');
  const hide = $('mode').value === 'white' || $('mode').value === 'black';
  const shown = hide ? [] : app.lines.filter(Boolean);
  // Rows are updated in place: one replaced under the pointer would lose its click.
  while (list.children.length > shown.length) list.lastChild.remove();
  while (list.children.length < shown.length) list.append(line_row(list.children.length));
  shown.forEach((line, i) => {
    const [score, depth, moves] = list.children[i].children;
    score.textContent = score_text(line);
    depth.textContent = `d${line.depth}`;
    moves.textContent = line.san;
  });
  const best = app.lines[0];
  const game = app.game;
  const pos = game.position();
  $('searchstats').textContent = hide ? `${playing_text(pos)} · lines are hidden while you play`
    : best ? `depth ${best.depth} · ${format_nps(best.nps)}` : '';
  const share = hide || !best ? 0.5 : white_share(best);
  $('evalfill').style.height = `${(share * 100).toFixed(1)}%`;
  // The figure sits at the end of the side that is ahead.
  const label = $('evaltext');
  label.textContent = hide || !best ? '' : score_text(best).replace(/^[+-]/, '');
  label.classList.toggle('black', share < 0.5);
  label.classList.toggle('top', (share < 0.5) !== $('evalbar').classList.contains('flipped'));
  ground.setAutoShapes(!hide && best ? arrow(best, pos) : []);
}

function playing_text(pos) {
  if (over()) return 'The game is over';
  if (app.game.ply < app.game.moves.length) return 'Looking back';
  return engine_plays(pos.turn) ? 'Corvane is thinking…' : 'Your move';
}

function line_row(index) {
  const li = document.createElement('li');
  li.append(document.createElement('b'), document.createElement('small'), document.createElement('span'));
  li.title = "Play this line's first move";
  li.onclick = () => {
    const line = app.lines.filter(Boolean)[index];
    const move = line && parse_engine_move(app.game.position(), line.pv[0]);
    if (move) play(move);
  };
  return li;
}

// The squares of a move as the engine writes it, so that standard castling shows
// the king's own step.
const squares = (text) => [text.slice(0, 2), text.slice(2, 4)];

function arrow(line, pos) {
  if (!parse_engine_move(pos, line.pv[0])) return [];
  const [orig, dest] = squares(line.pv[0]);
  return [{ orig, dest, brush: 'paleBlue' }];
}

function draw_board() {
  const game = app.game;
  const pos = game.position();
  const mover = engine_plays(pos.turn) || over() ? undefined : pos.turn;
  const last = game.moves[game.ply - 1];
  ground.set({
    fen: game.fen(),
    turnColor: pos.turn,
    check: pos.isCheck() ? pos.turn : false,
    lastMove: last ? squares(last.text) : undefined,
    movable: { color: mover, dests: mover ? chessgroundDests(pos, { chess960: game.chess960 }) : new Map() },
  });
}

function draw_moves() {
  const game = app.game;
  const box = $('moves');
  const pos = game.start.clone();
  const items = [];
  game.moves.forEach((m, i) => {
    if (pos.turn === 'white' || i === 0) {
      const n = document.createElement('span');
      n.className = 'number';
      n.textContent = `${pos.fullmoves}.${pos.turn === 'white' ? '' : '..'}`;
      items.push(n);
    }
    const b = document.createElement('button');
    b.className = 'move' + (i === game.ply - 1 ? ' current' : '');
    b.textContent = m.san;
    b.dataset.uci = m.text;
    b.onclick = () => go_to(i + 1);
    items.push(b);
    pos.play(m.move);
  });
  box.replaceChildren(...items);
  box.querySelector('.current')?.scrollIntoView({ block: 'nearest' });
  const end = game.ending();
  const outcome = $('outcome');
  outcome.textContent = end ? `${end.result} (${end.reason})` : '';
  outcome.dataset.result = end ? end.result : '';
}

function refresh() {
  $('promotion').hidden = true;
  draw_board();
  draw_moves();
  draw_lines();
  const fen = $('fen');
  if (document.activeElement !== fen) fen.value = app.game.fen();
  run_engine();
}

function status(text, error = false) {
  const s = $('status');
  s.textContent = text;
  s.classList.toggle('error', error);
}

function message(text, error = false) {
  const m = $('message');
  m.textContent = text;
  m.classList.toggle('error', error);
}

// -- controls ---------------------------------------------------------------

function orient(color) {
  ground.set({ orientation: color });
  $('evalbar').classList.toggle('flipped', color === 'black');
}

function go_to(ply) {
  const game = app.game;
  const target = Math.max(0, Math.min(game.moves.length, ply));
  if (target === game.ply) return;
  game.ply = target;
  app.lines = [];
  refresh();
}

function load(game) {
  app.game = game;
  app.lines = [];
  app.newGame = true;
  $('chess960').checked = game.chess960;
  refresh();
}

function new_game() {
  if (!$('chess960').checked) return load(new Game());
  const n = Math.floor(Math.random() * 960);
  load(Game.from_fen(chess960_fen(n), true).game);
  message(`Chess960 start position ${n}`);
}

function take_back() {
  const game = app.game;
  const mode = $('mode').value;
  const human = mode === 'white' || mode === 'black';
  // Against the engine, go back to the player's own turn.
  const plies = human && !engine_plays(game.position().turn) ? 2 : 1;
  game.ply = game.moves.length;
  game.take_back(plies);
  app.lines = [];
  refresh();
}

$('first').onclick = () => go_to(0);
$('prev').onclick = () => go_to(app.game.ply - 1);
$('next').onclick = () => go_to(app.game.ply + 1);
$('last').onclick = () => go_to(app.game.moves.length);
$('takeback').onclick = take_back;
$('flip').onclick = () => orient(ground.state.orientation === 'white' ? 'black' : 'white');
$('newgame').onclick = new_game;
$('chess960').onchange = new_game;
function set_fen(text) {
  const { game, error } = Game.from_fen(text, $('chess960').checked);
  if (error) return message(error, true);
  message('Position set');
  load(game);
}

$('setfen').onclick = () => set_fen($('fen').value);
$('fen').onkeydown = (e) => {
  if (e.key === 'Enter') $('setfen').click();
};
$('loadpgn').onclick = () => {
  const text = $('pgn').value;
  // A FEN pasted here is taken as one.
  if (!Game.from_fen(text).error) return set_fen(text);
  const { game, error } = Game.from_pgn(text);
  if (error) return message(error, true);
  message(`Game loaded: ${game.moves.length} plies`);
  load(game);
};
$('exportpgn').onclick = () => {
  const mode = $('mode').value;
  const name = (color) => (mode === 'both' || (mode !== 'analyse' && mode !== color) ? app.engineName || 'Corvane' : '?');
  $('pgn').value = app.game.pgn({ White: name('white'), Black: name('black') });
  message('The game is in the PGN box');
};
$('mode').onchange = () => {
  const mode = $('mode').value;
  if (mode === 'white' || mode === 'black') orient(mode);
  app.lines = [];
  refresh();
};
$('analyse').onchange = () => {
  app.lines = [];
  refresh();
};
$('multipv').onchange = () => {
  app.lines.length = Math.min(app.lines.length, Number($('multipv').value));
  refresh();
};
$('strength').onchange = () => {
  $('skillbox').hidden = $('strength').value !== 'skill';
  $('elobox').hidden = $('strength').value !== 'elo';
};
$('skill').oninput = () => ($('skillout').value = $('skill').value);
$('elo').oninput = () => ($('eloout').value = $('elo').value);
for (const id of ['threads', 'hash']) {
  $(id).onchange = () => {
    status(`${app.engineName || 'Engine'} · ${id === 'hash' ? `Hash ${$(id).value} MB` : `${$(id).value} threads`}`);
    engine.set_options(engine_options());
    refresh();
  };
}
document.addEventListener('keydown', (e) => {
  if (e.target.closest('input, textarea, select')) return;
  const keys = { ArrowLeft: app.game.ply - 1, ArrowRight: app.game.ply + 1, Home: 0, End: app.game.moves.length };
  if (e.key in keys) {
    e.preventDefault();
    go_to(keys[e.key]);
  }
});

// -- start ------------------------------------------------------------------

refresh();
engine.start().then(() => {
  engine.set_options(engine_options());
  app.engineReady = true;
  status(`${app.engineName || 'Engine'} ready`);
  refresh();
});
window.corvane = app;
