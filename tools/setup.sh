#!/usr/bin/env bash
# One-time (and idempotent) machine and virtual-environment set-up for building plasmetra.
#
#  1. Debian packages of the machine's own release: the C++ compiler, Eigen 3.4
#     and GoogleTest (only those missing are installed; apt is not called when
#     nothing is missing).
#  2. A CPython 3.13 with its headers: `python3.13` on PATH if it works, a pyenv
#     3.13, one this set-up built before, or the system's; otherwise Debian's
#     python3.13 packages when the machine's own release has them (Debian 13);
#     otherwise (Debian 12) CPython 3.13 built from Debian's python3.13 source
#     package into $PLASMETRA_PYTHON_HOME (default
#     ~/.local/share/plasmetra/python), shared by every clone, by
#     tools/build-python.sh. No package of another release is installed.
#  3. The project's own virtual environment in .venv with the Python build and
#     test dependencies from PyPI.
#
# A second run finds everything in place and changes nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

VENV=.venv
STAMP="$VENV/.setup-stamp"
REQS="tools/requirements.txt"
PYTHON_HOME=${PLASMETRA_PYTHON_HOME:-${XDG_DATA_HOME:-~/.local/share}/plasmetra/python}

# What an earlier version of this set-up added to apt on Debian 12 (the Debian 13
# suite and its pin). Packages it installed stay installed.
OLD_TRIXIE_SOURCE=/etc/apt/sources.list.d/plasmetra-trixie.sources
OLD_TRIXIE_PIN=/etc/apt/preferences.d/plasmetra-trixie

# Always needed: the compiler (g++ brings gcc and the C library's headers), the
# certificate store for pip, Eigen and GoogleTest.
BUILD_DEBS=(g++ ca-certificates libeigen3-dev libgtest-dev)
# Needed to build CPython from source: a complete standard library (ssl, sqlite3,
# ctypes, lzma, bz2, zlib, readline, curses, dbm, uuid, expat), and the tools that
# unpack and patch the source.
PYTHON_BUILD_DEBS=(gcc make pkg-config libssl-dev zlib1g-dev libbz2-dev liblzma-dev
                   libsqlite3-dev libffi-dev libreadline-dev uuid-dev libexpat1-dev
                   libncurses-dev libgdbm-dev xz-utils patch)

log() { printf 'setup: %s\n' "$*" >&2; }
die() { log "$@"; exit 1; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# A usable interpreter runs, is 3.13, has Python.h and can create a venv with pip.
usable_python() {
  "$1" - <<'PY' >/dev/null 2>&1
import os, sys, sysconfig
assert sys.version_info[:2] == (3, 13)
assert os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h"))
import venv, ensurepip
PY
}

find_python() {
  local c d candidates=(python3.13)
  # A pyenv shim named python3.13 is on PATH on some machines but only runs when a
  # 3.13 version is selected; take that installed version's interpreter directly.
  if command -v pyenv >/dev/null 2>&1; then
    candidates+=("$(pyenv root)"/versions/3.13*/bin/python3.13)
  fi
  # Interpreters this set-up built, newest first; only finished builds count.
  while IFS= read -r d; do
    if [ -f "$d/.plasmetra-complete" ]; then candidates+=("$d/bin/python3.13"); fi
  done < <(ls -d "$PYTHON_HOME"/3.13.* 2>/dev/null | sort -rV)
  candidates+=(/usr/bin/python3.13 /usr/local/bin/python3.13)
  for c in "${candidates[@]}"; do
    if command -v "$c" >/dev/null 2>&1 && usable_python "$c"; then
      command -v "$c"
      return 0
    fi
  done
  return 1
}

have_deb() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

apt_updated=0
apt_update_once() {
  if [ "$apt_updated" -eq 0 ]; then
    as_root apt-get update -qq
    apt_updated=1
  fi
}
# Installs those of the named packages that are missing, from the machine's own
# sources.
apt_install_missing() {
  local p missing=()
  for p in "$@"; do have_deb "$p" || missing+=("$p"); done
  [ "${#missing[@]}" -gt 0 ] || return 0
  command -v apt-get >/dev/null 2>&1 ||
    die "this is not a Debian machine (no apt-get); install these or their equivalents: ${missing[*]}"
  log "installing ${missing[*]}"
  apt_update_once
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >&2
}

# Succeeds when one of the machine's own suites (its codename, -updates or
# -security) offers the package.
release_offers() {
  local codename
  codename=$(. /etc/os-release 2>/dev/null; printf '%s' "${VERSION_CODENAME:-}")
  [ -n "$codename" ] && command -v apt-cache >/dev/null 2>&1 || return 1
  apt_update_once
  LC_ALL=C apt-cache madison "$1" 2>/dev/null |
    awk -F'|' -v c="$codename" '$3 ~ (" " c "(-updates|-security)?/") {f = 1} END {exit !f}'
}

# --- 0. what an earlier set-up left in the system's apt configuration --------
for f in "$OLD_TRIXIE_SOURCE" "$OLD_TRIXIE_PIN"; do
  if [ -e "$f" ]; then
    log "removing $f, which an earlier plasmetra set-up added (packages it installed stay)"
    as_root rm -f "$f"
    apt_updated=0
    apt_update_once
  fi
done

# --- 1. native build dependencies -------------------------------------------
apt_install_missing "${BUILD_DEBS[@]}"

# --- 2. interpreter ---------------------------------------------------------
if ! PY=$(find_python); then
  if release_offers python3.13-dev && release_offers python3.13-venv; then
    log "installing CPython 3.13 from this release's packages"
    apt_install_missing python3.13-dev python3.13-venv
  else
    log "this release has no CPython 3.13: building it from source into $PYTHON_HOME"
    apt_install_missing "${PYTHON_BUILD_DEBS[@]}"
    mkdir -p "$PYTHON_HOME"
    # One build at a time when several clones set up at once; the second finds
    # the first's interpreter.
    exec 9>"$PYTHON_HOME/.lock"
    flock 9
    find_python >/dev/null || bash tools/build-python.sh "$PYTHON_HOME" >/dev/null
    flock -u 9
  fi
  PY=$(find_python) || die "python3.13 still not usable after installing it"
fi

# --- 3. virtual environment -------------------------------------------------
if [ -x "$VENV/bin/python" ] && ! "$VENV/bin/python" -c 'import sys; assert sys.version_info[:2] == (3, 13)' 2>/dev/null; then
  log "recreating $VENV (wrong interpreter)"
  rm -rf "$VENV"
fi
if [ ! -x "$VENV/bin/python" ]; then
  log "creating $VENV with $PY"
  "$PY" -m venv "$VENV"
fi
if [ ! -f "$STAMP" ] || ! cmp -s "$REQS" "$STAMP"; then
  log "installing Python build and test dependencies"
  "$VENV/bin/python" -m pip install -q --upgrade pip
  "$VENV/bin/python" -m pip install -q -r "$REQS"
  cp "$REQS" "$STAMP"
fi
