package mpi;

import static mpi.ObjectTestHelp.fails;

import testkit.Check;

/**
 * An MPMD job of two class paths: rank 0 has mpi.extra.Secret on its class
 * path, the other ranks do not. Rank 0 sends objects holding a Secret;
 * the others' receives throw ObjectMessageException naming the class, with
 * ClassNotFoundException as its cause, store nothing and leave nothing
 * queued, and the next message arrives as usual. The same for Irecv, and
 * for a broadcast, where only the ranks without the class fail. A
 * reduction whose combining rank lacks the class fails on every rank.
 */
public class ObjectMissingClassTest {
  public static void main(String[] args) throws Exception {
    ObjectTestHelp.start(args);
    Intracomm w = MPI.COMM_WORLD;
    int rank = w.Rank(), size = w.Size();
    // A reduction that keeps the objects of the lowest rank.
    Op first = new Op((in, inoff, inout, inoutoff, count, type) -> {
      System.arraycopy((Object[]) in, inoff, (Object[]) inout, inoutoff, count);
    }, false);
    if (rank == 0) {
      // Made by name: no class of the test refers to it, so that the other ranks load every class they run.
      Object secret = Class.forName("mpi.extra.Secret").getConstructor(String.class).newInstance("hush");
      for (int r = 1; r < size; r++) {
        w.Send(new Object[] {"before", secret, "after"}, 0, 3, MPI.OBJECT, r, 1);
        w.Send_object(secret, r, 2);
        w.Send_object("plain", r, 3);
      }
      Object got = w.Bcast_object(secret, 0);
      Check.isTrue(got == secret, "the root keeps its object");
      fails(() -> w.Reduce(new Object[] {secret}, 0, null, 0, 1, MPI.OBJECT, first, 1),
            "a reduction whose root lacks a class", "failed on rank 1", "class mpi.extra.Secret");
    } else {
      Object[] b = ObjectTestHelp.marked(3);
      ObjectMessageException e = fails(() -> w.Recv(b, 0, 3, MPI.OBJECT, 0, 1), "a class this rank lacks",
                                       "class mpi.extra.Secret", "cannot load", "ClassNotFoundException");
      Check.isTrue(e.getCause() instanceof ClassNotFoundException, "cause: ClassNotFoundException");
      Check.eq("mpi.extra.Secret", e.getCause().getMessage(), "the cause names the class");
      Check.eq("unwritten 0", b[0], "nothing stored");
      Check.eq("unwritten 1", b[1], "nothing stored");
      Request q = w.Irecv(b, 0, 1, MPI.OBJECT, 0, 2);
      fails(() -> q.Wait(), "a class this rank lacks, by Irecv", "class mpi.extra.Secret");
      Check.isTrue(q.Is_null(), "the request is complete");
      Check.isTrue(w.Iprobe(0, 1) == null && w.Iprobe(0, 2) == null, "nothing left queued");
      Check.eq("plain", w.Recv_object(0, 3), "the next message arrives");
      fails(() -> w.Bcast_object(null, 0), "a broadcast of a class this rank lacks", "class mpi.extra.Secret");
      // Rank 0's block does not deserialize at the root, rank 1: every rank throws.
      Object[] root = new Object[1];
      Runnable reduce = () -> w.Reduce(new Object[] {"plain " + rank}, 0, root, 0, 1, MPI.OBJECT, first, 1);
      if (rank == 1) {
        e = fails(reduce, "a reduction of a class the root lacks", "the block of rank 0", "class mpi.extra.Secret");
        Check.isTrue(e.getCause() instanceof ClassNotFoundException, "cause: ClassNotFoundException");
      } else {
        fails(reduce, "a reduction whose root lacks a class", "failed on rank 1", "class mpi.extra.Secret");
      }
      Check.isTrue(root[0] == null, "nothing stored");
    }
    // The reductions work on.
    Object[] all = new Object[1];
    w.Allreduce(new Object[] {"r" + rank}, 0, all, 0, 1, MPI.OBJECT, first);
    Check.eq("r0", all[0], "an Allreduce after the failure");
    first.Free();
    w.Barrier();
    MPI.Finalize();
    Check.done("ObjectMissingClassTest");
  }
}
