#!/usr/bin/env bash
# Records are read, scored and printed in batches; this checks a file of
# many batches: every record is printed in order with its number, a record
# cut short at the end is dropped (status 0), and a malformed record far
# into the file stops the run after the lines of all the records before it
# (status 2).
#
#   long-file.sh PAIRSCORE FIXTURES
set -eu
pairscore=$1 fixtures=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
records=20000 bad=17321

# The two records of the worked example, alternating, then a cut record.
awk -v n=$records 'BEGIN { for (r = 1; r <= n; r++) print r ".0 r" r ":", (r % 2 ? "1 2" : "0 0"); print "7 r:", 1 }' \
  >"$work/long.assign"
awk -v n=$records 'BEGIN { for (r = 1; r <= n; r++) print r ":", (r % 2 ? "b z: 11 22: 6.000000" : "a x: 10 20: 4.750000") }' \
  >"$work/long.out"
"$pairscore" "$fixtures/worked.model" "$work/long.assign" >"$work/out" 2>"$work/err" || { echo "status $?, expected 0"; exit 1; }
cmp "$work/out" "$work/long.out"
[ ! -s "$work/err" ] || { echo "unexpected message:"; cat "$work/err"; exit 1; }

# The same records with record $bad out of range.
awk -v bad=$bad 'NR == bad { $4 = 3 } { print }' "$work/long.assign" >"$work/bad.assign"
status=0
"$pairscore" "$fixtures/worked.model" "$work/bad.assign" >"$work/out" 2>"$work/err" || status=$?
[ "$status" = 2 ] || { echo "status $status, expected 2"; exit 1; }
head -n $((bad - 1)) "$work/long.out" | cmp - "$work/out"
echo "pairscore: $work/bad.assign: record $bad, variable 1: value index 3 out of range, expected 0 to 2" | cmp - "$work/err"

# Both streams to one place: the message comes after the lines before it.
status=0
"$pairscore" "$fixtures/worked.model" "$work/bad.assign" >"$work/both" 2>&1 || status=$?
[ "$status" = 2 ] || { echo "status $status, expected 2"; exit 1; }
{ head -n $((bad - 1)) "$work/long.out"; cat "$work/err"; } | cmp - "$work/both"
echo "$records records in batches, and a malformed record $bad, as expected"
