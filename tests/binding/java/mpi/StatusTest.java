package mpi;

import testkit.Check;

/**
 * Counts of items and of basic elements from a status, in the plain form
 * (elements = bytes received) and the packed form (elements = -1, the byte
 * count from the MPI_Status of a real receive), and cancellation. Two ranks:
 * rank 0 sends, rank 1 receives and checks.
 */
public class StatusTest {
  static final int U = -32766;

  public static void main(String[] args) {
    TestLib.allCalls();
    MPI.Init(args);
    int rank = MPI.COMM_WORLD.Rank();
    Check.rank(rank);
    Datatype c3 = Datatype.Contiguous(3, MPI.INT);
    Datatype none = Datatype.Contiguous(0, MPI.INT);

    // {datatype, elements (bytes), get_count, get_elements}
    Object[][] plain = {
      {MPI.INT, 12, 3, 3},
      {MPI.INT, 10, U, U},
      {MPI.INT, 0, 0, 0},
      {c3, 24, 2, 6},
      {c3, 12, 1, 3},
      {c3, 8, U, 2},
      {none, 0, 0, 0},
      {none, 8, U, 2},
      {MPI.INT2, 24, 3, 6},
      {MPI.DOUBLE, 24, 3, 3},
      {MPI.BYTE, 5, 5, 5},
      {MPI.SHORT, 5, U, U},
    };
    Status s = new Status();
    for (Object[] row : plain) {
      Datatype type = (Datatype) row[0];
      s.elements = (Integer) row[1];
      String what = "elements " + row[1] + " of " + name(type);
      Check.eq((long) (Integer) row[2], s.Get_count(type), "get_count, " + what);
      Check.eq((long) (Integer) row[3], s.Get_elements(type), "get_elements, " + what);
    }

    // Packed form: {bytes received, datatype, get_count, get_elements}
    Object[][] packed = {
      {44, MPI.INT, 10, 10},
      {46, MPI.INT, U, U},
      {4, MPI.INT, 0, 0},
      {3, MPI.INT, U, U},
      {0, MPI.INT, U, U},
      {28, c3, 2, 6},
      {4 + 12 + 4, c3, U, 4},
      {4, none, 0, 0},
      {12, none, U, 2},
      {28, MPI.INT2, 3, 6},
      {4 + 16, MPI.DOUBLE, 2, 2},
      {4 + 7, MPI.BYTE, 7, 7},
    };
    for (Object[] row : packed) {
      Datatype type = (Datatype) row[1];
      int bytes = (Integer) row[0];
      TestLib.receive(s, 0, 1, bytes, true);
      if (rank == 1) {
        String what = "packed " + bytes + " bytes of " + name(type);
        Check.eq(-1, s.elements, "packed form marked");
        Check.eq(0, s.source, "source of the receive");
        Check.eq((long) (Integer) row[2], s.Get_count(type), "get_count, " + what);
        Check.eq((long) (Integer) row[3], s.Get_elements(type), "get_elements, " + what);
      }
    }

    TestLib.receive(s, 0, 1, 28, true);
    if (rank == 1) {
      packSizeQuestions(s, c3);
    }
    TestLib.receive(s, 0, 1, 44, true);
    if (rank == 1) {
      loweringLoop(s, c3);
    }

    // A received message is not cancelled; a receive cancelled before any match is.
    TestLib.receive(s, 0, 1, 8, false);
    if (rank == 1) {
      Check.isTrue(!s.Test_cancelled(), "a received message is not cancelled");
    }
    Status cancelled = new Status();
    TestLib.cancelledReceive(cancelled);
    Check.isTrue(cancelled.Test_cancelled(), "a cancelled receive is cancelled");

    Check.throwsExactly(NullPointerException.class, "datatype", () -> s.Get_count(null), "Get_count(null)");
    Check.throwsExactly(NullPointerException.class, "datatype", () -> s.Get_elements(null), "Get_elements(null)");
    Status gone = new Status();
    gone.Free();
    Check.throwsExactly(IllegalStateException.class, "the status was freed", () -> gone.Get_count(MPI.INT),
        "Get_count after Free");
    Check.throwsExactly(IllegalStateException.class, "the status was freed", () -> gone.Get_elements(MPI.INT),
        "Get_elements after Free");
    // Test_cancelled is a public native: it refuses the freed status itself,
    // before MPI reads the block (which the free list frees in the same call).
    long tests = TestLib.calls("MPI_Test_cancelled");
    Status freedLater = new Status();
    TestLib.cancelledReceive(freedLater);
    freedLater.Free();
    Check.throwsExactly(IllegalStateException.class, "the status was freed", freedLater::Test_cancelled,
        "Test_cancelled after Free");
    Check.throwsExactly(IllegalStateException.class, "the status was freed", freedLater::Test_cancelled,
        "Test_cancelled after Free, again");
    Check.eq(tests, TestLib.calls("MPI_Test_cancelled"), "no MPI_Test_cancelled on a freed status");

    MPI.Finalize();
    Check.done("StatusTest");
  }

  /**
   * In the packed form get_count asks MPI_Pack_size about the datatype itself,
   * get_elements about one basic element of its base type (MPI_INT for INT2).
   * The status holds a packed-form receive of 28 bytes.
   */
  static void packSizeQuestions(Status s, Datatype c3) {
    long mpiInt = TestLib.predefined("MPI_INT");
    Object[][] rows = {{c3, c3.handle, 2, mpiInt, 6}, {MPI.INT2, MPI.INT2.handle, 3, mpiInt, 6}};
    for (Object[] row : rows) {
      Datatype type = (Datatype) row[0];
      TestLib.packSizeExtra(-1, 0);
      Check.eq((long) (Integer) row[2], s.Get_count(type), "get_count of " + name(type));
      Check.eq(new int[] {(Integer) row[2]}, TestLib.packSizeCounts(), "get_count asks once, " + name(type));
      Check.eq(new long[] {(Long) row[1]}, TestLib.packSizeTypes(), "get_count asks about the datatype");
      TestLib.packSizeExtra(-1, 0);
      Check.eq((long) (Integer) row[4], s.Get_elements(type), "get_elements of " + name(type));
      Check.eq(new int[] {(Integer) row[4]}, TestLib.packSizeCounts(), "get_elements asks once, " + name(type));
      Check.eq(new long[] {(Long) row[3]}, TestLib.packSizeTypes(), "get_elements asks about MPI_INT");
    }
  }

  /**
   * With MPI_Pack_size answering extra bytes from some count on, the candidate
   * count goes down one at a time until the packed size no longer exceeds the
   * byte count, and is returned only on an exact match. The status holds a
   * packed-form receive of 44 bytes.
   */
  static void loweringLoop(Status s, Datatype c3) {
    // {extra from count, extra bytes, datatype, get_count or get_elements, result, counts asked}
    Object[][] rows = {
      {9, 4, MPI.INT, true, 9, new int[] {10, 9}},
      {9, 2, MPI.INT, true, U, new int[] {10, 9}},
      {7, 20, MPI.INT, true, U, new int[] {10, 9, 8, 7, 6}},
      {11, 4, MPI.INT, true, 10, new int[] {10}},
      {9, 4, c3, false, 9, new int[] {10, 9}},
      {1, 40, MPI.INT, true, U, new int[] {10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
    };
    for (Object[] row : rows) {
      TestLib.packSizeExtra((Integer) row[0], (Integer) row[1]);
      Datatype type = (Datatype) row[2];
      boolean count = (Boolean) row[3];
      int got = count ? s.Get_count(type) : s.Get_elements(type);
      String what = (count ? "get_count" : "get_elements") + " of " + name(type) + " with "
          + row[1] + " extra bytes from count " + row[0];
      Check.eq((long) (Integer) row[4], got, what);
      Check.eq(row[5], TestLib.packSizeCounts(), "counts asked, " + what);
    }
    TestLib.packSizeExtra(-1, 0);
  }

  static String name(Datatype type) {
    if (type == MPI.INT) return "INT";
    if (type == MPI.INT2) return "INT2";
    if (type == MPI.DOUBLE) return "DOUBLE";
    if (type == MPI.BYTE) return "BYTE";
    if (type == MPI.SHORT) return "SHORT";
    return "a derived type of base " + type.baseType;
  }
}
