#!/usr/bin/env bash
# Builds the Debian package from the working tree's files (dpkg-buildpackage in a temporary
# copy, so neither the checkout nor its parent folder get build products), installs it,
# runs `corvane bench` from PATH (with /usr/games) and `man -w corvane`, purges it and
# checks that nothing it installed is left. Needs root for dpkg -i; CI runs it as root.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/tools/install_packages.sh"
cd "$root"
if [ "$(id -u)" != 0 ]; then
  echo "deb_test: installing a package needs root; skipped" >&2
  exit 0
fi
if dpkg-query -W -f='${Status}' corvane 2>/dev/null | grep -q 'installed'; then
  echo "deb_test: a corvane package is installed already; remove it first (dpkg --purge corvane)" >&2
  exit 1
fi
need=()
command -v dpkg-buildpackage >/dev/null 2>&1 || need+=(dpkg-dev)
command -v dh >/dev/null 2>&1 || need+=(debhelper)
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v g++ >/dev/null 2>&1 || need+=(g++)
command -v man >/dev/null 2>&1 || need+=(man-db)
install_packages "${need[@]}"

work=$(mktemp -d)
installed=0
cleanup() {
  [ "$installed" = 1 ] && dpkg --purge corvane >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# The copy is no git checkout, so its VERSION file names the checkout's version.
mkdir "$work/corvane"
# Tracked and new files as they are in the working tree, without ignored ones.
git ls-files -z --cached --others --exclude-standard |
  tar --null --ignore-failed-read -T - -cf - 2>/dev/null | tar -xf - -C "$work/corvane"
cmake -DSOURCE_DIR="$root" -DOUTPUT="$work/version.h" -P cmake/WriteVersion.cmake
version=$(sed -n 's/^#define CORVANE_VERSION_TEXT "\(.*\)"$/\1/p' "$work/version.h")
echo "$version" > "$work/corvane/VERSION"

echo "deb_test: building the package of Corvane $version" >&2
if ! (cd "$work/corvane" && DEB_BUILD_OPTIONS="parallel=$(nproc)" \
      dpkg-buildpackage -b -us -uc >"$work/build.log" 2>&1); then
  tail -40 "$work/build.log" >&2
  echo "FAILED: dpkg-buildpackage" >&2
  exit 1
fi
deb=$(ls "$work"/corvane_*_"$(dpkg --print-architecture)".deb)
echo "deb_test: $(basename "$deb"), $(stat -c %s "$deb") bytes" >&2
dpkg-deb -I "$deb" | grep -E '^ (Package|Version|Section|Architecture|Depends):' >&2

# Everything under the places a package writes to, before and after, as far as it could
# be ours (other packages may come and go meanwhile on a shared machine).
places=(/usr /etc /var/lib/dpkg/info)
snapshot() { find "${places[@]}" -xdev 2>/dev/null | grep -i corvane | sort || true; }
snapshot >"$work/before"
files=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|; s|/$||' | grep -v '^/$' | grep -v '^$')
for f in $files; do
  if [ -e "$f" ] && [ ! -d "$f" ]; then echo "FAILED: $f exists before the install" >&2; exit 1; fi
done

dpkg -i "$deb" >&2
installed=1
# A login's PATH on Debian has /usr/games, where games packages put their programs.
export PATH=$PATH:/usr/games
[ "$(command -v corvane)" = /usr/games/corvane ] ||
  { echo "FAILED: corvane in PATH is '$(command -v corvane)'" >&2; exit 1; }
[ "$(corvane --version)" = "Corvane $version by the Corvane developers" ] ||
  { echo "FAILED: corvane --version says '$(corvane --version)'" >&2; exit 1; }
nodes=$(cd "$work" && corvane bench 2>&1 | sed -n 's/^Nodes searched *: *//p')
reference=${BENCH_NODES:-}
if [ -z "$reference" ] && [ -x build/release-native/corvane ]; then
  reference=$(build/release-native/corvane bench 2>&1 | sed -n 's/^Nodes searched *: *//p')
fi
echo "deb_test: bench from PATH: $nodes nodes (this tree's build: ${reference:-not built})" >&2
[ -n "$nodes" ] || { echo "FAILED: no bench node count" >&2; exit 1; }
[ -z "$reference" ] || [ "$nodes" = "$reference" ] ||
  { echo "FAILED: the package's bench differs from the build's" >&2; exit 1; }
page=$(man -w corvane)
[ "$page" = /usr/share/man/man6/corvane.6.gz ] || { echo "FAILED: man -w corvane gave '$page'" >&2; exit 1; }
[ -e /usr/share/doc/corvane/copyright ] || { echo "FAILED: no copyright file" >&2; exit 1; }

dpkg --purge corvane >&2
installed=0
snapshot >"$work/after"
if ! diff "$work/before" "$work/after" >&2; then
  echo "FAILED: the purge left files behind (above)" >&2; exit 1
fi
for f in $files; do
  [ ! -e "$f" ] || [ -d "$f" ] || { echo "FAILED: $f is left" >&2; exit 1; }
done
echo "deb_test: installed, ran and purged without a trace" >&2
