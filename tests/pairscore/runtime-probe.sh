#!/usr/bin/env bash
# pairscore links the C library alone: a use of the C++ runtime in a program
# linked the way pairscore is must be a link error.  Builds the probe target
# (a program of the pairscore folder that calls operator new) and expects
# the link to fail on operator new, after the probe compiled.
#
#   runtime-probe.sh BUILD_DIR
set -u
build=$1
log=$(cmake --build "$build" --target pairscore_runtime_probe 2>&1)
status=$?
if [ "$status" = 0 ]; then
  echo "the probe that uses operator new linked; the C++ runtime is on the link line"; exit 1
fi
if ! grep -q "undefined reference to \`operator new" <<<"$log"; then
  echo "the probe failed to build, but not on operator new:"; tail -20 <<<"$log"; exit 1
fi
echo "a use of the C++ runtime fails to link, as it should"
