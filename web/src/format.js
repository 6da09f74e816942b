// How engine scores and speeds are shown.

// The score from White's side: "+1.25", "-0.40", "#3" or "#-2".
export function score_text(line) {
  const sign = line.white ? 1 : -1;
  if (line.mate !== undefined) return `#${sign * line.mate}`;
  const pawns = (sign * line.cp) / 100;
  return `${pawns > 0 ? '+' : ''}${pawns.toFixed(2)}`;
}

// White's part of the evaluation bar, 0 to 1.
export function white_share(line) {
  const sign = line.white ? 1 : -1;
  if (line.mate !== undefined) return sign * line.mate > 0 ? 1 : 0;
  return 1 / (1 + Math.exp(-0.004 * sign * line.cp));
}

export function format_nps(nps) {
  if (!Number.isFinite(nps)) return '';
  if (nps >= 1e6) return `${(nps / 1e6).toFixed(2)} Mn/s`;
  return `${Math.round(nps / 1e3)} kn/s`;
}
