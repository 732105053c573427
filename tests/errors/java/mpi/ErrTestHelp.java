package mpi;

import java.io.File;
import java.util.Arrays;
import java.util.HashSet;
import java.util.Set;
import testkit.Check;

/**
 * Support of the error tests: the natives of the test-only helper library
 * (a count of every MPI call of libmpibind, a Waitall that leaves requests
 * pending, the records, loans and scratch memory of libmpibind), and checks
 * built on them. Loading the class puts the counting wrappers in front of
 * libmpibind; touch it before MPI.Init.
 */
final class ErrTestHelp {
  private ErrTestHelp() {}

  static {
    MPI.loadLibraries();
    System.load(new File(System.getProperty("tavrel.library.path"), "liberrtesthelp.so").getAbsolutePath());
    if (!interpose()) {
      throw new IllegalStateException("cannot put the MPI wrappers in front of libmpibind");
    }
  }

  static native boolean interpose();

  static native String[] names();

  static native long[] counts();

  static native void leavePendingAfter(int k);

  static native int recordsAlive();

  static native int loansOut();

  static native long scratchBytes();

  /** Calls that only ask MPI something and change nothing (the front asks sizes and ranks to check ranks). */
  static final Set<String> QUERIES = new HashSet<>(Arrays.asList(
      "MPI_Initialized", "MPI_Finalized", "MPI_Comm_get_attr", "MPI_Comm_size", "MPI_Comm_rank",
      "MPI_Comm_test_inter", "MPI_Comm_remote_size", "MPI_Cartdim_get", "MPI_Cart_get", "MPI_Graphdims_get",
      "MPI_Topo_test", "MPI_Group_size", "MPI_Group_rank", "MPI_Error_string", "MPI_Error_class",
      "MPI_Get_version", "MPI_Get_library_version", "MPI_Query_thread", "MPI_Is_thread_main", "MPI_Type_size",
      "MPI_Type_get_extent", "MPI_Type_get_true_extent", "MPI_Get_count", "MPI_Wtime", "MPI_Wtick",
      "MPI_Pack_size", "MPI_Test_cancelled"));

  private static final String[] NAMES = names();

  /** The MPI calls other than queries made since before, as "MPI_Send x1, ..." ("" for none). */
  static String changingCallsSince(long[] before) {
    long[] now = counts();
    StringBuilder b = new StringBuilder();
    for (int i = 0; i < NAMES.length; i++) {
      long n = now[i] - before[i];
      if (n != 0 && !QUERIES.contains(NAMES[i])) {
        b.append(b.length() == 0 ? "" : ", ").append(NAMES[i]).append(" x").append(n);
      }
    }
    return b.toString();
  }

  /** The calls of the MPI function name made so far. */
  static long calls(String name) {
    long[] now = counts();
    for (int i = 0; i < NAMES.length; i++) {
      if (NAMES[i].equals(name)) {
        return now[i];
      }
    }
    throw new IllegalArgumentException(name + " is not wrapped");
  }

  /** What libmpibind holds between calls: records, loans out, scratch bytes. */
  static long[] held() {
    return new long[] {recordsAlive(), loansOut(), scratchBytes()};
  }

  /** Nothing more is held than before (the scratch memory may have shrunk). */
  static void nothingLeft(long[] before, String what) {
    long[] now = held();
    Check.eq(before[0], now[0], what + ": native records alive");
    Check.eq(0, now[1], what + ": loans out");
    Check.isTrue(now[2] <= Math.max(before[2], 8L << 20), what + ": scratch bytes kept, " + now[2]);
  }

  /** Starts MPI and names this rank in the checks' messages. */
  static void start(String[] args) {
    MPI.Init(args);
    Check.rank(MPI.COMM_WORLD.Rank());
  }
}
