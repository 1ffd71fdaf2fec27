#!/usr/bin/env bash
# merge-texts.sh SHIPPED SITE: brings a program folder's text file (the desk's
# language.cs and language.ini) up to the shipped one without losing what the
# site changed: keys the site lacks are added with the shipped text, and an
# entry that holds only its own key (a placeholder an earlier desk wrote) takes
# the shipped text. Every other entry of the site stays as it is.
set -euo pipefail
shipped="$1"
site="$2"
[ -f "$shipped" ] || exit 0
if [ ! -f "$site" ]; then
  cp -a "$shipped" "$site"
  exit 0
fi
merged="$(mktemp)"
trap 'rm -f "$merged"' EXIT
awk '
  function trim(s) { sub(/\r$/, "", s); return s }
  # Adds the shipped keys the site section lacks, at the end of that section.
  function flush(s,   n, list, j, k) {
    if (s == "") return
    n = split(keys[s], list, SUBSEP)
    for (j = 2; j <= n; j++) {
      k = list[j]
      if (!((s SUBSEP tolower(k)) in got)) print k "=" val[s SUBSEP tolower(k)]
    }
  }
  FNR == NR {
    line = trim($0)
    if (line ~ /^\[.*\]$/) {
      sec = tolower(line)
      if (!(sec in head)) { head[sec] = line; order[++sections] = sec }
      next
    }
    i = index(line, "=")
    if (i > 1 && sec != "" && substr(line, 1, 1) != ";") {
      k = substr(line, 1, i - 1)
      if (!((sec SUBSEP tolower(k)) in val)) keys[sec] = keys[sec] SUBSEP k
      val[sec SUBSEP tolower(k)] = substr(line, i + 1)
    }
    next
  }
  # Blank lines are held back so that added keys join their section.
  function blanks() { for (; held > 0; held--) print "" }
  {
    line = trim($0)
    if (line == "") { held++; next }
    if (line ~ /^\[.*\]$/) {
      flush(cur)
      blanks()
      cur = tolower(line)
      present[cur] = 1
      print line
      next
    }
    blanks()
    i = index(line, "=")
    if (i > 1 && cur != "" && substr(line, 1, 1) != ";") {
      k = substr(line, 1, i - 1)
      got[cur SUBSEP tolower(k)] = 1
      if (substr(line, i + 1) == k && ((cur SUBSEP tolower(k)) in val)) {
        print k "=" val[cur SUBSEP tolower(k)]
        next
      }
    }
    print line
  }
  END {
    flush(cur)
    blanks()
    for (j = 1; j <= sections; j++) {
      s = order[j]
      if (s in present) continue
      print ""
      print head[s]
      n = split(keys[s], list, SUBSEP)
      for (x = 2; x <= n; x++) print list[x] "=" val[s SUBSEP tolower(list[x])]
    }
  }
' "$shipped" "$site" > "$merged"
# Written in place: the file keeps its owner and mode.
cat "$merged" > "$site"
