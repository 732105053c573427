package mpi;

import testkit.Check;

/**
 * The calls that do not serialize objects refuse MPI.OBJECT (and datatypes
 * of objects) with IllegalArgumentException before MPI sees the Object[]:
 * the non-blocking collectives, the collectives in place, the
 * neighbourhood collectives, persistent requests, matched receives and
 * packing. Nothing is left behind, and the object calls work afterwards.
 * Two ranks.
 */
public class ObjectRefusalsTest {
  public static void main(String[] args) {
    MPI.Init(args);
    Intracomm w = MPI.COMM_WORLD;
    int rank = w.Rank(), size = w.Size();
    Check.rank(rank);
    Object[] objs = new Object[2 * size];
    Object[] all = new Object[2 * size];
    Datatype pair = Datatype.Contiguous(2, MPI.OBJECT);
    Cartcomm ring = w.Create_cart(new int[] {size}, new boolean[] {true}, false);
    int records = ObjectTestHelp.recordsAlive();
    Runnable[] calls = {
      () -> w.Iallgather(objs, 0, 1, MPI.OBJECT, all, 0, 1, MPI.OBJECT),
      () -> w.Ibcast(objs, 0, 1, pair, 0),
      () -> w.Igather(objs, 0, 1, MPI.OBJECT, all, 0, 1, MPI.OBJECT, 0),
      () -> w.Ialltoall(objs, 0, 1, MPI.OBJECT, all, 0, 1, MPI.OBJECT),
      () -> w.Allgather(MPI.IN_PLACE, 0, 0, MPI.OBJECT, all, 0, 1, MPI.OBJECT),
      () -> w.Alltoall(MPI.IN_PLACE, 0, 0, MPI.OBJECT, all, 0, 1, MPI.OBJECT),
      () -> ring.Neighbor_allgather(objs, 0, 1, MPI.OBJECT, all, 0, 1, MPI.OBJECT),
      () -> w.Send_init(objs, 0, 1, MPI.OBJECT, (rank + 1) % size, 3),
      () -> w.Recv_init(objs, 0, 1, MPI.OBJECT, MPI.ANY_SOURCE, 3),
      () -> w.Pack(objs, 0, 1, MPI.OBJECT, new byte[64], 0),
      () -> w.Unpack(new byte[64], 0, objs, 0, 1, MPI.OBJECT),
    };
    for (int i = 0; i < calls.length; i++) {
      Throwable t = Check.throwsExactly(IllegalArgumentException.class, null, calls[i], "call " + i + " with objects");
      Check.isTrue(t.getMessage().contains("MPI.OBJECT"), "call " + i + ": the message names MPI.OBJECT: "
          + t.getMessage());
    }
    // A matched receive of an object message into objects.
    w.Send_object("probed", rank, 7);
    Message m = w.Mprobe(rank, 7);
    Check.throwsExactly(IllegalArgumentException.class, null, () -> m.Mrecv(objs, 0, 1, MPI.OBJECT),
        "Mrecv into objects");
    byte[] bytes = new byte[m.Get_status().Get_count(MPI.BYTE)];
    m.Mrecv(bytes, 0, bytes.length, MPI.BYTE);
    Check.eq(records, ObjectTestHelp.recordsAlive(), "no record left by the refusals");
    // The object calls still work.
    Object got = w.Sendrecv_object("after", (rank + 1) % size, 8, (rank + size - 1) % size, 8);
    Check.eq("after", got, "an object call after the refusals");
    ring.Free();
    pair.Free();
    MPI.Finalize();
    Check.done("ObjectRefusalsTest");
  }
}
