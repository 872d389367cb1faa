#!/usr/bin/env bash
# Tries the README's two commands on a fresh minimal Debian root: makes the root
# (what `mmdebstrap --variant=minbase` makes, plus git and make), clones this
# project into it and runs `make demo` then `make test` there, twice, as root.
# Then it reports the time of each command, whether the second round built
# anything, and which packages the set-up added, upgraded or removed, and fails
# when a package was upgraded or removed, when the root's apt configuration
# changed, or when its release moved.
#
#   usage: tools/fresh-debian-check.sh 12|13 [WORKDIR]      (as root; run by hand)
#
# Needs mmdebstrap (Debian's package of that name), network access to the
# Debian archive this machine's apt already uses, and a few GB in WORKDIR
# (default: a new directory under /var/tmp). The root is removed afterwards
# unless KEEP_ROOT=1. The project's committed HEAD is what is cloned. When the
# atomic database lies beside the project (../shared/atomic-db), it is mounted
# read-only at the same place beside the clone, so `make demo` and the tests that
# need it run.
set -euo pipefail

release=${1:?usage: fresh-debian-check.sh 12|13 [WORKDIR]}
case "$release" in
  12) suite=bookworm ;;
  13) suite=trixie ;;
  *) echo "fresh-debian-check: release must be 12 or 13" >&2; exit 2 ;;
esac
[ "$(id -u)" -eq 0 ] || { echo "fresh-debian-check: run as root (it makes a root and chroots into it)" >&2; exit 2; }
command -v mmdebstrap >/dev/null || { echo "fresh-debian-check: needs mmdebstrap (apt-get install mmdebstrap)" >&2; exit 2; }

repo=$(cd "$(dirname "$0")/.." && git rev-parse --show-toplevel)
host_codename=$(. /etc/os-release; printf '%s' "${VERSION_CODENAME:-}")
mirror=$(bash "$repo/tools/debian-archive-uris.sh" "$host_codename" | head -n 1) ||
  { echo "fresh-debian-check: no Debian archive in this machine's apt sources" >&2; exit 2; }

work=${2:-$(mktemp -d /var/tmp/plasmetra-fresh-$release.XXXXXX)}
mkdir -p "$work"
root="$work/root"
clone=/root/plasmetra/main
mounts=()
cleanup() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l "${mounts[i]}" 2>/dev/null || true; done
  if [ "${KEEP_ROOT:-0}" != 1 ] && [ -d "$root" ]; then rm -rf --one-file-system "$root"; fi
}
trap cleanup EXIT
bind() { mkdir -p "$2"; mount "${@:3}" "$1" "$2"; mounts+=("$2"); }

say() { printf '\n== %s\n' "$*"; }

say "making a minimal Debian $release ($suite) root from $mirror in $root"
if grep -q " $root/" /proc/mounts; then
  echo "fresh-debian-check: something is still mounted under $root; unmount it first" >&2
  exit 2
fi
rm -rf --one-file-system "$root"
mmdebstrap --quiet --variant=minbase --include=git,make "$suite" "$root" "deb $mirror $suite main"
# The root reaches the network as this machine does: its resolver, and the
# certificate authorities added to this machine by hand (a proxy's), which the
# root's ca-certificates takes in when the set-up installs it.
cp /etc/resolv.conf "$root/etc/resolv.conf"
if compgen -G '/usr/local/share/ca-certificates/*.crt' >/dev/null; then
  mkdir -p "$root/usr/local/share/ca-certificates"
  cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
fi

in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin bash -c "$1"
}
packages() { in_root "dpkg-query -W -f='\${Package} \${Version}\n'" | LC_ALL=C sort; }
apt_config() { (cd "$root" && find etc/apt -type f ! -name '*.gpg~' -print0 | LC_ALL=C sort -z | xargs -0 sha256sum); }

packages >"$work/packages-before.txt"
apt_config >"$work/apt-before.txt"
os_before=$(grep '^VERSION_ID=' "$root/etc/os-release")

git clone --quiet "$repo" "$root$clone"
if [ -d "$repo/../shared/atomic-db" ]; then
  bind "$(cd "$repo/../shared/atomic-db" && pwd)" "$root/root/plasmetra/shared/atomic-db" --bind -o ro
fi
bind /proc "$root/proc" -t proc
bind /sys "$root/sys" --rbind
bind /dev "$root/dev" --rbind

status=0
declare -A seconds
for round in 1 2; do
  for target in demo test; do
    say "round $round: make $target"
    start=$(date +%s)
    if in_root "cd $clone && make $target" >"$work/round$round-$target.log" 2>&1; then
      seconds[$round-$target]=$(($(date +%s) - start))
    else
      seconds[$round-$target]="failed after $(($(date +%s) - start))"
      status=1
      tail -n 30 "$work/round$round-$target.log"
    fi
    echo "${seconds[$round-$target]} s"
    if [ "$round" = 1 ] && [ "$target" = test ]; then touch "$work/round1-done"; fi
  done
done

packages >"$work/packages-after.txt"
apt_config >"$work/apt-after.txt"
os_after=$(grep '^VERSION_ID=' "$root/etc/os-release")

say "what changed"
LC_ALL=C join -a 1 -a 2 -e '-' -o 0,1.2,2.2 "$work/packages-before.txt" "$work/packages-after.txt" |
  awk '$2 == "-" {print "added    " $1 " " $3; next}
       $3 == "-" {print "removed  " $1 " " $2; next}
       $2 != $3  {print "changed  " $1 " " $2 " -> " $3}' >"$work/package-changes.txt"
echo "added:   $(grep -c '^added' "$work/package-changes.txt" || true) packages"
grep -v '^added' "$work/package-changes.txt" && status=1 || echo "upgraded or removed: none"
if ! cmp -s "$work/apt-before.txt" "$work/apt-after.txt"; then
  echo "the root's apt configuration changed:"; diff "$work/apt-before.txt" "$work/apt-after.txt" || true
  status=1
fi
[ "$os_before" = "$os_after" ] || { echo "release moved: $os_before -> $os_after"; status=1; }
grep -h '^setup: ' "$work/round2-demo.log" "$work/round2-test.log" && { echo "the second round set up again"; status=1; }
rebuilt=$(find "$root$clone/build" "$root$clone/.venv" -newer "$work/round1-done" -type f \
  \( -name '*.o' -o -name '*.so' -o -name '*.a' -o -name native_tests -o -name pyvenv.cfg \) | head -n 5)
[ -z "$rebuilt" ] || { echo "the second round built again:"; echo "$rebuilt"; status=1; }
echo "interpreter: $(in_root "readlink -f $clone/.venv/bin/python")"

say "summary (Debian $release)"
for round in 1 2; do
  echo "round $round: make demo ${seconds[$round-demo]} s, make test ${seconds[$round-test]} s" \
    "($(grep -hE '^[0-9]+ passed|tests ran|PASSED' "$work/round$round-test.log" | tr '\n' ' '))"
done
echo "logs and package lists: $work"
[ "$status" -eq 0 ] && echo "PASS" || echo "FAIL"
exit "$status"
