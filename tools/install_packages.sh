# Sourced by the build, release, package and processor-check scripts.
# install_packages PACKAGE...: installs the Debian packages named, with apt-get when run as
# root; otherwise names the command to run and exits 1. Nothing named, nothing done.
install_packages() {
  [ $# -gt 0 ] || return 0
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "Installing $*" >&2
    apt-get update -qq >&2 && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@" >&2
  else
    echo "Missing build tools. Run: sudo apt-get install -y $*" >&2
    exit 1
  fi
}
