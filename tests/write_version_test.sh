#!/usr/bin/env bash
# cmake/WriteVersion.cmake on small trees: a clean checkout, one with a changed file, a
# release version, a tree without git, a source archive unpacked inside another checkout,
# and the VERSION file of an archive.
set -euo pipefail
script=$(cd "$(dirname "$0")/.." && pwd)/cmake/WriteVersion.cmake
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

version_of() { # tree [release]
  rm -f "$work/out.h"
  SOURCE_DATE_EPOCH=1798934400 cmake -DSOURCE_DIR="$1" -DOUTPUT="$work/out.h" \
    -DRELEASE_VERSION="${2:-}" -P "$script"
  sed -n 's/^#define CORVANE_VERSION_TEXT "\(.*\)"$/\1/p' "$work/out.h"
}
expect() { # what got wanted
  if [ "$2" = "$3" ]; then echo "ok: $1: $2"; else
    echo "FAILED: $1: got '$2', wanted '$3'"; failures=$((failures + 1)); fi
}

# 1798934400 is 2027-01-03 00:00 UTC.
repo=$work/repo
mkdir -p "$repo"
git -C "$repo" init -q
echo one > "$repo/a.txt"
git -C "$repo" add a.txt
git -C "$repo" -c user.name=t -c user.email=t@t commit -qm one
commit=$(git -C "$repo" rev-parse --short=7 HEAD)
expect "clean checkout" "$(version_of "$repo")" "dev-20270103-$commit"
touch "$repo/a.txt"
echo stray > "$repo/untracked.txt"
expect "touched and untracked files are not changes" "$(version_of "$repo")" "dev-20270103-$commit"
echo two > "$repo/a.txt"
expect "changed file" "$(version_of "$repo")" "dev-20270103-$commit-dirty"
expect "release version" "$(version_of "$repo" 1.0)" "1.0"

plain=$work/plain
mkdir -p "$plain"
expect "no git" "$(version_of "$plain")" "dev-20270103"
nested=$repo/corvane-src
mkdir -p "$nested"
expect "inside another checkout" "$(version_of "$nested")" "dev-20270103"
printf '1.0\n' > "$plain/VERSION"
expect "VERSION file" "$(version_of "$plain")" "1.0"
printf '1.0"; evil();\n' > "$plain/VERSION"
expect "VERSION file takes one plain word" "$(version_of "$plain")" "1.0"

# The header is rewritten only when the text changes, so builds stay incremental.
version_of "$plain" >/dev/null
touch -d '2020-01-01' "$work/out.h"
SOURCE_DATE_EPOCH=1798934400 cmake -DSOURCE_DIR="$plain" -DOUTPUT="$work/out.h" -P "$script"
expect "unchanged header kept" "$(date -u -r "$work/out.h" +%Y)" "2020"

[ "$failures" = 0 ]
