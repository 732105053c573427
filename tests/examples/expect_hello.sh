#!/bin/sh
# expect_hello.sh N MPIJOB ARGS...: runs the job of the example Hello on N
# ranks and passes when the job passed and every rank r of the N printed
# "rank r of N on HOST: sum of ranks S", S = 0 + 1 + ... + (N - 1).
n=$1
mpijob=$2
shift 2
out=$("$mpijob" "$@" 2>&1)
rc=$?
printf '%s\n' "$out"
[ $rc -eq 0 ] || { echo "expect_hello: the job failed with status $rc"; exit 1; }
sum=$((n * (n - 1) / 2))
r=0
while [ $r -lt "$n" ]; do
  if ! printf '%s\n' "$out" | grep -q -E "^rank $r of $n on [^ :]+: sum of ranks $sum\$"; then
    echo "expect_hello: rank $r printed no line \"rank $r of $n on HOST: sum of ranks $sum\""
    exit 1
  fi
  r=$((r + 1))
done
echo "expect_hello: $n ranks, each with the sum $sum"
