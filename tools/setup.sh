#!/usr/bin/env bash
# One-time (and idempotent) machine and virtual-environment set-up for building plasmetra.
#
#  1. Find a CPython 3.13 with its headers: `python3.13` on PATH if it works,
#     otherwise Debian's python3.13 packages (Debian 13 directly; Debian 12 from
#     the Debian 13 suite of the archive that the machine's apt sources already
#     use, pinned at priority 100, taking from it only python3.13, the C library
#     and the few packages these require).
#  2. Debian packages for the native build: Eigen 3.4 and GoogleTest.
#  3. The project's own virtual environment in .venv with the Python build and
#     test dependencies from PyPI.
#
# A second run finds everything in place and changes nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

VENV=.venv
STAMP="$VENV/.setup-stamp"
REQS="tools/requirements.txt"

log() { printf 'setup: %s\n' "$*" >&2; }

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
  local c candidates=(python3.13)
  # A pyenv shim named python3.13 is on PATH on some machines but only runs when a
  # 3.13 version is selected; take that installed version's interpreter directly.
  if command -v pyenv >/dev/null 2>&1; then
    candidates+=("$(pyenv root)"/versions/3.13*/bin/python3.13)
  fi
  candidates+=(/usr/bin/python3.13 /usr/local/bin/python3.13)
  for c in "${candidates[@]}"; do
    if command -v "$c" >/dev/null 2>&1 && usable_python "$c"; then
      command -v "$c"
      return 0
    fi
  done
  return 1
}

apt_updated=0
apt_update_once() {
  if [ "$apt_updated" -eq 0 ]; then
    as_root apt-get update -qq
    apt_updated=1
  fi
}
apt_install() {
  apt_update_once
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@" >&2
}

# Succeeds when apt can carry out `apt-get install "$@"` without removing any
# package other than a library that the same transaction replaces by its
# 64-bit-time rename (libssl3 -> libssl3t64 and the like). Never removes silently.
apt_plan_ok() {
  local plan p
  apt_update_once
  plan=$(LC_ALL=C apt-get -s install --no-install-recommends "$@" 2>/dev/null) || return 1
  for p in $(awk '$1 == "Remv" {print $2}' <<<"$plan"); do
    if ! awk -v t="${p%%:*}t64" '$1 == "Inst" && $2 == t {f = 1} END {exit !f}' <<<"$plan"; then
      log "apt would remove $p"
      return 1
    fi
  done
}

debian_version() {
  . /etc/os-release 2>/dev/null || true
  printf '%s' "${VERSION_ID:-}"
}

debian_codename() {
  . /etc/os-release 2>/dev/null || true
  printf '%s' "${VERSION_CODENAME:-}"
}

install_python_from_debian() {
  local ver
  ver=$(debian_version)
  case "$ver" in
    13)
      apt_install python3.13-dev python3.13-venv
      ;;
    12)
      # Debian 12 has no 3.13: take these packages (and whatever they need) from
      # the Debian 13 suite, at the archive this machine's apt already uses for
      # Debian 12 (its mirror or proxy: the project names no host of its own).
      # The pin keeps every other package on 12, also in later upgrades.
      if [ ! -f /etc/apt/sources.list.d/plasmetra-trixie.sources ]; then
        local codename uris
        codename=$(debian_codename)
        if ! uris=$(bash tools/debian-archive-uris.sh "${codename:-bookworm}"); then
          log "no apt source of Debian's main archive for '${codename:-bookworm}' in /etc/apt"
          log "(sources.list, sources.list.d/*.list or *.sources) to take the Debian 13 suite from;"
          log "add one, or install CPython 3.13 with its headers and put python3.13 on PATH"
          exit 1
        fi
        uris=${uris//$'\n'/ }
        log "adding the Debian 13 (trixie) suite from $uris at pin priority 100"
        apt_updated=0
        as_root tee /etc/apt/sources.list.d/plasmetra-trixie.sources >/dev/null <<SRC
Types: deb
URIs: $uris
Suites: trixie
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
      fi
      if [ ! -f /etc/apt/preferences.d/plasmetra-trixie ]; then
        as_root tee /etc/apt/preferences.d/plasmetra-trixie >/dev/null <<'PIN'
Package: *
Pin: release n=trixie
Pin-Priority: 100
PIN
      fi
      # Debian 13's interpreter needs Debian 13's C library, and that in turn
      # Debian 13's base-files (so /etc/os-release reads 13 afterwards). Take
      # from 13 only what cannot stay on 12: first the smallest set, named
      # package by package; only if that cannot be resolved on this machine
      # (other installed packages tied to the C library's version, such as
      # locales) let apt take 13's version of everything the install touches
      # (-t trixie). A plan that would remove a package (other than a library
      # replaced by its 64-bit-time rename) is refused.
      local py=(python3.13-dev python3.13-venv python3-pip-whl python3-setuptools-whl)
      local core=(libc6 libc-bin libc-dev-bin libc6-dev base-files libexpat1 libexpat1-dev)
      local pinned=("${py[@]/%//trixie}" "${core[@]/%//trixie}")
      apt_update_once
      if apt_plan_ok "${pinned[@]}"; then
        apt_install "${pinned[@]}"
      elif log "taking from Debian 13 every package the install touches" &&
           apt_plan_ok -t trixie "${py[@]}"; then
        apt_install -t trixie "${py[@]}"
      else
        log "cannot install python3.13 from Debian 13 here without removing packages;"
        log "install CPython 3.13 with its headers and put python3.13 on PATH"
        exit 1
      fi
      ;;
    *)
      log "no working python3.13 on PATH and this is not Debian 12 or 13 (VERSION_ID='$ver');"
      log "install CPython 3.13 with its headers and put python3.13 on PATH"
      exit 1
      ;;
  esac
}

have_deb() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

# --- 1. interpreter ---------------------------------------------------------
if ! PY=$(find_python); then
  log "installing CPython 3.13 from Debian"
  install_python_from_debian
  PY=$(find_python) || { log "python3.13 still not usable after installing it"; exit 1; }
fi

# --- 2. native build dependencies -------------------------------------------
missing=()
for p in libeigen3-dev libgtest-dev; do have_deb "$p" || missing+=("$p"); done
if [ "${#missing[@]}" -gt 0 ]; then
  log "installing ${missing[*]}"
  apt_install "${missing[@]}"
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
