package mpi;

import java.util.Arrays;
import testkit.Check;

/**
 * Both front ends in one process, two ranks. args[0] names the order, the
 * rest go to the start-up:
 *
 * <ul>
 *   <li>device-first: the device's Comm.initNative starts MPI; MPI.Init then
 *       starts nothing and
 *       returns the arguments as given; both front ends move data; a second
 *       MPI.Init is refused; MPI.Finalize ends MPI once, a second Finalize is
 *       refused.
 *   <li>mpi-first: MPI.Init starts MPI; the device's Comm.initNative then
 *       starts nothing and returns the arguments as given; the device moves
 *       data; the device's Comm.finish ends MPI, and MPI.Finalize after it is
 *       refused.
 * </ul>
 *
 * In the device-first order the device's finish after MPI.Finalize is
 * refused too.
 *
 * No refusal aborts the job: each is an IllegalStateException.
 */
public class MixedFrontsTest {
  public static void main(String[] all) {
    String order = all[0];
    String[] args = Arrays.copyOfRange(all, 1, all.length);
    TestLib.allCalls();
    if (order.equals("device-first")) {
      String[] deviceLeft = tavrel.Comm.initNative(args.clone());
      Check.isTrue(MPI.COMM_WORLD != null, "the convenience objects exist before MPI.Init");
      TestLib.probe(false);
      String[] left = MPI.Init(args.clone());
      TestLib.unprobe();
      Check.eq(deviceLeft, left, "MPI.Init returns the arguments as the device's start left them");
      Check.eq(0, TestLib.freeListCalls, "InitNative calls no clearFreeList");
      Check.eq(1, TestLib.calls("MPI_Init"), "MPI is started once, by the device");
    } else {
      MPI.Init(args.clone());
      Check.eq(1, TestLib.calls("MPI_Init"), "MPI is started once, by MPI.Init");
      String[] deviceLeft = tavrel.Comm.initNative(args.clone());
      Check.eq(args, deviceLeft, "the device's start after MPI.Init returns the arguments as given");
      Check.eq(1, TestLib.calls("MPI_Init"), "the device's start after MPI.Init starts nothing");
    }
    Check.isTrue(MPI.COMM_WORLD != null && MPI.INT != null && MPI.SUM != null && MPI.GROUP_EMPTY != null,
        "the convenience objects are built");
    int rank = MPI.COMM_WORLD.Rank();
    Check.rank(rank);
    Check.eq(tavrel.Comm.WORLD.size(), MPI.COMM_WORLD.Size(), "both front ends see the same world");
    Check.eq(tavrel.Comm.WORLD.id(), rank, "both front ends see the same rank");

    bindingMovesData(rank);
    deviceMovesData(rank);
    Check.throwsExactly(IllegalStateException.class, "MPI.Init was called already",
        () -> MPI.Init(new String[0]), "a second MPI.Init");
    Check.eq(1, TestLib.calls("MPI_Init"), "a second MPI.Init starts nothing");

    MPI.COMM_WORLD.Barrier();
    if (order.equals("device-first")) {
      MPI.Finalize();
      Check.eq(1, TestLib.calls("MPI_Finalize"), "MPI.Finalize ends MPI started by the device");
      Check.throwsExactly(IllegalStateException.class,
          "MPI has ended already (MPI.Finalize or the device's Comm.finish ran)", MPI::Finalize,
          "a second MPI.Finalize");
      Check.throwsExactly(IllegalStateException.class,
          "MPI has ended already (Comm.finish or the binding's MPI.Finalize ran).", tavrel.Comm::finish,
          "the device's finish after MPI.Finalize");
    } else {
      Check.eq(0, tavrel.Comm.finish(), "the device's finish ends MPI started by MPI.Init");
      Check.throwsExactly(IllegalStateException.class,
          "MPI has ended already (MPI.Finalize or the device's Comm.finish ran)", MPI::Finalize,
          "MPI.Finalize after the device's finish");
    }
    Check.eq(1, TestLib.calls("MPI_Finalize"), "MPI ends once");
    Check.isTrue(MPI.Initialized(), "Initialized after the end");
    Check.done("MixedFrontsTest " + order);
  }

  /** An allreduce and an allgather through the binding. */
  static void bindingMovesData(int rank) {
    int n = MPI.COMM_WORLD.Size();
    int[] sum = new int[1];
    MPI.COMM_WORLD.Allreduce(new int[] {rank + 1}, 0, sum, 0, 1, MPI.INT, MPI.SUM);
    Check.eq(n * (n + 1) / 2, sum[0], "allreduce through the binding");
    int[] all = new int[n];
    MPI.COMM_WORLD.Allgather(new int[] {10 * rank}, 0, 1, MPI.INT, all, 0, 1, MPI.INT);
    for (int i = 0; i < n; i++) {
      Check.eq(10 * i, all[i], "allgather through the binding, item " + i);
    }
  }

  /** A ring of one frame each through the device: dynamic bytes that name the sender. */
  static void deviceMovesData(int rank) {
    int n = tavrel.Comm.WORLD.size();
    int next = (rank + 1) % n, prev = (rank + n - 1) % n;
    tavrel.Buffer out = new tavrel.Buffer(64);
    tavrel.Buffer in = new tavrel.Buffer(64);
    out.setObjectBytes(new byte[] {(byte) rank, 7, 7});
    in.ensureCapacity(64);
    tavrel.Status st;
    if (rank == 0) {
      tavrel.Comm.WORLD.send(out, next, 31);
      st = tavrel.Comm.WORLD.recv(in, prev, 31);
    } else {
      st = tavrel.Comm.WORLD.recv(in, prev, 31);
      tavrel.Comm.WORLD.send(out, next, 31);
    }
    Check.eq(prev, st.source, "device frame from the previous rank");
    Check.eq(new byte[] {(byte) prev, 7, 7}, in.receivedBytes(), "device frame's bytes");
    out.free();
    in.free();
  }
}
