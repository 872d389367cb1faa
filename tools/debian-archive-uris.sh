#!/usr/bin/env bash
# Prints the URIs from which this machine's apt takes Debian's main archive for
# suite CODENAME, one per line, each once, in the order apt reads its sources
# (sources.list, then sources.list.d/*.list and *.sources by file name).
#
#   usage: debian-archive-uris.sh CODENAME [APT_ETC_DIR]    (default: /etc/apt)
#
# Both source formats are read: one-line entries ("deb [options] URI SUITE
# COMPONENT...") and deb822 paragraphs (Types:, URIs:, Suites:, Components:).
# An entry counts when it is of type deb, lists the suite CODENAME itself (not
# CODENAME-updates, -security or -backports, which live elsewhere or carry only
# part of the archive) with the component main, is not disabled, and is not tied
# to a keyring other than Debian's own archive keyring (a vendor repository that
# happens to name the same suite signs with its own key). Exits 1, printing
# nothing, when no entry counts.
set -euo pipefail

codename=${1:?usage: debian-archive-uris.sh CODENAME [APT_ETC_DIR]}
etc=${2:-/etc/apt}

files=()
[ -f "$etc/sources.list" ] && files+=("$etc/sources.list")
if [ -d "$etc/sources.list.d" ]; then
  while IFS= read -r f; do files+=("$f"); done < <(
    find "$etc/sources.list.d" -maxdepth 1 -type f \( -name '*.list' -o -name '*.sources' \) |
      LC_ALL=C sort)
fi
[ "${#files[@]}" -gt 0 ] || exit 1

LC_ALL=C awk -v codename="$codename" '
function has(list, word,    n, i, w) {
  n = split(list, w, /[ \t]+/)
  for (i = 1; i <= n; i++) if (w[i] == word) return 1
  return 0
}
# The keyrings named by Signed-By are acceptable when each is one of the Debian
# archive keyrings (by file name), or when none is named.
function debian_key(keys,    n, i, k, base) {
  n = split(keys, k, /[ \t,]+/)
  for (i = 1; i <= n; i++) {
    if (k[i] == "") continue
    base = k[i]; sub(/.*\//, "", base)
    if (base !~ /^debian-archive-/) return 0
  }
  return 1
}
function emit(uris,    n, i, u) {
  n = split(uris, u, /[ \t]+/)
  for (i = 1; i <= n; i++)
    if (u[i] != "" && !(u[i] in seen)) { seen[u[i]] = 1; print u[i]; found = 1 }
}
function flush_paragraph() {
  if (has(field["types"], "deb") && has(field["suites"], codename) &&
      has(field["components"], "main") && field["enabled"] !~ /^[ \t]*(no|false|0)[ \t]*$/ &&
      debian_key(field["signed-by"]))
    emit(field["uris"])
  delete field
  key = ""
}
FNR == 1 {
  if (deb822) flush_paragraph()
  deb822 = FILENAME ~ /\.sources$/
}
deb822 {
  if ($0 ~ /^#/) next
  if ($0 ~ /^[ \t]*$/) { flush_paragraph(); next }
  if ($0 ~ /^[ \t]/) {                       # continuation of the field above
    if (key != "") field[key] = field[key] " " $0
    next
  }
  i = index($0, ":")
  if (i == 0) next
  key = tolower(substr($0, 1, i - 1))
  field[key] = substr($0, i + 1)
  next
}
{
  sub(/#.*/, "")
  n = split($0, f, /[ \t]+/)
  j = 1
  if (f[j] == "") j++
  if (f[j] != "deb") next
  j++
  keys = ""
  if (substr(f[j], 1, 1) == "[") {          # options, possibly over several words
    opts = f[j]
    while (opts !~ /\]$/ && j < n) opts = opts " " f[++j]
    j++
    gsub(/[\[\]]/, " ", opts)
    m = split(opts, o, /[ \t]+/)
    for (k = 1; k <= m; k++)
      if (tolower(o[k]) ~ /^signed-by=/) keys = keys " " substr(o[k], 11)
  }
  uri = f[j]; suite = f[j + 1]
  components = ""
  for (k = j + 2; k <= n; k++) components = components " " f[k]
  if (suite == codename && has(components, "main") && debian_key(keys)) emit(uri)
}
END {
  if (deb822) flush_paragraph()
  exit !found
}
' "${files[@]}"
