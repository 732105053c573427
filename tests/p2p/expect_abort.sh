#!/bin/sh
# expect_abort.sh CODE MPIJOB ARGS...: runs the job and passes when it ends
# with status CODE, the error code that a rank gave MPI_Abort (mpirun ends
# with it), and no rank printed its closing line. Open MPI's own message
# about the abort is not always delivered, so only the status counts.
code=$1
mpijob=$2
shift 2
out=$("$mpijob" "$@" 2>&1)
rc=$?
printf '%s\n' "$out"
echo "expect_abort: job status $rc"
if [ $rc -ne "$code" ]; then
  echo "expect_abort: expected the status $code of the abort"
  exit 1
fi
if printf '%s\n' "$out" | grep -q "^OK "; then
  echo "expect_abort: a rank went on after the abort"
  exit 1
fi
echo "expect_abort: aborted with error code $code"
