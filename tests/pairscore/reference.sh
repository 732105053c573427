#!/usr/bin/env bash
# Scores random models with pairscore and with a plain awk scorer that adds
# the terms in the same order, and compares the output byte for byte.  The
# models have mixed domain sizes, value and pair blocks in random order,
# pair blocks written either way round and entries in random order.
#
#   reference.sh PAIRSCORE [SEEDS]
set -eu
pairscore=$1 seeds=${2:-20}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for seed in $(seq 1 "$seeds"); do
  # The generator writes the model and the records, and keeps the tables to
  # score the records itself.
  awk -v seed="$seed" -v model="$work/model" -v records="$work/records" -v expected="$work/expected" '
    function shuffle(a, count,   i, j, t) {
      for (i = count; i > 1; i--) { j = int(rand() * i) + 1; t = a[i]; a[i] = a[j]; a[j] = t }
    }
    function score() { return (int(rand() * 2000001) - 1000000) / 1000 }
    BEGIN {
      srand(seed)
      n = 1 + int(rand() * 7)
      offset = score()
      printf "%d %.3f\n", n, offset > model
      for (v = 0; v < n; v++) { d[v] = 1 + int(rand() * 5); printf "%d ", d[v] > model }
      printf "\n" > model
      for (k = 1; k <= n; k++) order[k] = k - 1
      shuffle(order, n)
      for (k = 1; k <= n; k++) {
        v = order[k]
        printf "%d\n", v > model
        for (x = 0; x < d[v]; x++) { entry[x + 1] = x }
        shuffle(entry, d[v])
        for (e = 1; e <= d[v]; e++) {
          x = entry[e]
          label[v, x] = sprintf("%c%d", 97 + v, x); code[v, x] = v * 10 + x - 20; unary[v, x] = score()
          printf "%d %s %d %.3f\n", x, label[v, x], code[v, x], unary[v, x] > model
        }
      }
      pairs = 0
      for (i = 0; i < n; i++) for (j = i + 1; j < n; j++) { pairs++; pi[pairs] = i; pj[pairs] = j; porder[pairs] = pairs }
      shuffle(porder, pairs)
      for (k = 1; k <= pairs; k++) {
        i = pi[porder[k]]; j = pj[porder[k]]
        reversed = rand() < 0.5
        if (reversed) printf "%d %d\n", j, i > model; else printf "%d %d\n", i, j > model
        cells = 0
        for (x = 0; x < d[i]; x++) for (y = 0; y < d[j]; y++) { cells++; cx[cells] = x; cy[cells] = y; corder[cells] = cells }
        shuffle(corder, cells)
        for (c = 1; c <= cells; c++) {
          x = cx[corder[c]]; y = cy[corder[c]]
          pair[i, j, x, y] = score()
          if (reversed) printf "%d %d %.3f\n", y, x, pair[i, j, x, y] > model
          else printf "%d %d %.3f\n", x, y, pair[i, j, x, y] > model
        }
      }
      # Every fifth model gets enough records for several batches.
      recordCount = seed % 5 == 0 ? 4500 : 40
      for (r = 1; r <= recordCount; r++) {
        line = sprintf("%d.25 r%d:", r, r)
        for (v = 0; v < n; v++) { a[v] = int(rand() * d[v]); line = line ((rand() < 0.2) ? "\n" : " ") a[v] }
        print line > records
        s = offset
        for (v = 0; v < n; v++) s = unary[v, a[v]] + s
        for (i = 0; i < n - 1; i++) for (j = i + 1; j < n; j++) s = pair[i, j, a[i], a[j]] + s
        out = r ":"
        for (v = 0; v < n; v++) out = out " " label[v, a[v]]
        out = out ":"
        for (v = 0; v < n; v++) out = out " " code[v, a[v]]
        printf "%s: %f\n", out, s > expected
      }
    }'
  if ! "$pairscore" "$work/model" "$work/records" >"$work/out"; then
    echo "seed $seed: pairscore failed"; head -5 "$work/model"; exit 1
  fi
  if ! cmp -s "$work/out" "$work/expected"; then
    echo "seed $seed: output differs from the reference"; diff "$work/expected" "$work/out" | head; exit 1
  fi
done
echo "$seeds random models scored as the reference does"
