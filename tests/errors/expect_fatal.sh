#!/bin/sh
# expect_fatal.sh TEXT MPIJOB ARGS...: runs the job and passes when it ends
# with a status that is not 0, its output holds TEXT (MPI's name of the
# error) and MPI's message of its fatal error handler, and no rank printed
# its closing line: the job ended inside MPI, as MPI_ERRORS_ARE_FATAL does.
text=$1
mpijob=$2
shift 2
out=$("$mpijob" "$@" 2>&1)
rc=$?
printf '%s\n' "$out"
echo "expect_fatal: job status $rc"
if [ $rc -eq 0 ]; then
  echo "expect_fatal: the job ended with status 0"
  exit 1
fi
if ! printf '%s\n' "$out" | grep -q -- "$text"; then
  echo "expect_fatal: MPI's message does not name $text"
  exit 1
fi
if ! printf '%s\n' "$out" | grep -q "MPI_ERRORS_ARE_FATAL"; then
  echo "expect_fatal: no message of MPI's fatal error handler"
  exit 1
fi
if printf '%s\n' "$out" | grep -q -E "^OK |MPIException"; then
  echo "expect_fatal: a rank went on, or saw an exception"
  exit 1
fi
echo "expect_fatal: MPI ended the job with its message ($text)"
