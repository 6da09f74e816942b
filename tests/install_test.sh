#!/usr/bin/env bash
# cmake --install of this build into a staging folder: exactly the engine, its man page and
# the documents, and the staged engine runs.
set -euo pipefail
build_dir=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build_dir" --prefix /opt/corvane >/dev/null
got=$(cd "$stage" && find . -type f | sort)
want=$(printf '%s\n' ./opt/corvane/bin/corvane ./opt/corvane/share/doc/corvane/CHANGELOG.md \
  ./opt/corvane/share/doc/corvane/LICENSE ./opt/corvane/share/doc/corvane/README.md \
  ./opt/corvane/share/doc/corvane/corvane.ini ./opt/corvane/share/man/man6/corvane.6 | sort)
if [ "$got" != "$want" ]; then
  echo "FAILED: installed files differ:"; diff <(echo "$want") <(echo "$got") || true; exit 1
fi
[ -x "$stage/opt/corvane/bin/corvane" ] || { echo "FAILED: the engine is not executable"; exit 1; }
"$stage/opt/corvane/bin/corvane" --version | grep -q '^Corvane ' ||
  { echo "FAILED: the installed engine does not run"; exit 1; }
echo "ok: $(echo "$got" | wc -l) files"
