package mpi;

import testkit.Check;

/**
 * The end of MPI. Finalize before MPI starts and a second Finalize are
 * refused with IllegalStateException (no MPI_Finalize); after Finalize the
 * free list makes no MPI call: released and unreachable groups and derived
 * datatypes are dropped (MPI took them with it), status blocks are still
 * freed, and Initialized, legal after Finalize, answers true. Init after
 * Finalize is refused. Two ranks.
 */
public class EndTest {
  public static void main(String[] args) {
    TestLib.allCalls();
    Check.throwsExactly(IllegalStateException.class,
        "MPI was not started: Finalize needs MPI.Init or the device's Comm.initNative first",
        MPI::Finalize, "Finalize before MPI starts");
    Check.eq(0, TestLib.calls("MPI_Finalize"), "no MPI_Finalize before MPI starts");

    MPI.Init(args);
    Check.rank(MPI.COMM_WORLD.Rank());
    Group world = MPI.COMM_WORLD.Group();
    Group pair = world.Incl(new int[] {1, 0});
    Datatype pairs = Datatype.Contiguous(2, MPI.INT);
    Status status = new Status();
    Object[] later = makeGarbage();
    MPI.Finalize();
    Check.eq(1, TestLib.calls("MPI_Finalize"), "Finalize ends MPI");
    long groupFrees = TestLib.calls("MPI_Group_free");
    long typeFrees = TestLib.calls("MPI_Type_free");

    // Released after the end: the status block is freed, the group and the datatype are dropped.
    pair.Free();
    pairs.Free();
    status.Free();
    Check.eq(1, FreeList.drain(), "after the end only the status block is freed");
    world.Free();
    Check.isTrue(MPI.Initialized(), "Initialized after Finalize");

    // Unreachable after the end: the same, through the collector.
    int tracked = FreeList.trackedCount() - later.length;
    later = null;
    long deadline = System.currentTimeMillis() + 20_000;
    while (FreeList.trackedCount() > tracked && System.currentTimeMillis() < deadline) {
      System.gc();
      Check.isTrue(MPI.Initialized(), "Initialized after Finalize, collecting");
    }
    Check.eq(tracked, FreeList.trackedCount(), "unreachable objects are dropped after the end");
    Check.eq(groupFrees, TestLib.calls("MPI_Group_free"), "no MPI_Group_free after the end");
    Check.eq(typeFrees, TestLib.calls("MPI_Type_free"), "no MPI_Type_free after the end");

    Check.throwsExactly(IllegalStateException.class,
        "MPI has ended already (MPI.Finalize or the device's Comm.finish ran)", MPI::Finalize,
        "a second Finalize");
    Check.eq(1, TestLib.calls("MPI_Finalize"), "no second MPI_Finalize");
    Check.throwsExactly(IllegalStateException.class, "MPI has ended; it cannot be started again",
        () -> MPI.Init(new String[0]), "Init after Finalize");
    Check.eq(1, TestLib.calls("MPI_Init"), "no second MPI_Init");
    Check.done("EndTest");
  }

  /** A group, a derived datatype and a status, held only by the array returned. */
  static Object[] makeGarbage() {
    Group g = MPI.COMM_WORLD.Group();
    Object[] held = {g.Incl(new int[] {0}), Datatype.Vector(2, 1, 3, MPI.INT), new Status()};
    g.Free();
    return held;
  }
}
