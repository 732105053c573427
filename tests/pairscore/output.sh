#!/usr/bin/env bash
# Standard output that cannot be written: a full device, or a closed
# descriptor.  Lost lines must not end with status 0: pairscore exits 2 with
# one line on standard error naming standard output, whether the writes fail
# while records are printed or only at the final flush.
#
#   output.sh PAIRSCORE FIXTURES
set -u
pairscore=$1 fixtures=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
full="pairscore: standard output: cannot write the record lines: No space left on device"
closed="pairscore: standard output: cannot write the record lines: Bad file descriptor"

# Enough records that the lines fill the output buffer many times over.
awk 'BEGIN { for (r = 1; r <= 20000; r++) print r ".0 r" r ":", (r % 2 ? "1 2" : "0 0") }' >"$work/long.assign"

failed=0
# case NAME STATUS EXPECTED-STDERR REDIRECTION MODEL ASSIGNMENTS
case_() {
  local name=$1 want_status=$2 want_err=$3 redirection=$4 status
  shift 4
  case $redirection in
    full)   "$pairscore" "$@" >/dev/full 2>"$work/err" ;;
    closed) "$pairscore" "$@" >&- 2>"$work/err" ;;
  esac
  status=$?
  if [ "$status" != "$want_status" ] || [ "$(cat "$work/err")" != "$want_err" ]; then
    echo "$name: status $status, expected $want_status; standard error:"; cat "$work/err"
    echo "expected:"; printf '%s\n' "$want_err"
    failed=1
  fi
}
m=$fixtures/worked.model
case_ full-at-final-flush 2 "$full" full "$m" "$fixtures/worked.assign"
case_ full-while-printing 2 "$full" full "$m" "$work/long.assign"
case_ closed-at-final-flush 2 "$closed" closed "$m" "$fixtures/worked.assign"
case_ closed-while-printing 2 "$closed" closed "$m" "$work/long.assign"
# No records: nothing to write, nothing lost.
case_ full-no-records 0 "" full "$m" "$fixtures/empty.assign"
# A malformed record after lost lines: both problems are told.
case_ full-then-malformed 2 "$full
pairscore: $fixtures/bad-index-range.assign: record 2, variable 1: value index 3 out of range, expected 0 to 2" \
  full "$m" "$fixtures/bad-index-range.assign"
[ "$failed" = 0 ] && echo "lost output is reported with status 2"
exit $failed
