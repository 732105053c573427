#!/usr/bin/env bash
# The C library holds a whole numeric token in memory while it converts it.
# When that memory cannot be had, fscanf fails without setting the
# end-of-file or the error flag of the stream.  pairscore must report such a
# failure as a read failure (status 2) instead of taking it for the end of
# the assignment file or for a token that is not a number.
#
# A token of $token_mb MB under an address-space limit of $limit_kb KB
# (ulimit -v) makes the allocation fail.  The test is skipped (status 77)
# when the limit cannot be set or does not make the allocation fail.
#
#   memory.sh PAIRSCORE FIXTURES
set -u
pairscore=$1 fixtures=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
limit_kb=24576 token_mb=48

if ! (ulimit -v "$limit_kb") 2>/dev/null; then
  echo "SKIP: cannot set an address-space limit here"; exit 77
fi
# Zeros and a last digit: read whole, the token would be a small number.
zeros() { head -c $((token_mb * 1024 * 1024)) /dev/zero | tr '\0' 0; }

# Record 2 holds the long token as a value index, as a lead-in number.
{ printf '0.0 r1: 1 2\n-2.5 r2: '; zeros; printf '0 2\n3.0 r3: 0 0\n'; } >"$work/index.assign"
{ printf '0.0 r1: 1 2\n'; zeros; printf '.5 r2: 0 0\n3.0 r3: 0 0\n'; } >"$work/leadin.assign"
# The model holds it as the unary score of variable 1, value 2.
{ sed -n 1,5p "$fixtures/worked.model"; printf '2 z 22 -'; zeros; printf '.5\n'; sed -n '7,$p' "$fixtures/worked.model"; } \
  >"$work/unary.model"

failed=0 bit=0
# case NAME MODEL ASSIGNMENTS STDOUT MESSAGE
case_() {
  local name=$1 model=$2 assignments=$3 want_out=$4 message=$5 status
  (ulimit -v "$limit_kb" && exec "$pairscore" "$model" "$assignments") >"$work/out" 2>"$work/err"
  status=$?
  if [ "$status" = 0 ] && grep -q '^2: ' "$work/out"; then
    echo "$name: the token was read whole under the limit"
    return
  fi
  bit=1
  if [ "$status" != 2 ] || ! cmp -s "$want_out" "$work/out" || [ "$(cat "$work/err")" != "$message" ]; then
    echo "$name: status $status, expected 2; output:"; head -c 300 "$work/out"; echo "standard error:"; head -c 300 "$work/err"
    echo "expected: $message"
    failed=1
  fi
}
: >"$work/none"
case_ index "$fixtures/worked.model" "$work/index.assign" "$fixtures/first.out" \
  "pairscore: $work/index.assign: record 2, variable 0: cannot read the file: Cannot allocate memory"
case_ lead-in "$fixtures/worked.model" "$work/leadin.assign" "$fixtures/first.out" \
  "pairscore: $work/leadin.assign: record 2, lead-in: cannot read the file: Cannot allocate memory"
case_ model "$work/unary.model" "$fixtures/worked.assign" "$work/none" \
  "pairscore: $work/unary.model: variable 1, value 2: unary score: cannot read the file: Cannot allocate memory"

if [ "$failed" = 0 ] && [ "$bit" = 0 ]; then
  echo "SKIP: the limit of $limit_kb KB did not make the C library fail"; exit 77
fi
[ "$failed" = 0 ] && echo "a failed allocation while scanning is reported as a read failure"
exit $failed
