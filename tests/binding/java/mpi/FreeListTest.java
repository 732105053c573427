package mpi;

import java.lang.reflect.Method;
import java.util.Arrays;
import testkit.Check;

/**
 * clearFreeList: every native calls it exactly once, before any MPI call, or
 * never where it must not; with an exception pending from it, a native
 * returns at once with no MPI call and Java sees that exception. And the
 * free list itself: released and unreachable objects are freed at the next
 * native call.
 */
public class FreeListTest {
  static Status received;
  static Group world;
  static Group pair;

  interface Call {
    void run() throws Exception;
  }

  /** One native: its name, how often it calls clearFreeList, and a call of it. */
  static Object[] row(String name, int freeListCalls, Call call) {
    return new Object[] {name, freeListCalls, call, null};
  }

  /** As above, with what the call needs made first, outside the count. */
  static Object[] row(String name, int freeListCalls, Call prepare, Call call) {
    return new Object[] {name, freeListCalls, call, prepare};
  }

  /** What the releasing natives of the table free, made by their preparations. */
  static Group groupToFree;
  static Comm commToFree;
  static Datatype typeToFree;

  public static void main(String[] args) throws Exception {
    TestLib.allCalls();
    MPI.Init(args);
    Check.rank(MPI.COMM_WORLD.Rank());
    world = MPI.COMM_WORLD.Group();
    received = new Status();
    TestLib.cancelledReceive(received);
    received.elements = 8;
    pair = world.Incl(new int[] {1, 0});
    byte[] attach = new byte[1024];

    Object[][] natives = {
      row("MPI.Get_processor_name", 1, () -> MPI.Get_processor_name(new byte[256])),
      row("MPI.Wtime", 1, () -> MPI.Wtime()),
      row("MPI.Wtick", 1, () -> MPI.Wtick()),
      row("MPI.Initialized", 1, () -> MPI.Initialized()),
      row("MPI.Buffer_attach_native", 1, () -> MPI.Buffer_attach_native(attach)),
      row("MPI.Buffer_detach_native", 1, () -> MPI.Buffer_detach_native(attach)),
      row("MPI.SetConstant", 0, () -> MPI.SetConstant()),
      row("MPI.Finalized", 0, () -> MPI.Finalized()),
      row("Status.init", 0, () -> callInit(Status.class)),
      row("Status.alloc+free", 0, () -> {
        Status s = new Status(0L);
        s.alloc();
        s.free();
      }),
      row("Status.get_count", 1, () -> received.get_count(MPI.INT)),
      row("Status.get_elements", 1, () -> received.get_elements(MPI.INT)),
      row("Status.Test_cancelled", 1, () -> received.Test_cancelled()),
      row("Group.init", 0, () -> callInit(Group.class)),
      row("Group.GetGroup", 0, () -> Group.empty().GetGroup(0)),
      row("Group.Size", 1, () -> world.Size()),
      row("Group.Rank", 1, () -> world.Rank()),
      row("Group.free", 0, () -> groupToFree = rawGroup(MPI.COMM_WORLD.group()), () -> groupToFree.free()),
      row("Group.Translate_ranks", 1, () -> Group.Translate_ranks(world, new int[] {0, 1}, pair)),
      row("Group.Compare", 1, () -> Group.Compare(world, pair)),
      row("Group.union", 1, () -> freeLater(Group.union(world, pair))),
      row("Group.intersection", 1, () -> freeLater(Group.intersection(world, pair))),
      row("Group.difference", 1, () -> freeLater(Group.difference(world, pair))),
      row("Group.incl", 1, () -> freeLater(world.incl(new int[] {0}))),
      row("Group.excl", 1, () -> freeLater(world.excl(new int[] {0}))),
      row("Group.range_incl", 1, () -> freeLater(world.range_incl(new int[][] {{1, 1, 1}, {0, 0, 1}}))),
      row("Group.range_excl", 1, () -> freeLater(world.range_excl(new int[][] {{0, 0, 1}}))),
      row("Op.init", 0, () -> callInit(Op.class)),
      row("Op.GetOp", 0, () -> new Op(0).GetOp(3)),
      row("Op.free", 0, () -> new Op(0).free()),
      row("Errhandler.init", 0, () -> callInit(Errhandler.class)),
      row("Errhandler.GetErrhandler", 0, () -> new Errhandler(0).GetErrhandler(1)),
      row("Comm.init", 0, () -> callInit(Comm.class)),
      row("Comm.GetComm", 0, () -> new Comm(0).GetComm(2)),
      row("Comm.Size", 1, () -> MPI.COMM_WORLD.Size()),
      row("Comm.Rank", 1, () -> MPI.COMM_WORLD.Rank()),
      row("Comm.group", 1, () -> freeLater(MPI.COMM_WORLD.group())),
      row("Comm.free", 0, () -> commToFree = new Comm(TestLib.dupWorld()), () -> commToFree.free()),
      row("Datatype.init", 0, () -> callInit(Datatype.class)),
      row("Datatype.GetDatatype", 0, () -> new Datatype(0).GetDatatype(4)),
      row("Datatype.Contiguous", 1, () -> freeTypeLater(MPI.INT.Contiguous(2))),
      row("Datatype.Vector", 1, () -> freeTypeLater(MPI.INT.Vector(2, 1, 2))),
      row("Datatype.free", 0, () -> typeToFree = rawType(MPI.INT.Contiguous(3)), () -> typeToFree.free()),
    };

    // Each native calls clearFreeList as often as it should, before any MPI call.
    for (Object[] r : natives) {
      String name = (String) r[0];
      int expected = (Integer) r[1];
      Call call = (Call) r[2];
      if (r[3] != null) {
        ((Call) r[3]).run();
      }
      long before = TestLib.allCalls();
      TestLib.probe(false);
      call.run();
      TestLib.unprobe();
      Check.eq(expected, TestLib.freeListCalls, name + " calls clearFreeList");
      if (expected > 0) {
        Check.eq(before, TestLib.mpiCallsAtFirst, name + " calls clearFreeList before any MPI call");
      }
      freeParked();
    }

    // With an exception pending from clearFreeList, no MPI call is made and
    // Java sees that exception; natives that never call it are unaffected.
    for (Object[] r : natives) {
      String name = (String) r[0];
      int expected = (Integer) r[1];
      Call call = (Call) r[2];
      if (expected == 0) {
        continue;
      }
      long before = TestLib.allCalls();
      TestLib.probe(true);
      Throwable thrown = null;
      try {
        call.run();
      } catch (Throwable t) {
        thrown = t;
      }
      TestLib.unprobe();
      Check.isTrue(thrown instanceof TestLib.Raised, name + " leaves clearFreeList's exception: " + thrown);
      Check.eq(before, TestLib.allCalls(), name + " makes no MPI call after clearFreeList raised");
      freeParked();
    }
    undone();
    freeListItself();

    TestLib.probe(true);
    Check.throwsExactly(TestLib.Raised.class, null, MPI::Finalize, "Finalize with clearFreeList raising");
    TestLib.unprobe();
    Check.eq(0, TestLib.calls("MPI_Finalize"), "no MPI_Finalize after clearFreeList raised");
    MPI.Finalize();
    Check.done("FreeListTest");
  }

  /** What the natives took before clearFreeList raised is given back. */
  static void undone() {
    // Get_processor_name: the array is released as it was, with nothing written.
    byte[] name = new byte[256];
    Arrays.fill(name, (byte) 0x7f);
    TestLib.probe(true);
    Check.throwsExactly(TestLib.Raised.class, null, () -> MPI.Get_processor_name(name), "processor name");
    TestLib.unprobe();
    byte[] untouched = new byte[256];
    Arrays.fill(untouched, (byte) 0x7f);
    Check.eq(untouched, name, "no name written after clearFreeList raised");

    // Buffer_attach_native: nothing is attached, so a real attach and detach work.
    byte[] buf = new byte[512];
    TestLib.probe(true);
    Check.throwsExactly(TestLib.Raised.class, null, () -> MPI.Buffer_attach(buf), "attach");
    TestLib.unprobe();
    MPI.Buffer_attach(buf);
    Check.isTrue(MPI.Buffer_detach() == buf, "attach and detach after a raised attach");
  }

  /** Free and unreachability both queue an object; the next native frees it. */
  static void freeListItself() {
    long groupFrees = TestLib.calls("MPI_Group_free");
    Group g = world.Incl(new int[] {0});
    g.Free();
    g.Free();
    Check.eq(groupFrees, TestLib.calls("MPI_Group_free"), "Free only queues");
    MPI.Wtime();
    Check.eq(groupFrees + 1, TestLib.calls("MPI_Group_free"), "the next native frees a released group, once");
    MPI.Wtime();
    Check.eq(groupFrees + 1, TestLib.calls("MPI_Group_free"), "and only once");

    long typeFrees = TestLib.calls("MPI_Type_free");
    Datatype.Contiguous(4, MPI.INT).Free();
    MPI.GROUP_EMPTY.Free();
    MPI.INT.Free();
    MPI.Wtick();
    Check.eq(typeFrees + 1, TestLib.calls("MPI_Type_free"), "a released derived datatype is freed");

    // Unreachable objects: a group, a derived datatype and a status.
    int tracked = FreeList.trackedCount();
    makeGarbage();
    long deadline = System.currentTimeMillis() + 20_000;
    while (FreeList.trackedCount() > tracked && System.currentTimeMillis() < deadline) {
      System.gc();
      MPI.Wtime();
    }
    Check.eq(tracked, FreeList.trackedCount(), "unreachable objects are freed");
    Check.eq(groupFrees + 2, TestLib.calls("MPI_Group_free"), "an unreachable group is freed");
    Check.eq(typeFrees + 2, TestLib.calls("MPI_Type_free"), "an unreachable datatype is freed");
  }

  static void makeGarbage() {
    world.Incl(new int[] {0, 1});
    Datatype.Vector(2, 1, 2, MPI.INT);
    new Status();
  }

  // Handles made by the table's natives, freed after each row outside the probe.
  static long[] parkedGroups = new long[4];
  static int nGroups;
  static long[] parkedTypes = new long[4];
  static int nTypes;

  static void freeLater(long group) {
    parkedGroups[nGroups++] = group;
  }

  static void freeTypeLater(long type) {
    parkedTypes[nTypes++] = type;
  }

  static void freeParked() {
    for (int i = 0; i < nGroups; i++) {
      if (parkedGroups[i] != TestLib.predefined("MPI_GROUP_EMPTY")) {
        rawGroup(parkedGroups[i]).free();
      }
    }
    for (int i = 0; i < nTypes; i++) {
      rawType(parkedTypes[i]).free();
    }
    nGroups = 0;
    nTypes = 0;
  }

  /** A group object the free list does not track. */
  static Group rawGroup(long handle) {
    Group g = Group.empty();
    g.handle = handle;
    return g;
  }

  /** A datatype object the free list does not track. */
  static Datatype rawType(long handle) {
    Datatype t = new Datatype(Datatype.INT);
    t.handle = handle;
    return t;
  }

  static void callInit(Class<?> cls) throws Exception {
    Method init = cls.getDeclaredMethod("init");
    init.setAccessible(true);
    init.invoke(null);
  }
}
