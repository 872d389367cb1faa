#!/usr/bin/env bash
# Builds CPython 3.13 from Debian's own python3.13 source package into a directory
# of its own, outside the system, for machines whose release has no 3.13.
#
#   usage: build-python.sh PREFIX_ROOT     prints the interpreter's path on success
#
# The interpreter goes to PREFIX_ROOT/<version>/bin/python3.13 (every clone of the
# project shares it). Nothing of the system moves:
#  - the source comes through apt, which checks the archive's signature and every
#    file's checksum, from the archive address the machine's apt sources already
#    use for its own release, with a private source list and private apt state
#    and cache directories (the system's apt configuration and lists stay as
#    they are);
#  - the build dependencies are installed by the caller, from the machine's own
#    release only;
#  - Debian's security and crash fixes (the package's *.patch entries) are
#    applied; its *.diff entries, which adapt the interpreter to Debian's own
#    file layout, are not.
# A finished interpreter is marked by PREFIX_ROOT/<version>/.plasmetra-complete;
# a build that fails, or lacks a module the project needs, leaves nothing behind.
set -euo pipefail

root=${1:?usage: build-python.sh PREFIX_ROOT}
here=$(cd "$(dirname "$0")" && pwd)
suite=${PLASMETRA_PYTHON_SOURCE_SUITE:-trixie}   # the Debian release that packages 3.13

log() { printf 'setup: %s\n' "$*" >&2; }
die() { log "$@"; exit 1; }

. /etc/os-release 2>/dev/null || true
codename=${VERSION_CODENAME:-}
[ -n "$codename" ] || die "cannot tell this machine's Debian release from /etc/os-release"
uris=$(bash "$here/debian-archive-uris.sh" "$codename") ||
  die "no apt source of Debian's main archive for '$codename' in /etc/apt to take the python3.13 source from; add one, or install CPython 3.13 with its headers and put python3.13 on PATH"
uri=${uris%%$'\n'*}

mkdir -p "$root"
work=$(mktemp -d "$root/.build.XXXXXX")
dest=
finished=0
cleanup() {
  rm -rf "$work"
  if [ "$finished" -eq 0 ] && [ -n "$dest" ]; then rm -rf "$dest"; fi
}
trap cleanup EXIT

# --- the source, through apt with private state ------------------------------
apt_dir="$work/apt"
mkdir -p "$apt_dir"/{lists/partial,cache/archives/partial,parts}
printf 'deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] %s %s main\n' \
  "$uri" "$suite" >"$apt_dir/sources.list"
apt_opts=(-q -o "Dir::State=$apt_dir" -o "Dir::State::Lists=$apt_dir/lists"
          -o Dir::State::status=/var/lib/dpkg/status -o "Dir::Cache=$apt_dir/cache"
          -o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/parts")
# As root apt downloads as the user _apt, which cannot write into a private
# directory under another user's home.
[ "$(id -u)" -ne 0 ] || apt_opts+=(-o APT::Sandbox::User=root)

log "fetching Debian's python3.13 source package ($suite, from $uri)"
apt-get "${apt_opts[@]}" update >&2 || die "apt could not read the $suite sources from $uri"
mkdir -p "$work/src"
(cd "$work/src" && apt-get "${apt_opts[@]}" source --download-only python3.13 >&2) ||
  die "apt could not fetch the python3.13 source package from $uri ($suite)"

orig=$(find "$work/src" -maxdepth 1 -name 'python3.13_*.orig.tar.*' ! -name '*.asc' | head -n 1)
debian=$(find "$work/src" -maxdepth 1 -name 'python3.13_*.debian.tar.*' ! -name '*.asc' | head -n 1)
[ -n "$orig" ] && [ -n "$debian" ] || die "the python3.13 source package lacks its upstream or Debian tarball"
version=${orig##*/python3.13_}
version=${version%%.orig.tar.*}
case "$version" in 3.13.*) ;; *) die "the python3.13 source package holds version '$version', not 3.13" ;; esac

tar -xf "$orig" -C "$work/src"
tar -xf "$debian" -C "$work/src"
src="$work/src/Python-$version"
[ -d "$src" ] || die "the upstream tarball has no Python-$version directory"
series="$work/src/debian/patches/series"
if [ -f "$series" ]; then
  while read -r p _; do
    case "$p" in ''|'#'*) continue ;; *.patch) ;; *) continue ;; esac
    patch -d "$src" -p1 -s -N <"$work/src/debian/patches/$p" >&2 ||
      die "Debian's fix $p does not apply to Python $version"
  done <"$series"
fi

# --- configure, build, install -----------------------------------------------
dest="$root/$version"
rm -rf "$dest"
jobs=$(nproc 2>/dev/null || echo 2)
log "building CPython $version into $dest ($jobs jobs; a few minutes)"
began=$SECONDS
(
  cd "$src"
  ./configure --prefix="$dest" --with-ensurepip=install --with-system-expat \
    --disable-test-modules >"$work/configure.log" 2>&1 ||
    { tail -n 20 "$work/configure.log" >&2; exit 1; }
  make -j "$jobs" >"$work/make.log" 2>&1 || { tail -n 30 "$work/make.log" >&2; exit 1; }
  make install >"$work/install.log" 2>&1 || { tail -n 30 "$work/install.log" >&2; exit 1; }
) || die "building CPython $version failed (the last lines of its log are above)"

# --- what the project needs of it --------------------------------------------
py="$dest/bin/python3.13"
missing=()
for m in ssl sqlite3 ctypes lzma bz2 zlib; do
  "$py" -c "import $m" >/dev/null 2>&1 || missing+=("$m")
done
"$py" -c 'import os, sysconfig, sys; sys.exit(not os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h")))' ||
  missing+=("Python.h")
if ! "$py" -m venv "$work/venv" >/dev/null 2>&1 || ! "$work/venv/bin/python" -m pip --version >/dev/null 2>&1; then
  missing+=("venv with ensurepip")
fi
[ "${#missing[@]}" -eq 0 ] ||
  die "CPython $version was built without: ${missing[*]} (a build dependency is missing; see tools/setup.sh)"

touch "$dest/.plasmetra-complete"
finished=1
log "CPython $version is ready in $dest (built in $((SECONDS - began)) s)"
printf '%s\n' "$py"
