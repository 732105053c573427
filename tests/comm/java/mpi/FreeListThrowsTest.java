package mpi;

import testkit.Check;

/**
 * When clearFreeList leaves an exception pending, every communicator native
 * returns to Java at once with that exception, without an MPI call and
 * without touching what it would read after the call: each runs here on the
 * null communicator (any MPI call on it would end the job, as the world's
 * error handler aborts) with null for every argument read after the call.
 */
public class FreeListThrowsTest {
  public static void main(String[] args) {
    CommTestHelp.start(args);
    long nul = Intracomm.nullHandle();
    Intracomm c = new Intracomm(nul);
    Cartcomm cart = new Cartcomm(nul, 2);
    Graphcomm graph = new Graphcomm(nul);
    Intercomm inter = new Intercomm(nul);
    Datatype t = MPI.INT;
    int[] dims = {0, 0};
    boolean[] flags = {true, false};

    Runnable[] natives = {
      () -> c.split(0, 0),
      () -> c.creat(null),
      () -> c.Barrier(),
      () -> c.GetCart(dims, flags, false),
      () -> c.GetGraph(dims, null, false),
      () -> c.Create_intercomm(0, null, 0, 0),
      () -> c.bcast(null, 0, 1, t, 0),
      () -> c.gather(null, 0, 1, t, null, 0, 1, t, 0),
      () -> c.gatherv(null, 0, 1, t, null, 0, null, null, null, 0),
      () -> c.scatter(null, 0, 1, t, null, 0, 1, t, 0),
      () -> c.scatterv(null, 0, null, null, null, null, 0, 1, t, 0),
      () -> c.allgather(null, 0, 1, t, null, 0, 1, t),
      () -> c.allgatherv(null, 0, 1, t, null, 0, null, null, t),
      () -> c.alltoall(null, 0, 1, t, null, 0, 1, t),
      () -> c.alltoallv(null, 0, null, null, t, null, 0, null, null, t),
      () -> c.reduce(null, 0, null, 0, 1, t, null, 0),
      () -> c.allreduce(null, 0, null, 0, 1, t, null),
      () -> c.reduce_scatter(null, 0, null, 0, null, t, null),
      () -> c.scan(null, 0, null, 0, 1, t, null),
      () -> inter.Remote_size(),
      () -> inter.remote_group(),
      () -> inter.merge(true),
      () -> cart.Get(),
      () -> cart.Shift(0, 1),
      () -> cart.Coords(0),
      () -> cart.Map(null, flags),
      () -> cart.Rank(null),
      () -> cart.sub(flags),
      () -> Cartcomm.Dims_create(4, dims),
      () -> graph.Get(),
      () -> graph.Neighbours(0),
      () -> graph.Map(null, null),
    };
    String[] names = {
      "split", "creat", "Barrier", "GetCart", "GetGraph", "Create_intercomm", "bcast", "gather", "gatherv",
      "scatter", "scatterv", "allgather", "allgatherv", "alltoall", "alltoallv", "reduce", "allreduce",
      "reduce_scatter", "scan", "Remote_size", "remote_group", "merge", "Cartcomm.Get", "Shift", "Coords",
      "Cartcomm.Map", "Rank", "sub", "Dims_create", "Graphcomm.Get", "Neighbours", "Graphcomm.Map",
    };
    Check.eq(32, natives.length, "every native of the communicator classes");

    IllegalStateException thrown = new IllegalStateException("a deferred free failed");
    CommTestHelp.throwFromFreeList(thrown);
    for (int i = 0; i < natives.length; i++) {
      Throwable got = Check.throwsExactly(IllegalStateException.class, "a deferred free failed", natives[i],
                                          names[i] + " returns with the exception");
      Check.isTrue(got == thrown, names[i] + ": the very exception of clearFreeList");
    }
    CommTestHelp.quietFreeList();
    Check.eq(new int[] {0, 0}, dims, "Dims_create left dims alone");
    Check.eq(new boolean[] {true, false}, flags, "flags left alone");

    // MPI is in order afterwards.
    int[] sum = new int[1];
    MPI.COMM_WORLD.Allreduce(new int[] {2}, 0, sum, 0, 1, MPI.INT, MPI.SUM);
    Check.eq(2 * MPI.COMM_WORLD.Size(), sum[0], "a collective afterwards");
    Check.done("clearFreeList exception");
    MPI.Finalize();
  }
}
