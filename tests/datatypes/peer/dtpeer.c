/* The C side of the mixed jobs of the datatype tests: the upper half of a
 * world whose lower half are Java processes (C rank J + j partners Java rank
 * j, J Java ranks). C builds every layout with MPI_Type_* itself and is the
 * truth for what the Java binding sends, receives, packs and unpacks.
 *
 *   dtpeer layouts   mpi.LayoutsTest: each layout sent and received both
 *                    ways (arrays and direct buffers), packed and unpacked
 *                    both ways, broadcast from C; the bounds of mpi4py's
 *                    loops of constructors
 *   dtpeer ops       mpi.UserOpsTest: the same user operations in C, in the
 *                    same reductions */
#include <mpi.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int rank, size, javaRanks;

#include "testpeer.h"

/* ---- The layouts (the same table as LayoutsTest.java) ---- */

enum { NCASES = 19 };

/* The element of each case's buffers: 'S' short, 'I' int, 'J' int64,
 * 'F' float, 'D' double, 'X' bytes of a type of several base types. */
static const char caseElement[NCASES] = {'I', 'I', 'I', 'D', 'S', 'I', 'J', 'I', 'X', 'I',
                                         'D', 'I', 'F', 'S', 'J', 'I', 'X', 'D', 'D'};
/* Cases whose items overlap: sent only, never received into. */
static const int caseOverlaps[NCASES] = {0, 0, 1};

static int elementBytes(char e) {
  switch (e) {
    case 'S': return 2;
    case 'I': case 'F': return 4;
    case 'J': case 'D': return 8;
    default: return 1;
  }
}

static MPI_Datatype committed(MPI_Datatype t) {
  MPI_Type_commit(&t);
  return t;
}

static MPI_Datatype mixedStruct(void) {
  int bl[2] = {1, 2};
  MPI_Aint d[2] = {0, 8};
  MPI_Datatype ts[2] = {MPI_INT, MPI_DOUBLE}, t;
  MPI_Type_create_struct(2, bl, d, ts, &t);
  return t;
}

static MPI_Datatype caseType(int c) {
  MPI_Datatype t = MPI_DATATYPE_NULL, inner = MPI_DATATYPE_NULL;
  switch (c) {
    case 0: { int bl[] = {2, 1, 3}, d[] = {5, 0, 9}; MPI_Type_indexed(3, bl, d, MPI_INT, &t); break; }
    case 1: { int bl[] = {1, 2}, d[] = {-2, 3}; MPI_Type_indexed(2, bl, d, MPI_INT, &t); break; }
    case 2: { int bl[] = {2, 2}, d[] = {0, 1}; MPI_Type_indexed(2, bl, d, MPI_INT, &t); break; }
    case 3: { int d[] = {4, 0, 7}; MPI_Type_create_indexed_block(3, 2, d, MPI_DOUBLE, &t); break; }
    case 4: MPI_Type_create_hvector(3, 2, 20, MPI_SHORT, &t); break;
    case 5: MPI_Type_create_hvector(3, 1, -12, MPI_INT, &t); break;
    case 6: { int bl[] = {1, 2}; MPI_Aint d[] = {16, -8}; MPI_Type_create_hindexed(2, bl, d, MPI_INT64_T, &t); break; }
    case 7: { int bl[] = {2, 1}; MPI_Aint d[] = {0, 12}; MPI_Datatype ts[] = {MPI_INT, MPI_INT};
              MPI_Type_create_struct(2, bl, d, ts, &t); break; }
    case 8: t = mixedStruct(); break;
    case 9: { int s[] = {4, 5}, ss[] = {2, 3}, st[] = {1, 1};
              MPI_Type_create_subarray(2, s, ss, st, MPI_ORDER_C, MPI_INT, &t); break; }
    case 10: { int s[] = {3, 2, 4}, ss[] = {2, 1, 2}, st[] = {1, 1, 1};
               MPI_Type_create_subarray(3, s, ss, st, MPI_ORDER_FORTRAN, MPI_DOUBLE, &t); break; }
    case 11: MPI_Type_vector(2, 1, 3, MPI_INT, &inner); MPI_Type_create_resized(inner, -4, 20, &t); break;
    case 12: MPI_Type_vector(3, 1, 2, MPI_FLOAT, &inner); MPI_Type_dup(inner, &t); break;
    case 13: { int bl[] = {1, 1}, d[] = {2, 0}; MPI_Type_indexed(2, bl, d, MPI_SHORT, &inner);
               MPI_Type_vector(2, 1, 2, inner, &t); break; }
    case 14: { int bl[] = {1, 1}; MPI_Aint d[] = {0, 16}; MPI_Datatype ts[] = {MPI_INT64_T, MPI_INT64_T};
               MPI_Type_create_struct(2, bl, d, ts, &inner); MPI_Type_create_hvector(2, 1, 40, inner, &t); break; }
    case 15: { int bl[] = {1, 1}; MPI_Aint d[] = {2, 9}; MPI_Type_create_hindexed(2, bl, d, MPI_INT, &t); break; }
    case 16: { int bl[] = {1, 1}; MPI_Aint d[] = {0, 24}; inner = mixedStruct();
               MPI_Datatype ts[] = {inner, MPI_DOUBLE}; MPI_Type_create_struct(2, bl, d, ts, &t); break; }
    case 17: MPI_Type_contiguous(3, MPI_2DOUBLE_PRECISION, &t); break;
    case 18: MPI_Type_vector(3, 2, -3, MPI_2DOUBLE_PRECISION, &t); break;
  }
  if (inner != MPI_DATATYPE_NULL) MPI_Type_free(&inner);
  return committed(t);
}

/* Fills n elements of kind e at buf with pattern p (0: the sender's values,
 * 1: the other way's values, 2: the receiver's values before a receive). */
static void fill(char *buf, char e, long n, int p) {
  for (long i = 0; i < n; i++) {
    long v = i + 1000 * p;
    switch (e) {
      case 'S': { int16_t x = (int16_t)(v * 5 + 2 - 3 * p); memcpy(buf + 2 * i, &x, 2); break; }
      case 'I': { int32_t x = (int32_t)(v * 7 + 1); memcpy(buf + 4 * i, &x, 4); break; }
      case 'J': { int64_t x = v * 1000003LL + 5; memcpy(buf + 8 * i, &x, 8); break; }
      case 'F': { float x = (float)v * 0.25f + 1; memcpy(buf + 4 * i, &x, 4); break; }
      case 'D': { double x = (double)v * 0.5 + 0.25; memcpy(buf + 8 * i, &x, 8); break; }
      default: buf[i] = (char)(v * 13 + 7); break;
    }
  }
}

/* Receives a message of bytes from src with tag into a new buffer; *n its length. */
static char *receiveBytes(int src, int tag, int *n) {
  MPI_Status st;
  MPI_Probe(src, tag, MPI_COMM_WORLD, &st);
  MPI_Get_count(&st, MPI_BYTE, n);
  char *b = malloc(*n > 0 ? *n : 1);
  MPI_Recv(b, *n, MPI_BYTE, src, tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
  return b;
}

/* The Java partner's buffer after it received count items of t at offset:
 * must be the receiver's values with the packed items unpacked over them. */
static void checkReceived(int java, int tag, MPI_Datatype t, char e, long offset, long length, const char *packed,
                          int packedSize, int count, const char *what, int c) {
  int esize = elementBytes(e), n = 0, pos = 0;
  char *expected = malloc(length * esize);
  fill(expected, e, length, 2);
  MPI_Unpack(packed, packedSize, &pos, expected + offset * esize, count, t, MPI_COMM_WORLD);
  char *got = receiveBytes(java, tag, &n);
  expect(n == length * esize, what, c);
  expect(memcmp(got, expected, n) == 0, what, c);
  free(got);
  free(expected);
}

/* One layout with the Java partner: see LayoutsTest.layout for the order. */
static void layout(int c, int bcastRoot) {
  int java = rank - javaRanks, tag = 100 * c, count = 2, esize = elementBytes(caseElement[c]);
  char e = caseElement[c];
  MPI_Datatype t = caseType(c);
  MPI_Count lb, ext, tlb, text, sz;
  MPI_Type_get_extent_x(t, &lb, &ext);
  MPI_Type_get_true_extent_x(t, &tlb, &text);
  MPI_Type_size_x(t, &sz);
  int64_t head[7];
  MPI_Recv(head, 7, MPI_INT64_T, java, tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
  expect(head[0] == lb && head[1] == ext && head[2] == tlb && head[3] == text && head[4] == sz,
         "the bounds Java gives a layout", c);
  long offset = (long)head[5], length = (long)head[6];
  char *src = malloc(length * esize), *src2 = malloc(length * esize);
  fill(src, e, length, 0);
  fill(src2, e, length, 1);
  int packedSize = 0, pos = 0, n = 0;
  MPI_Pack_size(count, t, MPI_COMM_WORLD, &packedSize);
  char *mine = malloc(packedSize), *theirs = malloc(packedSize);
  MPI_Pack(src + offset * esize, count, t, mine, packedSize, &pos, MPI_COMM_WORLD);
  pos = 0;
  MPI_Pack(src2 + offset * esize, count, t, theirs, packedSize, &pos, MPI_COMM_WORLD);
  for (int kind = e == 'X' ? 1 : 0; kind < 2; kind++) {
    int k = tag + 10 * kind;
    /* Java sends its items; they arrive as the items C packs of the same buffer. */
    char *got = receiveBytes(java, k + 1, &n);
    expect(n == packedSize && memcmp(got, mine, n) == 0, kind ? "a layout sent from a direct buffer"
                                                               : "a layout sent from an array", c);
    free(got);
    /* Java packs its items; the bytes are C's MPI_Pack of them. */
    got = receiveBytes(java, k + 2, &n);
    expect(n == packedSize && memcmp(got, mine, n) == 0, "bytes Java packed", c);
    free(got);
    if (caseOverlaps[c]) continue;
    /* C sends packed items; Java receives them with the layout, then packs them out again. */
    MPI_Send(theirs, packedSize, MPI_PACKED, java, k + 3, MPI_COMM_WORLD);
    checkReceived(java, k + 4, t, e, offset, length, theirs, packedSize, count,
                  kind ? "a layout received into a direct buffer" : "a layout received into an array", c);
    MPI_Send(theirs, packedSize, MPI_PACKED, java, k + 5, MPI_COMM_WORLD);
    checkReceived(java, k + 6, t, e, offset, length, theirs, packedSize, count, "bytes Java unpacked", c);
    /* A broadcast from the first C rank: the binding broadcasts packed bytes, as C does here. */
    char *area = malloc(packedSize);
    memcpy(area, theirs, packedSize);
    MPI_Bcast(area, packedSize, MPI_BYTE, bcastRoot, MPI_COMM_WORLD);
    expect(memcmp(area, theirs, packedSize) == 0, "a broadcast of packed bytes", c);
    free(area);
    checkReceived(java, k + 7, t, e, offset, length, theirs, packedSize, count, "a layout broadcast", c);
  }
  free(mine);
  free(theirs);
  free(src);
  free(src2);
  MPI_Type_free(&t);
}

/* ---- mpi4py's loops of constructors (test_datatype.py): C's bounds of
 * each type, in the order LayoutsTest.mpi4pyLoops makes them ---- */

enum { NBASIC = 14 };

static MPI_Datatype basicType(int i) {
  static MPI_Datatype pairs[2] = {MPI_DATATYPE_NULL, MPI_DATATYPE_NULL};
  if (pairs[0] == MPI_DATATYPE_NULL) {
    MPI_Type_contiguous(2, MPI_SHORT, &pairs[0]);
    MPI_Type_commit(&pairs[0]);
    MPI_Type_contiguous(2, MPI_INT64_T, &pairs[1]);
    MPI_Type_commit(&pairs[1]);
  }
  MPI_Datatype all[NBASIC] = {MPI_SIGNED_CHAR, MPI_UNSIGNED_SHORT, MPI_SHORT, MPI_C_BOOL, MPI_INT, MPI_INT64_T,
                              MPI_FLOAT, MPI_DOUBLE, MPI_PACKED, MPI_2INT, pairs[0], pairs[1], MPI_2REAL,
                              MPI_2DOUBLE_PRECISION};
  return all[i];
}

static int64_t *bounds;
static long nbounds, capbounds;

static void note(MPI_Datatype t) {
  MPI_Count v[5];
  MPI_Type_commit(&t);
  MPI_Type_get_extent_x(t, &v[0], &v[1]);
  MPI_Type_get_true_extent_x(t, &v[2], &v[3]);
  MPI_Type_size_x(t, &v[4]);
  if (nbounds + 5 > capbounds) {
    capbounds = capbounds ? 2 * capbounds : 4096;
    bounds = realloc(bounds, capbounds * sizeof *bounds);
  }
  for (int i = 0; i < 5; i++) bounds[nbounds++] = v[i];
  MPI_Type_free(&t);
}

static void mpi4pyLoops(void) {
  for (int b = 0; b < NBASIC; b++) {
    MPI_Datatype d = basicType(b), t;
    MPI_Aint lb, ext;
    MPI_Type_get_extent(d, &lb, &ext);
    MPI_Type_dup(d, &t);
    note(t);
    for (int count = 0; count < 5; count++) {
      MPI_Type_contiguous(count, d, &t);
      note(t);
    }
    for (int count = 0; count < 5; count++)
      for (int bl = 0; bl < 5; bl++)
        for (int stride = 0; stride < 5; stride++) {
          MPI_Type_vector(count, bl, stride, d, &t);
          note(t);
          MPI_Type_create_hvector(count, bl, stride, d, &t);
          note(t);
        }
    for (int block = 0; block < 5; block++) {
      int bls[5], displs[5];
      MPI_Aint hdispls[5];
      displs[0] = 0;
      for (int i = 0; i < 5; i++) bls[i] = block + i;
      for (int i = 1; i < 5; i++) displs[i] = displs[i - 1] + bls[i - 1] * (int)ext + 1;
      for (int i = 0; i < 5; i++) hdispls[i] = displs[i];
      MPI_Type_indexed(5, bls, displs, d, &t);
      note(t);
      MPI_Type_create_indexed_block(5, block, displs, d, &t);
      note(t);
      MPI_Type_create_hindexed(5, bls, hdispls, d, &t);
      note(t);
    }
    for (int b2 = 0; b2 < NBASIC; b2++) {
      int bl[2] = {2, 3};
      MPI_Aint displs[2] = {0, ext};
      MPI_Datatype ts[2] = {d, basicType(b2)};
      MPI_Type_create_struct(2, bl, displs, ts, &t);
      note(t);
    }
    for (int ndim = 1; ndim < 5; ndim++)
      for (int sz = 1; sz < 5; sz++)
        for (int sub = 1; sub < sz; sub++)
          for (int start = 0; start < sz - sub; start++)
            for (int o = 0; o < 2; o++) {
              int sizes[4], subs[4], starts[4];
              for (int i = 0; i < ndim; i++) sizes[i] = sz, subs[i] = sub, starts[i] = start;
              MPI_Type_create_subarray(ndim, sizes, subs, starts, o ? MPI_ORDER_FORTRAN : MPI_ORDER_C, d, &t);
              note(t);
            }
    for (int newLb = -10; newLb < 10; newLb++)
      for (int newExt = 1; newExt < 10; newExt++) {
        MPI_Type_create_resized(d, newLb, newExt, &t);
        note(t);
      }
    /* Duplicates, contiguous, struct and resized types built on one another; a struct of two of each. */
    MPI_Datatype chain[7];
    MPI_Type_dup(d, &chain[0]);
    MPI_Type_contiguous(2, chain[0], &chain[1]);
    MPI_Type_dup(chain[1], &chain[2]);
    int one = 1;
    MPI_Aint zero = 0;
    MPI_Type_create_struct(1, &one, &zero, &chain[2], &chain[3]);
    MPI_Type_dup(chain[3], &chain[4]);
    MPI_Aint lb4, ext4;
    MPI_Type_get_extent(chain[4], &lb4, &ext4);
    MPI_Type_create_resized(chain[4], 0, ext4, &chain[5]);
    MPI_Type_dup(chain[5], &chain[6]);
    for (int i = 0; i < 7; i++) {
      MPI_Aint lbi, exti;
      MPI_Type_get_extent(chain[i], &lbi, &exti);
      int bl[2] = {1, 1};
      MPI_Aint displs[2] = {0, 2 * exti};
      MPI_Datatype ts[2] = {chain[i], chain[i]};
      MPI_Type_create_struct(2, bl, displs, ts, &t);
      note(t);
    }
    for (int i = 0; i < 7; i++) MPI_Type_free(&chain[i]);
  }
  long n = nbounds;
  MPI_Send(&n, 1, MPI_LONG, 0, 9000, MPI_COMM_WORLD);
  MPI_Send(bounds, (int)nbounds, MPI_INT64_T, 0, 9001, MPI_COMM_WORLD);
  free(bounds);
}

/* ---- User operations (the same functions as UserOpsTest.java) ---- */

/* Max with location on pairs of doubles (value, index): the larger value,
 * of equal values the smaller index. */
static void maxloc(void *in, void *inout, int *len, MPI_Datatype *dt) {
  (void)dt;
  double *a = in, *b = inout;
  for (int i = 0; i < *len; i++) {
    if (a[2 * i] > b[2 * i] || (a[2 * i] == b[2 * i] && a[2 * i + 1] < b[2 * i + 1])) {
      b[2 * i] = a[2 * i];
      b[2 * i + 1] = a[2 * i + 1];
    }
  }
}

/* The product of complex numbers (re, im). */
static void complexProduct(void *in, void *inout, int *len, MPI_Datatype *dt) {
  (void)dt;
  double *a = in, *b = inout;
  for (int i = 0; i < *len; i++) {
    double re = a[2 * i] * b[2 * i] - a[2 * i + 1] * b[2 * i + 1];
    double im = a[2 * i] * b[2 * i + 1] + a[2 * i + 1] * b[2 * i];
    b[2 * i] = re;
    b[2 * i + 1] = im;
  }
}

/* The product of 2x2 matrices of longs (row-major), inout = in x inout:
 * not commutative, so MPI's order of the ranks shows. */
static void matrixProduct(void *in, void *inout, int *len, MPI_Datatype *dt) {
  (void)dt;
  int64_t *a = in, *b = inout;
  for (int i = 0; i < *len; i++) {
    int64_t *x = a + 4 * i, *y = b + 4 * i, r[4];
    r[0] = x[0] * y[0] + x[1] * y[2];
    r[1] = x[0] * y[1] + x[1] * y[3];
    r[2] = x[2] * y[0] + x[3] * y[2];
    r[3] = x[2] * y[1] + x[3] * y[3];
    memcpy(y, r, sizeof r);
  }
}

/* A sum of ints, standing in for the function that throws on a Java rank. */
static void intSum(void *in, void *inout, int *len, MPI_Datatype *dt) {
  (void)dt;
  int *a = in, *b = inout;
  for (int i = 0; i < *len; i++) b[i] += a[i];
}

static void ops(void) {
  int me = rank;
  MPI_Datatype pair, matrix;
  MPI_Type_contiguous(2, MPI_DOUBLE, &pair);
  MPI_Type_commit(&pair);
  MPI_Type_contiguous(4, MPI_INT64_T, &matrix);
  MPI_Type_commit(&matrix);
  MPI_Op opMax, opComplex, opMatrix, opSum;
  MPI_Op_create(maxloc, 1, &opMax);
  MPI_Op_create(complexProduct, 1, &opComplex);
  MPI_Op_create(matrixProduct, 0, &opMatrix);
  MPI_Op_create(intSum, 1, &opSum);

  /* 1. Max with location: rank k gives 3 pairs (value, index k); ties in pair 1. */
  double mine[6], all[6];
  for (int i = 0; i < 3; i++) {
    mine[2 * i] = i == 1 ? 5.0 : (double)((me * 7 + i * 3) % 5);
    mine[2 * i + 1] = me;
  }
  MPI_Allreduce(mine, all, 3, pair, opMax, MPI_COMM_WORLD);
  for (int i = 0; i < 3; i++) {
    double best = -1, at = -1;
    for (int k = 0; k < size; k++) {
      double v = i == 1 ? 5.0 : (double)((k * 7 + i * 3) % 5);
      if (v > best) best = v, at = k;
    }
    expect(all[2 * i] == best && all[2 * i + 1] == at, "max with location", i);
  }
  /* 2. The complex product of (1 + k i) over the ranks, at the Java root 0. */
  double z[2] = {1, me}, prod[2];
  MPI_Reduce(z, prod, 1, pair, opComplex, 0, MPI_COMM_WORLD);
  /* 3. Non-commutative: the matrices [[1, k], [0, 1]] x [[2, 0], [k, 1]] in rank order, by Scan and Allreduce. */
  int64_t m[4] = {1 + me, me, 1, 1}, scan[4], total[4];
  MPI_Scan(m, scan, 1, matrix, opMatrix, MPI_COMM_WORLD);
  MPI_Allreduce(m, total, 1, matrix, opMatrix, MPI_COMM_WORLD);
  int64_t want[4] = {1, 0, 0, 1};
  for (int k = 0; k < size; k++) {
    int64_t x[4] = {1 + k, k, 1, 1}, r[4];
    r[0] = want[0] * x[0] + want[1] * x[2];
    r[1] = want[0] * x[1] + want[1] * x[3];
    r[2] = want[2] * x[0] + want[3] * x[2];
    r[3] = want[2] * x[1] + want[3] * x[3];
    memcpy(want, r, sizeof r);
    if (k == me) {
      for (int j = 0; j < 4; j++) expect(scan[j] == want[j], "scan of matrices in rank order", j);
    }
  }
  for (int j = 0; j < 4; j++) expect(total[j] == want[j], "product of matrices in rank order", j);
  /* 4. Reduce_scatter with the max with location: 1 pair to each rank. */
  double many[64], back[2];
  for (int k = 0; k < size; k++) many[2 * k] = (me + k) % size, many[2 * k + 1] = me;
  int counts[16];
  for (int k = 0; k < size; k++) counts[k] = 1;
  MPI_Reduce_scatter(many, back, counts, pair, opMax, MPI_COMM_WORLD);
  expect(back[0] == size - 1 && back[1] == (2 * size - 1 - me) % size, "reduce_scatter with location", 0);
  /* 5. The Java ranks' function throws: the result is undefined, and C goes on; how many
   * ranks threw (none here); then a reduction that works. */
  int ones[4] = {1, 1, 1, 1}, sums[4], none = 0, threw = 0;
  MPI_Allreduce(ones, sums, 4, MPI_INT, opSum, MPI_COMM_WORLD);
  MPI_Allreduce(&none, &threw, 1, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
  expect(threw >= 1, "a Java rank threw", threw);
  MPI_Allreduce(ones, sums, 4, MPI_INT, opSum, MPI_COMM_WORLD);
  for (int j = 0; j < 4; j++) expect(sums[j] == size, "a reduction after one that threw", j);
  /* 6. MAXLOC on MPI's own pairs of doubles with ties, with the Java ranks' DOUBLE2. */
  double dv[4] = {(double)(me % 2), me, 3.5, size - me}, dr[4];
  MPI_Allreduce(dv, dr, 2, MPI_2DOUBLE_PRECISION, MPI_MAXLOC, MPI_COMM_WORLD);
  expect(dr[0] == (size > 1 ? 1 : 0) && dr[1] == (size > 1 ? 1 : 0), "MAXLOC on 2DOUBLE_PRECISION", 0);
  expect(dr[2] == 3.5 && dr[3] == 1, "MAXLOC on 2DOUBLE_PRECISION, a tie", 1);

  MPI_Op_free(&opMax);
  MPI_Op_free(&opComplex);
  MPI_Op_free(&opMatrix);
  MPI_Op_free(&opSum);
  MPI_Type_free(&pair);
  MPI_Type_free(&matrix);
}

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  javaRanks = size / 2;
  const char *what = argc > 1 ? argv[1] : "";
  if (strcmp(what, "layouts") == 0) {
    for (int c = 0; c < NCASES; c++) layout(c, javaRanks);
    if (rank == javaRanks) mpi4pyLoops();
  } else if (strcmp(what, "ops") == 0) {
    ops();
  } else {
    expect(0, "dtpeer layouts|ops", 0);
  }
  MPI_Finalize();
  printf("OK [C rank %d] dtpeer %s\n", rank, what);
  return 0;
}
