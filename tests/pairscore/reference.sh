#!/usr/bin/env bash
# Scores random models with pairscore and with a plain awk scorer that adds
# the terms in the same order, and compares the output byte for byte.  The
# models have mixed domain sizes, value and pair blocks in random order,
# pair blocks written either way round and entries in random order; labels
# of one to three characters (printf's special characters among them) and
# codes over the whole int range, its ends included.
#
#   reference.sh PAIRSCORE [SEEDS] [SCORES]
#
# SCORES "decimal" (the default) draws scores with three decimals.  "mixed"
# draws scores of very different magnitudes: around 1e15, around 1e-7,
# subnormal numbers, exact negatives of earlier large scores (so that sums
# cancel) and three-decimal ones, written with all their digits.  Floating-
# point addition is not associative, so with these scores adding the terms
# of a record in any other order prints other lines.
set -eu
pairscore=$1 seeds=${2:-20} scores=${3:-decimal}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for seed in $(seq 1 "$seeds"); do
  # The generator writes the model and the records, and keeps the tables to
  # score the records itself.
  awk -v seed="$seed" -v mode="$scores" -v model="$work/model" -v records="$work/records" -v expected="$work/expected" '
    function shuffle(a, count,   i, j, t) {
      for (i = count; i > 1; i--) { j = int(rand() * i) + 1; t = a[i]; a[i] = a[j]; a[j] = t }
    }
    function decimal() { return (int(rand() * 2000001) - 1000000) / 1000 }
    function sign() { return rand() < 0.5 ? -1 : 1 }
    function score(   kind, v) {
      if (mode == "decimal") return decimal()
      kind = int(rand() * 6)
      if (kind == 0) { v = sign() * (1 + int(rand() * 9)) * 1e15 + decimal(); large[++largeCount] = v }
      else if (kind == 1) v = sign() * (1 + int(rand() * 999)) * 1e-7
      else if (kind == 2) v = sign() * (1 + int(rand() * 99)) * subnormal
      else if (kind == 3 && largeCount > 0) v = -large[1 + int(rand() * largeCount)]
      else v = decimal()
      return v
    }
    # All digits in mixed mode, so the file holds exactly the numbers added here.
    function text(v) { return sprintf(mode == "decimal" ? "%.3f" : "%.17g", v) }
    function newLabel(   length_, word, k) {
      length_ = 1 + int(rand() * 3); word = ""
      for (k = 0; k < length_; k++) word = word substr(letters, 1 + int(rand() * length(letters)), 1)
      return word
    }
    # "%.0f": awk cannot print every int with "%d".
    function newCode(   r) {
      r = rand()
      return sprintf("%.0f", r < 0.1 ? -2147483648 : r < 0.2 ? 2147483647 : int(rand() * 4294967296) - 2147483648)
    }
    BEGIN {
      srand(seed)
      letters = "abcxyzXYZ059%:-.\\\"#"
      subnormal = 1; for (k = 0; k < 1074; k++) subnormal /= 2
      n = 1 + int(rand() * 7)
      offset = score()
      printf "%d %s\n", n, text(offset) > model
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
          label[v, x] = newLabel(); code[v, x] = newCode(); unary[v, x] = score()
          printf "%d %s %s %s\n", x, label[v, x], code[v, x], text(unary[v, x]) > model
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
          if (reversed) printf "%d %d %s\n", y, x, text(pair[i, j, x, y]) > model
          else printf "%d %d %s\n", x, y, text(pair[i, j, x, y]) > model
        }
      }
      # Every fifth model gets enough records for several batches.
      recordCount = seed % 5 == 0 ? 18003 : 41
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
echo "$seeds random models with $scores scores scored as the reference does"
