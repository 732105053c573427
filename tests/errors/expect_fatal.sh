#!/bin/sh
# expect_fatal.sh NAME MPIJOB ARGS...: runs the job and passes when it ended
# inside MPI's fatal error handler: the job's status is the MPI error code
# that a rank announced ("expect_fatal: code N" on its output, printed just
# before the failing call; Open MPI's fatal handler aborts with the code),
# no rank printed its closing line or saw an MPIException, and MPI's message
# of the fatal handler, which Open MPI does not always deliver when the job
# ends at once (its show_help relay may be gone), names NAME whenever it is
# there.
name=$1
mpijob=$2
shift 2
out=$("$mpijob" "$@" 2>&1)
rc=$?
printf '%s\n' "$out"
echo "expect_fatal: job status $rc"
code=$(printf '%s\n' "$out" | sed -n 's/^expect_fatal: code \([0-9][0-9]*\)$/\1/p' | head -n 1)
if [ -z "$code" ]; then
  echo "expect_fatal: no rank announced the error code"
  exit 1
fi
if [ $rc -ne "$code" ]; then
  echo "expect_fatal: expected the status $code, the code of the error"
  exit 1
fi
if printf '%s\n' "$out" | grep -q -E "^OK |MPIException"; then
  echo "expect_fatal: a rank went on, or saw an exception"
  exit 1
fi
if printf '%s\n' "$out" | grep -q "An error occurred in"; then
  if ! printf '%s\n' "$out" | grep -q -- "$name" || ! printf '%s\n' "$out" | grep -q "MPI_ERRORS_ARE_FATAL"; then
    echo "expect_fatal: MPI's message does not name $name and MPI_ERRORS_ARE_FATAL"
    exit 1
  fi
  echo "expect_fatal: MPI ended the job with its message ($name), status $code"
else
  echo "expect_fatal: MPI ended the job with status $code (its message was not delivered)"
fi
