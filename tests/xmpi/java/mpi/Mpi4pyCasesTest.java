package mpi;

import java.lang.reflect.Array;
import java.util.function.IntFunction;
import testkit.Check;

/**
 * The cases of mpi4py's test_cco_nb_buf (the non-blocking collectives and
 * their in-place forms), test_cco_nb_vec (the v-forms) and the persistent
 * cases of test_p2p_buf, as the Java API expresses them, on COMM_SELF, the
 * world and a duplicate of each, over arrays of every numeric element type:
 * the same loops over roots and counts, and the same expected values (a
 * result is checked where it fits the element type, as there).
 */
public class Mpi4pyCasesTest {
  static Intracomm comm;
  static int rank, size;

  /** The element types of the loops: mpi4py's typecodes b, h, i, l, f, d. */
  static final Class<?>[] TYPES = {byte[].class, short[].class, int[].class, long[].class, float[].class,
                                   double[].class};

  public static void main(String[] args) {
    P2PTestHelp.start(args);
    int before = P2PTestHelp.recordsAlive();
    Intracomm[] comms = {MPI.COMM_SELF, MPI.COMM_WORLD, MPI.COMM_SELF.Dup(), MPI.COMM_WORLD.Dup()};
    for (Intracomm c : comms) {
      comm = c;
      rank = c.Rank();
      size = c.Size();
      for (Class<?> t : TYPES) {
        nbBuf(t);
        nbBufInPlace(t);
        nbVec(t);
        persistent(t);
      }
      procNullPersistent();
    }
    comms[2].Free();
    comms[3].Free();
    Check.eq(before, P2PTestHelp.recordsAlive(), "records alive at the end");
    MPI.Finalize();
    Check.done("Mpi4pyCasesTest");
  }

  // ---- Arrays of a type, as arrayimpl makes them ----

  static Datatype type(Class<?> t) {
    if (t == byte[].class) return MPI.BYTE;
    if (t == short[].class) return MPI.SHORT;
    if (t == int[].class) return MPI.INT;
    if (t == long[].class) return MPI.LONG;
    if (t == float[].class) return MPI.FLOAT;
    return MPI.DOUBLE;
  }

  /** n elements, each v. */
  static Object array(Class<?> t, double v, int n) {
    return array(t, n, i -> v);
  }

  /** n elements, element i f(i). */
  static Object array(Class<?> t, int n, IntFunction<Double> f) {
    Object a = Array.newInstance(t.getComponentType(), n);
    for (int i = 0; i < n; i++) set(a, i, f.apply(i));
    return a;
  }

  static void set(Object a, int i, double v) {
    if (a instanceof byte[]) ((byte[]) a)[i] = (byte) v;
    else if (a instanceof short[]) ((short[]) a)[i] = (short) v;
    else if (a instanceof int[]) ((int[]) a)[i] = (int) v;
    else if (a instanceof long[]) ((long[]) a)[i] = (long) v;
    else if (a instanceof float[]) ((float[]) a)[i] = (float) v;
    else ((double[]) a)[i] = v;
  }

  static double get(Object a, int i) {
    return ((Number) Array.get(a, i)).doubleValue();
  }

  /** mpi4py's maxvalue: the largest result a check trusts for the element type. */
  static double maxvalue(Object a) {
    if (a instanceof float[]) return 1e30;
    if (a instanceof double[]) return 1e300;
    int bytes = a instanceof byte[] ? 1 : a instanceof short[] ? 2 : a instanceof int[] ? 4 : 8;
    return Math.pow(2, bytes * 7) - 1;
  }

  static void all(Object a, int from, int to, double want, String what) {
    for (int i = from; i < to; i++) {
      if (get(a, i) != want) Check.fail(what + ": element " + i + " is " + get(a, i) + ", expected " + want);
    }
    Check.isTrue(true, what);
  }

  static String on(Class<?> t) {
    return " on " + comm.Get_name() + " (" + size + ") " + t.getSimpleName();
  }

  static final Op[] OPS = {MPI.SUM, MPI.PROD, MPI.MAX, MPI.MIN};
  static final String[] OP_NAMES = {"SUM", "PROD", "MAX", "MIN"};

  /**
   * The check of element i of a reduction of range(size) over n processes
   * (mpi4py's testReduce and kin): i * n for SUM, i^n for PROD (where they
   * fit), i for MAX and MIN.
   */
  static void reduced(Object buf, int i, int op, int n, String what) {
    double v = get(buf, i), max = maxvalue(buf);
    switch (op) {
      case 0:
        if (i * n < max) Check.eq((double) i * n, v, what + " SUM element " + i);
        break;
      case 1:
        if (Math.pow(i, n) < max) Check.eq(Math.pow(i, n), v, what + " PROD element " + i);
        break;
      default:
        Check.eq((double) i, v, what + " " + OP_NAMES[op] + " element " + i);
    }
  }

  // ---- test_cco_nb_buf: BaseTestCCOBuf ----

  static void nbBuf(Class<?> t) {
    Datatype dt = type(t);
    String w = on(t);
    comm.Ibarrier().Wait();
    for (int root = 0; root < size; root++) {
      Object buf = rank == root ? array(t, root, root) : array(t, -1, root);
      comm.Ibcast(buf, 0, root, dt, root).Wait();
      all(buf, 0, root, root, "Ibcast" + w);

      Object sbuf = array(t, root, root + 1);
      Object rbuf = array(t, -1, size * (root + 1));
      comm.Igather(sbuf, 0, root + 1, dt, rank == root ? rbuf : null, 0, root + 1, dt, root).Wait();
      if (rank == root) all(rbuf, 0, size * (root + 1), root, "Igather" + w);

      Object rs = array(t, -1, size);
      Object ss = rank == root ? array(t, root, size * size) : null;
      comm.Iscatter(ss, 0, size, dt, rs, 0, size, dt, root).Wait();
      all(rs, 0, size, root, "Iscatter" + w);

      Object ag = array(t, -1, size * (root + 1));
      comm.Iallgather(array(t, root, root + 1), 0, root + 1, dt, ag, 0, root + 1, dt).Wait();
      all(ag, 0, size * (root + 1), root, "Iallgather" + w);

      Object a2a = array(t, -1, size * (root + 1));
      comm.Ialltoall(array(t, root, size * (root + 1)), 0, root + 1, dt, a2a, 0, root + 1, dt).Wait();
      all(a2a, 0, size * (root + 1), root, "Ialltoall" + w);
    }
    for (int op = 0; op < OPS.length; op++) {
      for (int root = 0; root < size; root++) {
        Object sbuf = array(t, size, i -> (double) i);
        Object rbuf = array(t, -1, size);
        comm.Ireduce(sbuf, 0, rbuf, 0, size, dt, OPS[op], root).Wait();
        for (int i = 0; i < size; i++) {
          if (rank != root) Check.eq(-1.0, get(rbuf, i), "Ireduce off the root" + w);
          else reduced(rbuf, i, op, size, "Ireduce" + w);
        }
      }
      Object sbuf = array(t, size, i -> (double) i);
      Object rbuf = array(t, 0, size);
      comm.Iallreduce(sbuf, 0, rbuf, 0, size, dt, OPS[op]).Wait();
      for (int i = 0; i < size; i++) reduced(rbuf, i, op, size, "Iallreduce" + w);

      // Ireduce_scatter: counts 1..size, each rank gives rank + 1 everywhere.
      int[] rcnt = new int[size];
      int total = 0;
      for (int i = 0; i < size; i++) total += rcnt[i] = i + 1;
      Object rsbuf = array(t, rank + 1, total);
      Object rsout = array(t, -1, rank + 1);
      comm.Ireduce_scatter(rsbuf, 0, rsout, 0, rcnt, dt, OPS[op]).Wait();
      double max = maxvalue(rsout);
      for (int i = 0; i < rank + 1; i++) {
        double v = get(rsout, i);
        if (op == 0 && size * (size + 1) / 2.0 < max) Check.eq(size * (size + 1) / 2.0, v, "Ireduce_scatter SUM" + w);
        if (op == 1 && factorial(size) < max) Check.eq(factorial(size), v, "Ireduce_scatter PROD" + w);
        if (op == 2) Check.eq((double) size, v, "Ireduce_scatter MAX" + w);
        if (op == 3) Check.eq(1.0, v, "Ireduce_scatter MIN" + w);
      }

      // Ireduce_scatter_block: for rcnt 1..size, each rank gives rank (rank + 1 for PROD).
      for (int rc = 1; rc <= size; rc++) {
        Object bs = array(t, op == 1 ? rank + 1 : rank, rc * size);
        Object br = array(t, -1, rc);
        comm.Ireduce_scatter_block(bs, 0, br, 0, rc, dt, OPS[op]).Wait();
        checkBlock(br, rc, op, "Ireduce_scatter_block" + w);
      }

      // Iscan and Iexscan of range(size).
      Object scan = array(t, 0, size);
      comm.Iscan(array(t, size, i -> (double) i), 0, scan, 0, size, dt, OPS[op]).Wait();
      for (int i = 0; i < size; i++) reduced(scan, i, op, rank + 1, "Iscan" + w);
      Object ex = array(t, 0, size);
      comm.Iexscan(array(t, size, i -> (double) i), 0, ex, 0, size, dt, OPS[op]).Wait();
      for (int i = 0; i < size && rank >= 1; i++) {
        if (rank == 1) Check.eq((double) i, get(ex, i), "Iexscan at rank 1" + w);
        else reduced(ex, i, op, rank, "Iexscan" + w);
      }
    }
  }

  static double factorial(int n) {
    double f = 1;
    for (int i = 2; i <= n; i++) f *= i;
    return f;
  }

  /** The block of a reduce-scatter of rank (rank + 1 for PROD) over the processes. */
  static void checkBlock(Object br, int rc, int op, String what) {
    double max = maxvalue(br);
    double sum = size * (size - 1) / 2.0, prod = factorial(size);
    for (int i = 0; i < rc; i++) {
      double v = get(br, i);
      if (op == 0 && sum <= max) Check.eq(sum, v, what + " SUM");
      if (op == 1 && prod <= max) Check.eq(prod, v, what + " PROD");
      if (op == 2) Check.eq((double) (size - 1), v, what + " MAX");
      if (op == 3) Check.eq(0.0, v, what + " MIN");
    }
  }

  // ---- test_cco_nb_buf: BaseTestCCOBufInplace ----

  static void nbBufInPlace(Class<?> t) {
    Datatype dt = type(t);
    String w = " in place" + on(t);
    for (int root = 0; root < size; root++) {
      int count = root + 3;
      if (rank == root) {
        Object buf = array(t, -1, size * count);
        for (int i = rank * count; i < (rank + 1) * count; i++) set(buf, i, root);
        comm.Igather(MPI.IN_PLACE, 0, count, dt, buf, 0, count, dt, root).Wait();
        all(buf, 0, size * count, root, "Igather" + w);
      } else {
        comm.Igather(array(t, root, count), 0, count, dt, null, 0, count, dt, root).Wait();
      }
      for (int c = 1; c < 10; c++) {
        if (rank == root) {
          Object buf = array(t, root, size * c);
          comm.Iscatter(buf, 0, c, dt, MPI.IN_PLACE, 0, c, dt, root).Wait();
          all(buf, 0, size * c, root, "Iscatter" + w);
        } else {
          Object buf = array(t, -1, c);
          comm.Iscatter(null, 0, c, dt, buf, 0, c, dt, root).Wait();
          all(buf, 0, c, root, "Iscatter" + w);
        }
      }
    }
    for (int c = 1; c < 10; c++) {
      Object buf = array(t, -1, size * c);
      for (int i = rank * c; i < (rank + 1) * c; i++) set(buf, i, c);
      comm.Iallgather(MPI.IN_PLACE, 0, 0, dt, buf, 0, c, dt).Wait();
      all(buf, 0, size * c, c, "Iallgather" + w);
    }
    for (int op = 0; op < OPS.length; op++) {
      for (int root = 0; root < size; root++) {
        Object buf = array(t, size, i -> (double) i);
        if (rank == root) {
          comm.Ireduce(MPI.IN_PLACE, 0, buf, 0, size, dt, OPS[op], root).Wait();
          for (int i = 0; i < size; i++) reduced(buf, i, op, size, "Ireduce" + w);
        } else {
          comm.Ireduce(buf, 0, array(t, size, i -> (double) i), 0, size, dt, OPS[op], root).Wait();
        }
      }
      Object buf = array(t, size, i -> (double) i);
      comm.Iallreduce(MPI.IN_PLACE, 0, buf, 0, size, dt, OPS[op]).Wait();
      for (int i = 0; i < size; i++) reduced(buf, i, op, size, "Iallreduce" + w);

      for (int rc = 0; rc < size; rc++) {
        Object rb = array(t, op == 1 ? rank + 1 : rank, rc * size);
        comm.Ireduce_scatter_block(MPI.IN_PLACE, 0, rb, 0, rc, dt, OPS[op]).Wait();
        checkBlock(rb, rc, op, "Ireduce_scatter_block" + w);
        all(rb, rc, rc * size, op == 1 ? rank + 1 : rank, "Ireduce_scatter_block" + w + ": the rest kept");
      }

      int[] rcnt = new int[size];
      int total = 0;
      for (int i = 0; i < size; i++) total += rcnt[i] = i + 1;
      Object rs = array(t, op == 1 ? rank + 1 : rank, total);
      comm.Ireduce_scatter(MPI.IN_PLACE, 0, rs, 0, rcnt, dt, OPS[op]).Wait();
      checkBlock(rs, rcnt[rank], op, "Ireduce_scatter" + w);
      all(rs, rcnt[rank], total, op == 1 ? rank + 1 : rank, "Ireduce_scatter" + w + ": the rest kept");

      Object scan = array(t, size, i -> (double) i);
      comm.Iscan(MPI.IN_PLACE, 0, scan, 0, size, dt, OPS[op]).Wait();
      for (int i = 0; i < size; i++) reduced(scan, i, op, rank + 1, "Iscan" + w);
      Object ex = array(t, size, i -> (double) i);
      comm.Iexscan(MPI.IN_PLACE, 0, ex, 0, size, dt, OPS[op]).Wait();
      for (int i = 0; i < size && rank >= 1; i++) {
        if (rank == 1) Check.eq((double) i, get(ex, i), "Iexscan at rank 1" + w);
        else reduced(ex, i, op, rank, "Iexscan" + w);
      }
    }
  }

  // ---- test_cco_nb_vec: the v-forms ----

  static void nbVec(Class<?> t) {
    Datatype dt = type(t);
    String w = on(t);
    for (int root = 0; root < size; root++) {
      for (int count = 0; count < size; count++) {
        // Igatherv: rows of size, the first count of each row received.
        int[] counts = new int[size], displs = new int[size];
        for (int i = 0; i < size; i++) {
          counts[i] = count;
          displs[i] = i * size;
        }
        Object rbuf = array(t, -1, size * size);
        comm.Igatherv(array(t, root, count), 0, count, dt, rank == root ? rbuf : null, 0, counts, displs, dt, root)
            .Wait();
        if (rank == root) {
          for (int i = 0; i < size; i++) {
            all(rbuf, i * size, i * size + count, root, "Igatherv" + w);
            all(rbuf, i * size + count, (i + 1) * size, -1, "Igatherv" + w + ": the rest of the row");
          }
        }
        // Iscatterv: the first count of each row of the root.
        Object sbuf = array(t, root, size * size);
        Object rs = array(t, -1, size);
        comm.Iscatterv(rank == root ? sbuf : null, 0, counts, displs, dt, rs, 0, count, dt, root).Wait();
        all(rs, 0, count, root, "Iscatterv" + w);
        all(rs, count, size, -1, "Iscatterv" + w + ": the rest");
        // Iallgatherv.
        Object ag = array(t, -1, size * size);
        comm.Iallgatherv(array(t, root, count), 0, count, dt, ag, 0, counts, displs, dt).Wait();
        for (int i = 0; i < size; i++) {
          all(ag, i * size, i * size + count, root, "Iallgatherv" + w);
          all(ag, i * size + count, (i + 1) * size, -1, "Iallgatherv" + w + ": the rest of the row");
        }
        // Ialltoallv.
        Object a2a = array(t, -1, size * size);
        comm.Ialltoallv(array(t, root, size * size), 0, counts, displs, dt, a2a, 0, counts, displs, dt).Wait();
        for (int i = 0; i < size; i++) {
          all(a2a, i * size, i * size + count, root, "Ialltoallv" + w);
          all(a2a, i * size + count, (i + 1) * size, -1, "Ialltoallv" + w + ": the rest of the row");
        }
      }
    }
  }

  // ---- test_p2p_buf: testPersistent and testProcNullPersistent ----

  static void persistent(Class<?> t) {
    Datatype dt = type(t);
    String w = on(t);
    int dest = (rank + 1) % size, source = (rank + size - 1) % size;
    for (int s = 0; s <= size; s++) {
      for (int xs = 0; xs < 3; xs++) {
        for (int mode = 0; mode < 5; mode++) {
          Object sbuf = array(t, s, s);
          Object rbuf = array(t, -1, s + xs);
          byte[] mem = null;
          Prequest sendreq, recvreq;
          if (mode == 4) {
            // Rsend_init to this process: the receive is started first.
            recvreq = comm.Recv_init(rbuf, 0, s + xs, dt, rank, 0);
            sendreq = comm.Rsend_init(sbuf, 0, s, dt, rank, 0);
            recvreq.Start();
            sendreq.Start();
            recvreq.Wait();
            sendreq.Wait();
          } else {
            if (mode == 3) {
              mem = new byte[8 * s + MPI.BSEND_OVERHEAD];
              MPI.Buffer_attach(mem);
            }
            sendreq = mode == 2 ? comm.Ssend_init(sbuf, 0, s, dt, dest, 0)
                : mode == 3 ? comm.Bsend_init(sbuf, 0, s, dt, dest, 0)
                : comm.Send_init(sbuf, 0, s, dt, dest, 0);
            recvreq = comm.Recv_init(rbuf, 0, s + xs, dt, source, 0);
            if (mode == 1) {
              Prequest[] reqlist = {sendreq, recvreq};
              Prequest.Startall(reqlist);
              int index1 = Request.Waitany(reqlist).index;
              int index2 = Request.Waitany(reqlist).index;
              Check.isTrue((index1 == 0 || index1 == 1) && (index2 == 0 || index2 == 1) && index1 != index2,
                  "Startall, Waitany: each index once" + w);
              Check.eq(MPI.UNDEFINED, Request.Waitany(reqlist).index, "Waitany over inactive requests" + w);
            } else {
              sendreq.Start();
              recvreq.Start();
              sendreq.Wait();
              recvreq.Wait();
            }
            if (mem != null) MPI.Buffer_detach();
          }
          Check.isTrue(!sendreq.Is_null() && !recvreq.Is_null(), "persistent requests not null after Wait" + w);
          sendreq.Free();
          recvreq.Free();
          Check.isTrue(sendreq.Is_null() && recvreq.Is_null(), "persistent requests null after Free" + w);
          all(rbuf, 0, s, s, "persistent mode " + mode + w);
          all(rbuf, s, s + xs, -1, "persistent mode " + mode + w + ": the rest");
        }
      }
    }
  }

  static void procNullPersistent() {
    int[] none = new int[0];
    byte[] mem = new byte[MPI.BSEND_OVERHEAD + 8];
    MPI.Buffer_attach(mem);
    Prequest[] reqs = {
      comm.Send_init(none, 0, 0, MPI.INT, MPI.PROC_NULL, 0), comm.Ssend_init(none, 0, 0, MPI.INT, MPI.PROC_NULL, 0),
      comm.Bsend_init(none, 0, 0, MPI.INT, MPI.PROC_NULL, 0), comm.Rsend_init(none, 0, 0, MPI.INT, MPI.PROC_NULL, 0),
      comm.Recv_init(none, 0, 0, MPI.INT, MPI.PROC_NULL, 0)
    };
    for (Prequest r : reqs) {
      r.Start();
      r.Wait();
      r.Free();
    }
    MPI.Buffer_detach();
    Check.isTrue(true, "PROC_NULL persistent requests");
  }
}
