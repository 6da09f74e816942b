#!/usr/bin/env bash
# tools/corvane.ini through PolyGlot: an xboard-protocol game start gets a legal move from
# the engine found in PATH, with the ini's option values taken. Skipped without polyglot.
set -euo pipefail
engine=$1
ini=$(cd "$(dirname "$0")/.." && pwd)/tools/corvane.ini
# Debian puts it in /usr/games, which root's PATH lacks.
polyglot=$(PATH="$PATH:/usr/games" command -v polyglot) || { echo "polyglot is missing: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$engine" "$work/corvane"
cd "$work"
coproc PG { PATH="$work:$PATH" exec timeout 60 "$polyglot" "$ini" -pg Log=true -pg LogFile="$work/pg.log" 2>&1; }
printf 'xboard\nprotover 2\nnew\nst 1\ngo\n' >&"${PG[1]}"
name= move=
while IFS= read -r -t 30 line <&"${PG[0]}"; do
  case "$line" in
    *'myname="Corvane'*) name=1 ;;
    move\ *) move=${line#move }; break ;;
  esac
done
printf 'quit\n' >&"${PG[1]}"
wait "$PG_PID" || true
[ -n "$name" ] || { echo "FAILED: PolyGlot gave no engine name"; exit 1; }
[[ "$move" =~ ^[a-h][1-8][a-h][1-8][qrbn]?$ ]] || { echo "FAILED: no move, got '$move'"; cat pg.log; exit 1; }
grep -q 'setoption name Hash value 64' pg.log || { echo "FAILED: Hash not set"; exit 1; }
grep -q 'setoption name Move Overhead value 30' pg.log || { echo "FAILED: Move Overhead not set"; exit 1; }
echo "ok: move $move"
