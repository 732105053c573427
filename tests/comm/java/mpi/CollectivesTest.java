package mpi;

import mpi.CommTestHelp.Kind;
import testkit.Check;

/**
 * The nine collectives on one communicator (args[0]: world or reversed),
 * with int, double and long arrays (bcast with every element type), at
 * non-zero offsets, from every root that matters (0 and the last rank).
 * Each checks the items that land, that the elements around them keep their
 * values, and that count and displacement arrays come back unchanged; where
 * MPI reads an argument only at the root, the other ranks pass null. Gather
 * and alltoallv also run with different datatypes and counts on the send
 * and receive sides, and alltoallv always with send counts and displacements
 * other than the receive ones, so that swapped sides show.
 */
public class CollectivesTest {
  static Intracomm comm;
  static int n, r;
  static final double GAP = -99;  // the value of every element a collective must not write

  /** Item j of the data that rank k contributes. */
  static double item(Kind k, int rank, int j) {
    return k.value(rank * 50 + j + 1);
  }

  static void checkArea(Kind k, Object a, int at, double want, String what) {
    Check.eq(want, k.get(a, at), what + " element " + at);
  }

  /** Every element outside [from, to) of a still holds the gap value. */
  static void checkGaps(Kind k, Object a, boolean[] written, String what) {
    for (int i = 0; i < written.length; i++) {
      if (!written[i]) {
        Check.eq(k.get(k.filled(1, GAP), 0), k.get(a, i), what + ": element " + i + " not written");
      }
    }
  }

  /** Counts 1, 2, 3, 1, 2, ... and displacements that leave a gap of one item after each block. */
  static int[] counts(int shift) {
    int[] c = new int[n];
    for (int i = 0; i < n; i++) {
      c[i] = (i + shift) % 3 + 1;
    }
    return c;
  }

  static int[] gappedDispls(int[] counts) {
    int[] d = new int[n];
    int at = 0;
    for (int i = 0; i < n; i++) {
      d[i] = at;
      at += counts[i] + 1;
    }
    return d;
  }

  static int end(int[] counts, int[] displs) {
    return displs[n - 1] + counts[n - 1];
  }

  static void bcast(Kind k, int root) {
    String what = "bcast " + k + " root " + root;
    int off = 3, count = 4;
    Object buf = k.filled(off + count + 2, GAP);
    for (int j = 0; j < count; j++) {
      k.set(buf, off + j, r == root ? item(k, root, j) : k.value(7));
    }
    comm.Bcast(buf, off, count, k.type, root);
    boolean[] written = new boolean[off + count + 2];
    for (int j = 0; j < count; j++) {
      checkArea(k, buf, off + j, item(k, root, j), what);
      written[off + j] = true;
    }
    checkGaps(k, buf, written, what);
  }

  /**
   * The datatype of items of unit elements of k: k's own for 1, two of them
   * one after the other for 2 (so that a send and a receive side of different
   * datatypes and counts carry the same elements).
   */
  static Datatype unitType(Kind k, int unit) {
    return unit == 1 ? k.type : Datatype.Contiguous(unit, k.type);
  }

  static String units(int sendUnit, int recvUnit) {
    return sendUnit == recvUnit ? "" : ", " + sendUnit + "-element items sent, " + recvUnit + "-element received";
  }

  /**
   * Each rank sends 4 elements: as items of sendUnit elements, received as
   * items of recvUnit elements (different datatypes and counts on the two
   * sides when the units differ).
   */
  static void gather(Kind k, int root, int sendUnit, int recvUnit) {
    String what = "gather " + k + " root " + root + units(sendUnit, recvUnit);
    int soff = 2, roff = 5, count = 4;
    Datatype stype = unitType(k, sendUnit), rtype = unitType(k, recvUnit);
    Object send = k.filled(soff + count + 1, GAP);
    for (int j = 0; j < count; j++) k.set(send, soff + j, item(k, r, j));
    Object recv = r == root ? k.filled(roff + count * n + 2, GAP) : null;
    comm.Gather(send, soff, count / sendUnit, stype, recv, roff, count / recvUnit, rtype, root);
    if (r == root) {
      boolean[] written = new boolean[roff + count * n + 2];
      for (int src = 0; src < n; src++) {
        for (int j = 0; j < count; j++) {
          checkArea(k, recv, roff + src * count + j, item(k, src, j), what);
          written[roff + src * count + j] = true;
        }
      }
      checkGaps(k, recv, written, what);
    }
    freeDerived(stype, rtype);
  }

  static void freeDerived(Datatype... types) {
    for (Datatype t : types) {
      if (t.derived) t.Free();
    }
  }

  static void gatherv(Kind k, int root) {
    String what = "gatherv " + k + " root " + root;
    int[] rc = counts(0), displs = gappedDispls(rc);
    int[] rcCopy = rc.clone(), dCopy = displs.clone();
    int soff = 1, roff = 4;
    Object send = k.filled(soff + rc[r] + 1, GAP);
    for (int j = 0; j < rc[r]; j++) k.set(send, soff + j, item(k, r, j));
    int len = roff + end(rc, displs) + 2;
    if (r == root) {
      Object recv = k.filled(len, GAP);
      comm.Gatherv(send, soff, rc[r], k.type, recv, roff, rc, displs, k.type, root);
      boolean[] written = new boolean[len];
      for (int src = 0; src < n; src++) {
        for (int j = 0; j < rc[src]; j++) {
          checkArea(k, recv, roff + displs[src] + j, item(k, src, j), what);
          written[roff + displs[src] + j] = true;
        }
      }
      checkGaps(k, recv, written, what);
      Check.eq(rcCopy, rc, what + ": counts unchanged");
      Check.eq(dCopy, displs, what + ": displacements unchanged");
    } else {
      comm.Gatherv(send, soff, rc[r], k.type, null, 0, null, null, null, root);
    }
  }

  static void scatter(Kind k, int root) {
    String what = "scatter " + k + " root " + root;
    int soff = 3, roff = 2, count = 2;
    Object send = null;
    if (r == root) {
      send = k.filled(soff + count * n + 1, GAP);
      for (int dst = 0; dst < n; dst++) {
        for (int j = 0; j < count; j++) k.set(send, soff + dst * count + j, item(k, dst, j));
      }
    }
    Object recv = k.filled(roff + count + 2, GAP);
    comm.Scatter(send, soff, count, k.type, recv, roff, count, k.type, root);
    boolean[] written = new boolean[roff + count + 2];
    for (int j = 0; j < count; j++) {
      checkArea(k, recv, roff + j, item(k, r, j), what);
      written[roff + j] = true;
    }
    checkGaps(k, recv, written, what);
  }

  static void scatterv(Kind k, int root) {
    String what = "scatterv " + k + " root " + root;
    int[] sc = counts(1), displs = gappedDispls(sc);
    int[] scCopy = sc.clone(), dCopy = displs.clone();
    int soff = 2, roff = 1;
    Object recv = k.filled(roff + sc[r] + 2, GAP);
    if (r == root) {
      Object send = k.filled(soff + end(sc, displs) + 1, GAP);
      for (int dst = 0; dst < n; dst++) {
        for (int j = 0; j < sc[dst]; j++) k.set(send, soff + displs[dst] + j, item(k, dst, j));
      }
      comm.Scatterv(send, soff, sc, displs, k.type, recv, roff, sc[r], k.type, root);
      Check.eq(scCopy, sc, what + ": counts unchanged");
      Check.eq(dCopy, displs, what + ": displacements unchanged");
    } else {
      comm.Scatterv(null, 0, null, null, null, recv, roff, sc[r], k.type, root);
    }
    boolean[] written = new boolean[roff + sc[r] + 2];
    for (int j = 0; j < sc[r]; j++) {
      checkArea(k, recv, roff + j, item(k, r, j), what);
      written[roff + j] = true;
    }
    checkGaps(k, recv, written, what);
  }

  static void allgather(Kind k) {
    String what = "allgather " + k;
    int soff = 1, roff = 6, count = 3;
    Object send = k.filled(soff + count, GAP);
    for (int j = 0; j < count; j++) k.set(send, soff + j, item(k, r, j));
    Object recv = k.filled(roff + count * n + 1, GAP);
    comm.Allgather(send, soff, count, k.type, recv, roff, count, k.type);
    boolean[] written = new boolean[roff + count * n + 1];
    for (int src = 0; src < n; src++) {
      for (int j = 0; j < count; j++) {
        checkArea(k, recv, roff + src * count + j, item(k, src, j), what);
        written[roff + src * count + j] = true;
      }
    }
    checkGaps(k, recv, written, what);
  }

  static void allgatherv(Kind k) {
    String what = "allgatherv " + k;
    int[] rc = counts(2), displs = gappedDispls(rc);
    int[] rcCopy = rc.clone(), dCopy = displs.clone();
    int soff = 2, roff = 3;
    Object send = k.filled(soff + rc[r], GAP);
    for (int j = 0; j < rc[r]; j++) k.set(send, soff + j, item(k, r, j));
    int len = roff + end(rc, displs) + 1;
    Object recv = k.filled(len, GAP);
    comm.Allgatherv(send, soff, rc[r], k.type, recv, roff, rc, displs, k.type);
    boolean[] written = new boolean[len];
    for (int src = 0; src < n; src++) {
      for (int j = 0; j < rc[src]; j++) {
        checkArea(k, recv, roff + displs[src] + j, item(k, src, j), what);
        written[roff + displs[src] + j] = true;
      }
    }
    checkGaps(k, recv, written, what);
    Check.eq(rcCopy, rc, what + ": counts unchanged");
    Check.eq(dCopy, displs, what + ": displacements unchanged");
  }

  /** Item j that rank from sends to rank to in the all-to-alls. */
  static double cell(Kind k, int from, int to, int j) {
    return k.value(from * 100 + to * 10 + j);
  }

  static void alltoall(Kind k) {
    String what = "alltoall " + k;
    int soff = 4, roff = 1, count = 2;
    Object send = k.filled(soff + count * n + 1, GAP);
    for (int dst = 0; dst < n; dst++) {
      for (int j = 0; j < count; j++) k.set(send, soff + dst * count + j, cell(k, r, dst, j));
    }
    Object recv = k.filled(roff + count * n + 2, GAP);
    comm.Alltoall(send, soff, count, k.type, recv, roff, count, k.type);
    boolean[] written = new boolean[roff + count * n + 2];
    for (int src = 0; src < n; src++) {
      for (int j = 0; j < count; j++) {
        checkArea(k, recv, roff + src * count + j, cell(k, src, r, j), what);
        written[roff + src * count + j] = true;
      }
    }
    checkGaps(k, recv, written, what);
  }

  /** Elements that rank a sends to rank b in alltoallv: not those that b sends to a. */
  static int elements(int a, int b) {
    return 2 * ((2 * a + b) % 3 + 1);
  }

  /** Displacements of blocks in reverse rank order, with a gap of two items after each. */
  static int[] reversedDispls(int[] counts) {
    int[] d = new int[n];
    int at = 0;
    for (int i = n - 1; i >= 0; i--) {
      d[i] = at;
      at += counts[i] + 2;
    }
    return d;
  }

  /** The item after the last block. */
  static int span(int[] counts, int[] displs) {
    int e = 0;
    for (int i = 0; i < n; i++) e = Math.max(e, displs[i] + counts[i]);
    return e;
  }

  /**
   * Send and receive sides that differ: each rank sends other counts than it
   * receives, the send blocks lie in rank order with gaps of one item and the
   * receive blocks in reverse order with gaps of two, and the items have
   * sendUnit elements on the send side and recvUnit on the receive side.
   */
  static void alltoallv(Kind k, int sendUnit, int recvUnit) {
    String what = "alltoallv " + k + units(sendUnit, recvUnit);
    Datatype stype = unitType(k, sendUnit), rtype = unitType(k, recvUnit);
    int[] sc = new int[n], rc = new int[n];
    for (int i = 0; i < n; i++) {
      sc[i] = elements(r, i) / sendUnit;
      rc[i] = elements(i, r) / recvUnit;
    }
    int[] sd = gappedDispls(sc), rd = reversedDispls(rc);
    int[][] copies = {sc.clone(), sd.clone(), rc.clone(), rd.clone()};
    int soff = 2, roff = 5;
    Object send = k.filled(soff + span(sc, sd) * sendUnit + 1, GAP);
    for (int dst = 0; dst < n; dst++) {
      for (int j = 0; j < elements(r, dst); j++) k.set(send, soff + sd[dst] * sendUnit + j, cell(k, r, dst, j));
    }
    int len = roff + span(rc, rd) * recvUnit + 2;
    Object recv = k.filled(len, GAP);
    comm.Alltoallv(send, soff, sc, sd, stype, recv, roff, rc, rd, rtype);
    boolean[] written = new boolean[len];
    for (int src = 0; src < n; src++) {
      for (int j = 0; j < elements(src, r); j++) {
        checkArea(k, recv, roff + rd[src] * recvUnit + j, cell(k, src, r, j), what);
        written[roff + rd[src] * recvUnit + j] = true;
      }
    }
    checkGaps(k, recv, written, what);
    Check.eq(copies, new int[][] {sc, sd, rc, rd}, what + ": counts and displacements unchanged");
    freeDerived(stype, rtype);
  }

  public static void main(String[] args) {
    CommTestHelp.start(args);
    comm = CommTestHelp.comm(args[0]);
    n = comm.Size();
    r = comm.Rank();
    for (Kind k : CommTestHelp.allKinds()) {
      bcast(k, 0);
      bcast(k, n - 1);
    }
    for (Kind k : CommTestHelp.mainKinds()) {
      for (int root : new int[] {0, n - 1}) {
        gather(k, root, 1, 1);
        gather(k, root, 2, 1);
        gather(k, root, 1, 2);
        gatherv(k, root);
        scatter(k, root);
        scatterv(k, root);
      }
      allgather(k);
      allgatherv(k);
      alltoall(k);
      alltoallv(k, 1, 1);
      alltoallv(k, 2, 1);
      alltoallv(k, 1, 2);
    }
    comm.Barrier();
    Check.done("collectives on " + args[0] + " of " + n);
    MPI.Finalize();
  }
}
