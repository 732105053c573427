package mpi;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;

/**
 * The plan of the buffer loans of a thread's next collective native. A loan
 * of a Java array is a copy, and the services' loan is given only the
 * offset, so without a plan it copies the array from the offset to its end,
 * in and back out. Before it calls a collective native, the front writes
 * here, in the native's order of loans (receive side first, root-only sides
 * only at the root), each loan's side, how far its buffer's items reach from
 * the offset and whether MPI writes them all; the native's loans then copy
 * just that, and nothing in where MPI overwrites everything.
 *
 * <p>Each thread has its own plan (PerThread), over native memory of its own,
 * so a plan serves the calls of its thread alone. It is armed for one native
 * call, consumed by that call's loans and cleared right after it. Safe at
 * every thread level, for the JVM's threads as this JDK makes them: each
 * Java thread runs on a native thread of its own for its whole life, whose
 * memory the plan is. (A virtual thread of a later JDK may move to another
 * native thread between two calls; it would need the plan passed with each
 * call instead.) A loan
 * whose offset, base type or array length does not match its entry ignores
 * the plan; a loan of the other side than its entry names fails (an
 * InternalError: the native takes its loans in another order than the front
 * planned them).
 *
 * <p>The layout of the native plan comes from the native side
 * (Datatype.loanPlanLayout), so that no offset is written twice.
 */
final class LoanPlan {
  // The layout: LAYOUT[i] for the names below, in the native's order.
  private static final int[] LAYOUT = Datatype.loanPlanLayout();
  private static final int LOANS = LAYOUT[1], TAKEN = LAYOUT[2], ENTRIES = LAYOUT[3], ENTRY = LAYOUT[4];
  private static final int SIDE = LAYOUT[5], OFFSET = LAYOUT[6], CODE = LAYOUT[7], LENGTH = LAYOUT[8],
      REACH = LAYOUT[9];
  // Sides: a send side is not copied back, a receive side that MPI writes
  // whole is not copied in.
  private static final int SEND = LAYOUT[10], RECEIVE = LAYOUT[11], OVERWRITE = LAYOUT[12];
  private static final int MAX_ENTRIES = LAYOUT[13];

  /** This thread's native plan. */
  private final ByteBuffer plan = Datatype.loanPlan().order(ByteOrder.nativeOrder());
  /** Entries written since start. */
  private int entries;

  /** Made by PerThread, once per thread. */
  LoanPlan() {}

  /** The calling thread's plan, emptied for a new call. */
  static LoanPlan start() {
    LoanPlan p = PerThread.get().plan();
    p.entries = 0;
    return p;
  }

  /**
   * The next entry: count items of type at offset of buf, a receive side
   * (receive true; written whole as long as the datatype has no holes) or a
   * send side.
   */
  LoanPlan items(Object buf, int offset, long count, Datatype type, boolean receive) {
    return entry(buf, offset, type, reach(offset, count, type), !receive ? SEND : type.derived ? RECEIVE : OVERWRITE);
  }

  /**
   * The next entry: count items of type at offset of buf, a receive side
   * that MPI reads as well as writes (the inout buffer of a local
   * reduction, a buffer given in place), so copied in and back whatever its
   * datatype.
   */
  LoanPlan inout(Object buf, int offset, long count, Datatype type) {
    return entry(buf, offset, type, reach(offset, count, type), RECEIVE);
  }

  /** As inout, for blocks of counts[i] items at displs[i] extents from offset. */
  LoanPlan inoutBlocks(Object buf, int offset, int[] counts, int[] displs, int n, Datatype type) {
    return entry(buf, offset, type, reach(offset, counts, displs, n, type), RECEIVE);
  }

  /**
   * The next entry: the span of n elements of buf from element lo (the
   * items of a call that may reach below their offset, as the broadcast's),
   * a receive side (receive true; written whole as long as the datatype has
   * no holes) or a send side.
   */
  LoanPlan span(Object buf, int lo, int n, Datatype type, boolean receive) {
    return entry(buf, lo, type, n, !receive ? SEND : type.derived ? RECEIVE : OVERWRITE);
  }

  /** The elements from offset that count items of type at offset reach (checked already to fit). */
  static long reach(int offset, long count, Datatype type) {
    return count == 0 ? 0 : CommArgs.endElement(CommArgs.origin(offset, type), count, type, "buf") - offset;
  }

  /**
   * The elements from an offset that count items of type reach: the same
   * from every offset, since offsets move the items by whole elements (the
   * spans the natives of the non-blocking calls lend).
   */
  static long reach(long count, Datatype type) {
    return reach(0, count, type);
  }

  /** As reach(count, type), for blocks of counts[i] items at displs[i] extents, for n processes. */
  static long reach(int[] counts, int[] displs, int n, Datatype type) {
    return reach(0, counts, displs, n, type);
  }

  /** As reach, for blocks of counts[i] items at displs[i] extents from offset, for n processes. */
  static long reach(int offset, int[] counts, int[] displs, int n, Datatype type) {
    long reach = 0;
    for (int i = 0; i < n; i++) {
      if (counts[i] > 0) {
        long origin = CommArgs.blockOrigin(offset, displs[i], type, "buf");
        reach = Math.max(reach, CommArgs.endElement(origin, counts[i], type, "buf") - offset);
      }
    }
    return reach;
  }

  /**
   * The next entry: blocks of counts[i] items at displs[i] extents from
   * offset, for n processes, a receive side (receive true; with its gaps) or
   * a send side.
   */
  LoanPlan blocks(Object buf, int offset, int[] counts, int[] displs, int n, Datatype type, boolean receive) {
    return entry(buf, offset, type, reach(offset, counts, displs, n, type), receive ? RECEIVE : SEND);
  }

  private LoanPlan entry(Object buf, int offset, Datatype type, long reach, int side) {
    if (entries >= MAX_ENTRIES) {
      throw new InternalError("loan plan: more than " + MAX_ENTRIES + " loans planned for one call");
    }
    int at = ENTRIES + entries++ * ENTRY;
    plan.putInt(at + SIDE, side);
    plan.putInt(at + OFFSET, offset);
    plan.putInt(at + CODE, type.baseType);
    plan.putInt(at + LENGTH, buf instanceof ByteBuffer ? -1 : java.lang.reflect.Array.getLength(buf));
    plan.putInt(at + REACH, reach > Integer.MAX_VALUE ? -1 : (int) reach);
    return this;
  }

  /** Arms the entries written for the next native call of this thread. */
  void arm() {
    plan.putInt(TAKEN, 0);
    plan.putInt(LOANS, entries);
  }

  /** Clears the plan: the next loans lend arrays to their end. */
  void disarm() {
    plan.putInt(LOANS, 0);
  }
}
