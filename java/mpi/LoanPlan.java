package mpi;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;

/**
 * The plan of the buffer loans of the next collective native. A loan of a
 * Java array is a copy, and the services' loan is given only the offset, so
 * without a plan it copies the array from the offset to its end, in and
 * back out. Before it calls a collective native, the front writes here, in
 * the native's order of loans (receive side first, root-only sides only at
 * the root), how far each buffer's items reach from the offset and whether
 * MPI writes them all; the native's loans then copy just that, and nothing
 * in where MPI overwrites everything. The plan is armed for one native call
 * and cleared right after it; a loan whose offset, base type or array
 * length does not match its entry ignores the plan.
 */
final class LoanPlan {
  private static final ByteBuffer PLAN = Datatype.loanPlan().order(ByteOrder.nativeOrder());
  // Layout of the native plan (ints): loans, taken, then per entry: offset,
  // code, length, reach, side.
  private static final int ENTRY = 8, FIELDS = 5 * 4;
  // Sides: a send side is not copied back, a receive side that MPI writes
  // whole is not copied in.
  private static final int SEND = 0, RECEIVE = 1, OVERWRITE = 2;

  private LoanPlan() {}

  /**
   * Entry k: count items of type at offset of buf, a receive side that MPI
   * writes whole (receive true; whole as long as the datatype has no holes)
   * or a send side.
   */
  static void items(int k, Object buf, int offset, long count, Datatype type, boolean receive) {
    long reach = count == 0 ? 0 : type.lb + count * type.extent;
    entry(k, buf, offset, type, reach, !receive ? SEND : type.derived ? RECEIVE : OVERWRITE);
  }

  /**
   * Entry k: blocks of counts[i] items at displs[i] extents from offset, for
   * n processes, a receive side (receive true; with its gaps) or a send side.
   */
  static void blocks(int k, Object buf, int offset, int[] counts, int[] displs, int n, Datatype type,
                     boolean receive) {
    long reach = 0;
    for (int i = 0; i < n; i++) {
      if (counts[i] > 0) {
        reach = Math.max(reach, (long) displs[i] * type.extent + type.lb + (long) counts[i] * type.extent);
      }
    }
    entry(k, buf, offset, type, reach, receive ? RECEIVE : SEND);
  }

  private static void entry(int k, Object buf, int offset, Datatype type, long reach, int side) {
    int at = ENTRY + k * FIELDS;
    PLAN.putInt(at, offset);
    PLAN.putInt(at + 4, type.baseType);
    PLAN.putInt(at + 8, buf instanceof ByteBuffer ? -1 : java.lang.reflect.Array.getLength(buf));
    PLAN.putInt(at + 12, (int) reach);
    PLAN.putInt(at + 16, side);
  }

  /** Arms the plan's first loans entries for the next native call. */
  static void arm(int loans) {
    PLAN.putInt(4, 0);
    PLAN.putInt(0, loans);
  }

  /** Clears the plan: the next loans lend arrays to their end. */
  static void disarm() {
    PLAN.putInt(0, 0);
  }
}
