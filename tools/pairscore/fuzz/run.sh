#!/usr/bin/env bash
# Builds the libFuzzer target of the pairscore readers with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs it for a bounded
# time on a copy of the seed corpus.
#
#   tools/pairscore/fuzz/run.sh [SECONDS] [extra libFuzzer flags...]
#
# SECONDS defaults to 60.  The build and the growing corpus are kept in
# build-pairscore-fuzz/ at the top of the tree (FUZZ_BUILD overrides it);
# a crashing input is written there as crash-*.  Exit status is libFuzzer's:
# 0 when the time ran out without a finding.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/.." && pwd)
top=$(cd "$source_dir/../.." && pwd)
seconds=${1:-60}
shift || true
build=${FUZZ_BUILD:-$top/build-pairscore-fuzz}
clangxx=${CLANGXX:-clang++}
mkdir -p "$build/corpus"

"$clangxx" -std=c++17 -g -O1 -fno-omit-frame-pointer -fno-exceptions -fno-rtti \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -Wall -Wextra -I"$source_dir" \
  "$source_dir/input.cpp" "$source_dir/model.cpp" "$source_dir/records.cpp" "$here/fuzz_readers.cpp" \
  -o "$build/fuzz_readers"

cp -n "$here"/seeds/* "$build/corpus/" 2>/dev/null || true
cd "$build"
# The readers write record lines and messages; both streams are closed so
# only libFuzzer's own report remains.
exec ./fuzz_readers -max_total_time="$seconds" -close_fd_mask=3 -max_len=4096 \
  -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$@" corpus
