// The game on the board: a start position, the moves played from it, and the
// conversions between chessops moves, SAN and the engine's coordinate text.
import { Chess, castlingSide, normalizeMove } from 'chessops/chess';
import { makeFen, parseFen, INITIAL_FEN } from 'chessops/fen';
import { makeSanAndPlay, parseSan } from 'chessops/san';
import { parsePgn, startingPosition } from 'chessops/pgn';
import { makeSquare, parseUci, squareFile, squareRank } from 'chessops/util';

const SetupErrors = {
  ERR_FEN: 'the text is not a FEN',
  ERR_BOARD: 'the piece placement is not eight ranks of eight squares',
  ERR_TURN: 'the side to move must be w or b',
  ERR_CASTLING: 'the castling field is not valid',
  ERR_EP_SQUARE: 'the en-passant square is not valid',
  ERR_HALFMOVES: 'the halfmove clock is not a number',
  ERR_FULLMOVES: 'the move number is not a number',
  ERR_EMPTY: 'the board is empty',
  ERR_KINGS: 'each side needs exactly one king',
  ERR_OPPOSITE_CHECK: 'the side not to move is in check',
  ERR_PAWNS_ON_BACKRANK: 'a pawn stands on the first or last rank',
};

const describe = (err) => SetupErrors[err.message] || err.message;

// Knight pairs of the Chess960 numbering, as indices among the five squares left.
const KnightPairs = [[0, 1], [0, 2], [0, 3], [0, 4], [1, 2], [1, 3], [1, 4], [2, 3], [2, 4], [3, 4]];

// The back rank of Chess960 start position n (0-959; 518 is the classical one).
export function chess960_rank(n) {
  const rank = Array(8).fill('');
  rank[2 * (n % 4) + 1] = 'B';
  n = Math.floor(n / 4);
  rank[2 * (n % 4)] = 'B';
  n = Math.floor(n / 4);
  const free = () => rank.map((p, i) => (p ? -1 : i)).filter((i) => i >= 0);
  rank[free()[n % 6]] = 'Q';
  n = Math.floor(n / 6);
  const left = free();
  for (const i of KnightPairs[n]) rank[left[i]] = 'N';
  const last = free();
  ['R', 'K', 'R'].forEach((p, i) => (rank[last[i]] = p));
  return rank.join('');
}

export function chess960_fen(n) {
  const white = chess960_rank(n);
  const files = [...white].flatMap((p, i) => (p === 'R' ? ['ABCDEFGH'[i]] : []));
  const castling = files.reverse().join('') + files.join('').toLowerCase();
  return `${white.toLowerCase()}/pppppppp/8/8/8/8/PPPPPPPP/${white} w ${castling} - 0 1`;
}

// Parses a FEN into a legal position: { pos } or { error } with a readable reason.
export function position_from_fen(text) {
  const fen = text.trim().replace(/\s+/g, ' ');
  if (!fen) return { error: 'Invalid FEN: the text is empty' };
  const setup = parseFen(fen);
  if (setup.isErr) return { error: `Invalid FEN: ${describe(setup.error)}` };
  const pos = Chess.fromSetup(setup.value);
  if (pos.isErr) return { error: `Invalid FEN: ${describe(pos.error)}` };
  return { pos: pos.value };
}

// True when a castling right can only be written in Chess960 terms: the king is
// not on the e-file or its rook is not in the corner.
export function needs_chess960(pos) {
  for (const color of ['white', 'black']) {
    for (const side of ['a', 'h']) {
      const rook = pos.castles.rook[color][side];
      if (rook === undefined) continue;
      const king = pos.board.kingOf(color);
      if (squareFile(king) !== 4 || squareFile(rook) !== (side === 'a' ? 0 : 7)) return true;
    }
  }
  return false;
}

// The engine's text for a move: castling is king-takes-rook in Chess960 and the
// king's two-square step otherwise.
export function engine_move(pos, move, chess960) {
  let to = move.to;
  const side = castlingSide(pos, move);
  if (side && !chess960) to = (squareRank(move.from) * 8) + (side === 'h' ? 6 : 2);
  return makeSquare(move.from) + makeSquare(to) + (move.promotion ? move.promotion === 'knight' ? 'n' : move.promotion[0] : '');
}

// Reads the engine's text for a move in pos; undefined unless it is legal there.
export function parse_engine_move(pos, text) {
  const raw = parseUci(text);
  if (!raw || raw.role) return undefined;
  const move = normalizeMove(pos, raw);
  return pos.isLegal(move) ? move : undefined;
}

// SAN of an engine line from pos, cut at the first move that is not legal.
export function san_line(pos, uciMoves) {
  const p = pos.clone();
  const out = [];
  for (const text of uciMoves) {
    const move = parse_engine_move(p, text);
    if (!move) break;
    const number = p.turn === 'white' ? `${p.fullmoves}. ` : out.length === 0 ? `${p.fullmoves}... ` : '';
    out.push(number + makeSanAndPlay(p, move));
  }
  return out.join(' ');
}

const repetition_key = (pos) => makeFen(pos.toSetup(), { epd: true });

export class Game {
  constructor(start = Chess.default(), chess960 = false) {
    this.start = start;
    this.chess960 = chess960;
    this.moves = []; // { move, san, engine text }
    this.ply = 0; // how many of the moves are on the board
  }

  static from_fen(text, chess960) {
    const { pos, error } = position_from_fen(text);
    if (error) return { error };
    return { game: new Game(pos, chess960 || needs_chess960(pos)) };
  }

  // Reads the first game of a PGN text; every move must be legal.
  static from_pgn(text) {
    if (!text.trim()) return { error: 'Invalid PGN: the text is empty' };
    const games = parsePgn(text);
    if (games.length === 0) return { error: 'Invalid PGN: no game found' };
    const { headers, moves } = games[0];
    const start = startingPosition(headers);
    if (start.isErr) return { error: `Invalid PGN: its FEN header is not valid: ${describe(start.error)}` };
    if (start.value.rules !== 'chess') return { error: 'Invalid PGN: only standard chess and Chess960 are supported' };
    const variant = (headers.get('Variant') || '').toLowerCase().replace(/\s/g, '');
    const game = new Game(start.value, variant === 'chess960' || needs_chess960(start.value));
    const pos = start.value.clone();
    for (const node of moves.mainline()) {
      const move = parseSan(pos, node.san);
      if (!move) {
        const number = `${pos.fullmoves}${pos.turn === 'white' ? '.' : '...'}`;
        return { error: `Invalid PGN: ${number} ${node.san} is not a legal move` };
      }
      game.play(move);
      pos.play(move);
    }
    if (game.moves.length === 0 && !/^\s*\[\w+\s+"/m.test(text)) return { error: 'Invalid PGN: no moves or tags found' };
    return { game };
  }

  position(ply = this.ply) {
    const pos = this.start.clone();
    for (let i = 0; i < ply; i++) pos.play(this.moves[i].move);
    return pos;
  }

  // Plays a legal move at the current ply, dropping any moves after it.
  play(move) {
    const pos = this.position();
    if (!pos.isLegal(move)) return false;
    const text = engine_move(pos, move, this.chess960);
    const san = makeSanAndPlay(pos, move);
    this.moves.length = this.ply;
    this.moves.push({ move, san, text });
    this.ply++;
    return true;
  }

  take_back(plies = 1) {
    this.moves.length = Math.max(0, this.ply - plies);
    this.ply = this.moves.length;
  }

  start_fen() {
    return makeFen(this.start.toSetup());
  }

  fen() {
    return makeFen(this.position().toSetup());
  }

  // The "position" command for the engine at the current ply.
  uci_position() {
    const fen = this.start_fen();
    const start = fen === INITIAL_FEN ? 'startpos' : `fen ${fen}`;
    const moves = this.moves.slice(0, this.ply).map((m) => m.text);
    return `position ${start}${moves.length ? ' moves ' + moves.join(' ') : ''}`;
  }

  // Why the game at a ply (the current one by default) is over, or undefined.
  ending(ply = this.ply) {
    const pos = this.position(ply);
    if (pos.isCheckmate()) return { result: pos.turn === 'white' ? '0-1' : '1-0', reason: 'checkmate' };
    if (pos.isStalemate()) return { result: '1/2-1/2', reason: 'stalemate' };
    if (pos.isInsufficientMaterial()) return { result: '1/2-1/2', reason: 'insufficient material' };
    if (pos.halfmoves >= 100) return { result: '1/2-1/2', reason: 'fifty-move rule' };
    const seen = new Map();
    const p = this.start.clone();
    const count = (q) => {
      const key = repetition_key(q);
      seen.set(key, (seen.get(key) || 0) + 1);
      return seen.get(key);
    };
    let most = count(p);
    for (let i = 0; i < ply; i++) {
      p.play(this.moves[i].move);
      most = Math.max(most, count(p));
    }
    if (most >= 3) return { result: '1/2-1/2', reason: 'threefold repetition' };
    return undefined;
  }

  // The whole game, whatever ply is on the board; names: { White, Black }.
  pgn(names = {}) {
    const end = this.ending(this.moves.length);
    const result = end ? end.result : '*';
    const quote = (v) => String(v).replace(/[\\"]/g, '\\$&');
    const date = new Date().toISOString().slice(0, 10).replace(/-/g, '.');
    const tags = Object.entries({ Event: 'Corvane analysis board', Date: date, White: '?', Black: '?', ...names, Result: result })
      .map(([k, v]) => `[${k} "${quote(v)}"]`);
    const fen = this.start_fen();
    if (this.chess960) tags.push('[Variant "Chess960"]');
    if (fen !== INITIAL_FEN || this.chess960) tags.push(`[FEN "${fen}"]`, '[SetUp "1"]');
    const p = this.start.clone();
    const words = [];
    this.moves.forEach((m, i) => {
      if (p.turn === 'white') words.push(`${p.fullmoves}.`);
      else if (i === 0) words.push(`${p.fullmoves}...`);
      words.push(m.san);
      p.play(m.move);
    });
    words.push(result);
    return `${tags.join('\n')}\n\n${words.join(' ')}\n`;
  }
}
