package mpi;

import static mpi.ObjectTestHelp.fails;
import static mpi.ObjectTestHelp.marked;
import static mpi.ObjectTestHelp.same;

import java.util.ArrayList;
import java.util.List;
import testkit.Check;

/**
 * The collectives of objects on one communicator (args[0]: world,
 * reversed, dup, self or selfdup): the cases of mpi4py's test_cco_obj.py over its
 * messages and this binding's graphs, at every root; the v-forms with
 * counts that differ per rank, offsets, displacements with gaps and derived
 * datatypes; the failures that every process sees alike; truncation under
 * ERRORS_RETURN; the predefined operations' refusal of objects.
 */
public class ObjectCollTest {
  private static Intracomm c;
  private static int rank, size;
  private static List<Object> messages;

  public static void main(String[] args) {
    ObjectTestHelp.start(args);
    c = ObjectTestHelp.comm(args[0]);
    rank = c.Rank();
    size = c.Size();
    messages = ObjectTestHelp.messages();
    messages.addAll(ObjectTestHelp.graphs());
    List<Object> withAll = new ArrayList<>(messages);
    withAll.add(new ArrayList<>(messages));

    c.Barrier();
    for (Object m : withAll) {
      for (int root = 0; root < size; root++) {
        bcast(m, root);
        gather(m, root);
        scatter(m, root);
      }
      allgather(m);
      alltoall(m);
    }
    vforms();
    datatypes();
    failures();
    truncation();
    reductions();

    c.Barrier();
    int[] areas = MessageArea.counts();
    Check.isTrue(areas[0] <= 40, "areas are reused: " + areas[0] + " made for all the calls");
    if (c != MPI.COMM_WORLD && c != MPI.COMM_SELF) {
      c.Free();
    }
    MPI.Finalize();
    Check.done("ObjectCollTest " + args[0]);
  }

  /** testBcast; the root keeps its own objects, the others get copies. */
  private static void bcast(Object m, int root) {
    Object got = c.Bcast_object(rank == root ? m : "not this", root);
    same(m, got, "Bcast from " + root);
    if (rank == root) {
      Check.isTrue(got == m, "Bcast: the root keeps its object");
    }
  }

  /** testGather, with a copy of the root's own object too. */
  private static void gather(Object m, int root) {
    Object[] got = c.Gather_object(m, root);
    if (rank == root) {
      Check.eq(size, got.length, "Gather: one per rank");
      for (Object o : got) {
        same(m, o, "Gather at " + root);
      }
      if (m != null) {
        Check.isTrue(got[rank] != m, "Gather: the root's own object is a copy");
      }
    } else {
      Check.isTrue(got == null, "Gather: nothing off the root");
    }
  }

  /** testScatter. */
  private static void scatter(Object m, int root) {
    Object[] all = null;
    if (rank == root) {
      all = new Object[size];
      java.util.Arrays.fill(all, m);
    }
    same(m, c.Scatter_object(all, root), "Scatter from " + root);
  }

  /** testAllgather. */
  private static void allgather(Object m) {
    Object[] got = c.Allgather_object(m);
    Check.eq(size, got.length, "Allgather: one per rank");
    for (Object o : got) {
      same(m, o, "Allgather");
    }
  }

  /** testAlltoall. */
  private static void alltoall(Object m) {
    Object[] out = new Object[size];
    java.util.Arrays.fill(out, m);
    for (Object o : c.Alltoall_object(out)) {
      same(m, o, "Alltoall");
    }
  }

  /** Rank i's j-th object in the v-forms: null now and then. */
  private static Object item(int i, int j) {
    return j % 3 == 2 ? null : i + ":" + j;
  }

  /** The v-forms, rank i giving i + 1 objects, received at displacements with a gap of one between blocks. */
  private static void vforms() {
    int[] counts = new int[size], displs = new int[size];
    int total = 0;
    for (int i = 0; i < size; i++) {
      counts[i] = i + 1;
      displs[i] = total + i;  // a gap of one element before each block after the first
      total += counts[i];
    }
    int span = total + size;
    Object[] mine = new Object[3 + rank + 1];
    for (int j = 0; j <= rank; j++) {
      mine[3 + j] = item(rank, j);
    }
    Object[] want = marked(2 + span);
    for (int i = 0; i < size; i++) {
      for (int j = 0; j < counts[i]; j++) {
        want[2 + displs[i] + j] = item(i, j);
      }
    }
    for (int root = 0; root < size; root++) {
      Object[] in = rank == root ? marked(2 + span) : null;
      c.Gatherv(mine, 3, rank + 1, MPI.OBJECT, in, 2, counts, displs, MPI.OBJECT, root);
      if (rank == root) {
        same(want, in, "Gatherv at " + root);
      }
      Object[] out = rank == root ? want.clone() : null;
      Object[] got = marked(5 + rank);
      c.Scatterv(out, 2, counts, displs, MPI.OBJECT, got, 4, rank + 1, MPI.OBJECT, root);
      Object[] expect = marked(5 + rank);
      for (int j = 0; j <= rank; j++) {
        expect[4 + j] = item(rank, j);
      }
      same(expect, got, "Scatterv from " + root);
    }
    Object[] in = marked(2 + span);
    c.Allgatherv(mine, 3, rank + 1, MPI.OBJECT, in, 2, counts, displs, MPI.OBJECT);
    same(want, in, "Allgatherv");
    // Alltoallv: rank r sends j + 1 objects to rank j, at gaps of one; receives r + 1 from each.
    int[] scounts = new int[size], sdispls = new int[size], rcounts = new int[size], rdispls = new int[size];
    int sat = 0;
    for (int j = 0; j < size; j++) {
      scounts[j] = j + 1;
      sdispls[j] = sat;
      sat += j + 2;
      rcounts[j] = rank + 1;
      rdispls[j] = j * (rank + 2);
    }
    Object[] send = new Object[1 + sat];
    for (int j = 0; j < size; j++) {
      for (int k = 0; k < scounts[j]; k++) {
        send[1 + sdispls[j] + k] = rank + ">" + j + ":" + k;
      }
    }
    Object[] recv = marked(size * (rank + 2));
    c.Alltoallv(send, 1, scounts, sdispls, MPI.OBJECT, recv, 0, rcounts, rdispls, MPI.OBJECT);
    Object[] expect = marked(size * (rank + 2));
    for (int j = 0; j < size; j++) {
      for (int k = 0; k <= rank; k++) {
        expect[rdispls[j] + k] = j + ">" + rank + ":" + k;
      }
    }
    same(expect, recv, "Alltoallv");
  }

  /** Contiguous and Vector of OBJECT in the collectives, at offsets. */
  private static void datatypes() {
    Datatype pair = Datatype.Contiguous(2, MPI.OBJECT);
    Datatype spread = Datatype.Vector(2, 1, 3, MPI.OBJECT);  // elements 0 and 3 of an item
    Object[] buf = marked(9);
    int root = size - 1;
    if (rank == root) {
      buf[1] = "a";
      buf[4] = List.of("b");
      buf[5] = null;
      buf[8] = "d";
    }
    // Two items of spread at 1: elements 1, 4 and 5, 8.
    c.Bcast(buf, 1, 2, spread, root);
    Object[] want = marked(9);
    want[1] = "a";
    want[4] = List.of("b");
    want[5] = null;
    want[8] = "d";
    same(want, buf, "Bcast of a vector");
    // Gather of one pair per rank into items of spread at the root: spread's
    // extent is 4, so the pair of rank i lands at elements 4i and 4i + 3.
    Object[] mine = {"x", rank, "y" + rank};
    Object[] in = rank == 0 ? marked(4 * size) : null;
    c.Gather(mine, 1, 1, pair, in, 0, 1, spread, 0);
    if (rank == 0) {
      Object[] expect = marked(4 * size);
      for (int i = 0; i < size; i++) {
        expect[4 * i] = i;
        expect[4 * i + 3] = "y" + i;
      }
      same(expect, in, "Gather of pairs into vectors");
    }
    // Alltoall of items of pair: rank r sends the pair (r, j) to rank j.
    Object[] out = new Object[2 * size];
    for (int j = 0; j < size; j++) {
      out[2 * j] = rank;
      out[2 * j + 1] = j;
    }
    Object[] back = marked(2 * size + 1);
    c.Alltoall(out, 0, 1, pair, back, 1, 2, MPI.OBJECT);
    Object[] expect = marked(2 * size + 1);
    for (int j = 0; j < size; j++) {
      expect[1 + 2 * j] = j;
      expect[2 + 2 * j] = rank;
    }
    same(expect, back, "Alltoall of pairs received as objects");
    spread.Free();
    pair.Free();
  }

  /** A process that cannot serialize its objects makes the call fail on every process; the communicator works on. */
  private static void failures() {
    int bad = size - 1;
    Object mine = rank == bad ? new ObjectTestHelp.Opaque(rank) : "fine " + rank;
    String[] calls = {"Intracomm.Gather", "Intracomm.Allgather", "Intracomm.Alltoall", "Intracomm.Bcast",
                      "Intracomm.Scatter"};
    for (String call : calls) {
      Runnable body;
      switch (call) {
        case "Intracomm.Gather": body = () -> c.Gather_object(mine, 0); break;
        case "Intracomm.Allgather": body = () -> c.Allgather_object(mine); break;
        case "Intracomm.Alltoall": body = () -> c.Alltoall_object(filled(mine)); break;
        case "Intracomm.Bcast": body = () -> c.Bcast_object(mine, bad); break;
        default: body = () -> c.Scatter_object(filled(mine), bad); break;
      }
      if (rank == bad) {
        fails(body, call + " where this process cannot serialize", call, "is not serializable");
      } else {
        fails(body, call + " where rank " + bad + " cannot serialize", call, "rank " + bad,
              "could not serialize its objects");
      }
      same(c.Allgather_object(rank)[bad], bad, "the communicator works on after " + call);
    }
  }

  private static Object[] filled(Object o) {
    Object[] a = new Object[size];
    java.util.Arrays.fill(a, o);
    return a;
  }

  /** More objects than the root has room for: the truncation error at the root only, under ERRORS_RETURN. */
  private static void truncation() {
    Intracomm d = c.Dup();
    d.Set_errhandler(MPI.ERRORS_RETURN);
    int[] counts = new int[size], displs = new int[size];
    for (int i = 0; i < size; i++) {
      counts[i] = 2;
      displs[i] = 2 * i;
    }
    Object[] mine = {"a" + rank, "b" + rank, "c" + rank};
    int sends = rank == size - 1 ? 3 : 2;  // the last rank sends one object more than the root takes
    Object[] in = rank == 0 ? new Object[2 * size] : null;
    if (rank == 0) {
      MPIException e = (MPIException) Check.throwsExactly(MPIException.class, null,
          () -> d.Gatherv(mine, 0, sends, MPI.OBJECT, in, 0, counts, displs, MPI.OBJECT, 0), "Gatherv truncated");
      Check.eq(MPI.ERR_TRUNCATE, e.getErrorClass(), "the truncation error");
      Check.isTrue(e.getMessage().contains("the block of rank " + (size - 1) + " holds 3 objects"), e.getMessage());
      Check.eq("a" + (size - 1), in[2 * (size - 1)], "what fits is stored");
      Check.eq("b" + (size - 1), in[2 * size - 1], "what fits is stored");
    } else {
      d.Gatherv(mine, 0, sends, MPI.OBJECT, null, 0, counts, displs, MPI.OBJECT, 0);
    }
    d.Barrier();
    d.Free();
  }

  /**
   * The predefined operations refuse objects before any communication: they
   * combine numbers (user operations combine objects: ObjectReductionTest).
   */
  private static void reductions() {
    Object[] a = {1}, b = new Object[1];
    Runnable[] calls = {
      () -> c.Reduce(a, 0, b, 0, 1, MPI.OBJECT, MPI.SUM, 0),
      () -> c.Allreduce(a, 0, b, 0, 1, MPI.OBJECT, MPI.MAX),
      () -> c.Scan(a, 0, b, 0, 1, MPI.OBJECT, MPI.PROD),
      () -> c.Reduce_scatter(a, 0, b, 0, filledCounts(), MPI.OBJECT, MPI.MIN),
    };
    for (Runnable call : calls) {
      Throwable t = Check.throwsExactly(IllegalArgumentException.class, null, call, "a reduction of objects");
      Check.isTrue(t.getMessage().contains("is predefined: it combines numbers"), t.getMessage());
    }
    Check.throwsExactly(IllegalArgumentException.class, null,
        () -> c.Allgather(new Object[] {1}, 0, 1, MPI.OBJECT, new int[size], 0, 1, MPI.INT),
        "objects sent, ints received");
    c.Barrier();
  }

  private static int[] filledCounts() {
    int[] n = new int[size];
    java.util.Arrays.fill(n, 1);
    return n;
  }
}
