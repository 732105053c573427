#!/usr/bin/env bash
# Runs pairscore once and checks its exit status, standard output and
# standard error.
#
#   check.sh PAIRSCORE STATUS STDOUT STDERR [ARGUMENT...]
#
# STDOUT is a file holding the exact expected output, or "-" for none.
# STDERR is the exact expected line on standard error, or "-" for none.
set -u
pairscore=$1 status=$2 expected_out=$3 expected_err=$4
shift 4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$pairscore" "$@" >"$work/out" 2>"$work/err"
got=$?
failed=0
if [ "$got" != "$status" ]; then
  echo "exit status $got, expected $status"; failed=1
fi
if [ "$expected_out" = - ]; then
  : >"$work/want-out"
else
  cp "$expected_out" "$work/want-out"
fi
if ! cmp -s "$work/out" "$work/want-out"; then
  echo "standard output differs from ${expected_out/#-/nothing}:"; diff "$work/want-out" "$work/out" | head -20; failed=1
fi
if [ "$expected_err" = - ]; then
  : >"$work/want-err"
else
  printf '%s\n' "$expected_err" >"$work/want-err"
fi
if ! cmp -s "$work/err" "$work/want-err"; then
  echo "standard error differs:"; diff "$work/want-err" "$work/err" | head -20; failed=1
fi
exit $failed
