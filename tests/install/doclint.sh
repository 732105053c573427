#!/usr/bin/env bash
# The API documentation's check refuses what it must: javadoc.sh on a copy of
# the Java front passes as it is, and fails for each fault put into the copy,
# naming it.
#
#   doclint.sh JAVADOC_SH JAVADOC SOURCE_ROOT OVERVIEW
set -u
script=$1 javadoc=$2 src=$3 overview=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fails=0

# Each case: name | what javadoc must say | a member put into tavrel.Status
# (\n: a new line).
cases=(
  "broken reference|reference not found|/** See {@link #noSuchMember}. */ public void probe() {}"
  "method without a comment|no comment|public void probe() {}"
  "parameter without @param|no @param for count|/** Does nothing. */ public void probe(int count) {}"
  "result without @return|no @return|/** Does nothing. @param count a count */ public int probe(int count) { return count; }"
  "field without a comment|no comment|public int probe;"
  "unclosed HTML element|element not closed: b|/** Does <b>nothing. */ public void probe() {}"
  "unknown tag|unknown tag: frobnicate|/**\n   * Does nothing.\n   * @frobnicate\n   */\n  public void probe() {}"
  "protected member without a comment|no comment|protected void probe() {}"
)

run() {  # run TREE: javadoc.sh over TREE into $tmp/out; output in $tmp/log
  sh "$script" "$javadoc" "$1" "$tmp/out" 0 "$overview" >"$tmp/log" 2>&1
}

cp -r "$src" "$tmp/clean"
if ! run "$tmp/clean"; then
  echo "FAIL: the unchanged front does not pass:"; cat "$tmp/log"; exit 1
fi
for c in "${cases[@]}"; do
  IFS='|' read -r name expected member <<<"$c"
  rm -rf "$tmp/tree" "$tmp/out"; cp -r "$src" "$tmp/tree"
  f=$tmp/tree/tavrel/Status.java
  # The member goes before the class's closing brace (the file's last line).
  sed -i '$d' "$f"; printf '  %b\n}\n' "$member" >>"$f"
  if run "$tmp/tree"; then
    echo "FAIL: $name: javadoc passed"; fails=$((fails + 1))
  elif ! grep -qF -- "$expected" "$tmp/log"; then
    echo "FAIL: $name: javadoc failed without saying [$expected]:"; sed 's/^/    /' "$tmp/log"; fails=$((fails + 1))
  elif [ -e "$tmp/out" ]; then
    echo "FAIL: $name: a failed run left documentation behind"; fails=$((fails + 1))
  else
    echo "ok: $name"
  fi
done
[ "$fails" -eq 0 ] || { echo "doclint: $fails case(s) failed"; exit 1; }
echo "doclint: every case refused"
