package mpi;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import testkit.Check;

/**
 * Datatypes whose bounds overflow a long, and calls whose items would reach
 * beyond what a long counts: refused with IllegalArgumentException before
 * MPI runs, never wrapped around into a span that passes the checks.
 *
 * <p>Before the exact arithmetic, Vector(2, 1, Integer.MAX_VALUE,
 * Vector(2, 1, Integer.MAX_VALUE, INT)) was made (its extent, 2^62 ints,
 * wrapped in MPI and in the front's checks), and 4 of its items passed
 * every check (4 extents wrap to 0): MPI then read or wrote about 2^63
 * bytes away, and Isend, Irecv, Bcast and Gather ended the JVM with
 * SIGSEGV. The test makes those calls should the type be made at all.
 * Items whose packed bytes pass what an int counts (MPI_Pack_size wraps
 * them around) are refused too.
 */
public class OverflowTest {
  static final Class<IllegalArgumentException> IAE = IllegalArgumentException.class;
  static final Class<ArrayIndexOutOfBoundsException> AIOOBE = ArrayIndexOutOfBoundsException.class;

  public static void main(String[] args) {
    MPI.Init(args);
    Intracomm w = MPI.COMM_WORLD;
    int r = w.Rank(), n = w.Size();
    Check.rank(r);
    int[] a = new int[64];
    ByteBuffer direct = ByteBuffer.allocateDirect(256).order(ByteOrder.nativeOrder());

    // The type of the fault: refused when made.
    Datatype inner = Datatype.Vector(2, 1, Integer.MAX_VALUE, MPI.INT);
    Check.eq(4L * Integer.MAX_VALUE + 4, inner.Extent(), "the inner vector's extent");
    Datatype outer = null;
    try {
      outer = Datatype.Vector(2, 1, Integer.MAX_VALUE, inner);
    } catch (IllegalArgumentException e) {
      Check.isTrue(e.getMessage().contains("overflow"), "the vector of vectors is refused: " + e.getMessage());
    }
    if (outer != null) {
      // Made: then at least the calls must refuse its items (they crashed the JVM).
      Datatype t = outer;
      Check.throwsExactly(IAE, null, () -> w.Isend(a, 0, 4, t, MPI.PROC_NULL, 1), "Isend of 4 items");
      Check.throwsExactly(IAE, null, () -> w.Irecv(a, 0, 4, t, MPI.PROC_NULL, 1), "Irecv of 4 items");
      Check.throwsExactly(IAE, null, () -> w.Bcast(a, 0, 4, t, 0), "Bcast of 4 items");
      Check.throwsExactly(IAE, null, () -> w.Gather(a, 0, 4, t, a, 0, 4, t, 0), "Gather of 4 items");
      Check.fail("Vector(2, 1, Integer.MAX_VALUE, Vector(2, 1, Integer.MAX_VALUE, INT)) was made");
    }

    // Constructors whose bounds, extents or sizes would overflow.
    Datatype quarter = Datatype.Resized(MPI.INT, 0, Long.MAX_VALUE / 4);  // extent 2^61 - 1: fine itself
    Object[][] refused = {
      {"Contiguous of huge extents", (Runnable) () -> Datatype.Contiguous(5, quarter)},
      {"Vector of a huge stride", (Runnable) () -> Datatype.Vector(2, 1, 5, quarter)},
      {"Vector whose blocks overflow", (Runnable) () -> Datatype.Vector(1, 5, 1, quarter)},
      {"Hvector of a huge stride", (Runnable) () -> Datatype.Hvector(3, 1, Long.MAX_VALUE / 2 + 1, MPI.INT)},
      {"Hvector of a huge negative stride", (Runnable) () -> Datatype.Hvector(3, 1, Long.MIN_VALUE / 2, MPI.INT)},
      {"Indexed of a huge displacement", (Runnable) () -> Datatype.Indexed(new int[] {1}, new int[] {5}, quarter)},
      {"Indexed_block of huge blocks", (Runnable) () -> Datatype.Indexed_block(5, new int[] {0}, quarter)},
      {"Hindexed past the end of a long", (Runnable) () -> Datatype.Hindexed(new int[] {1}, new long[] {Long.MAX_VALUE - 2}, MPI.INT)},
      {"Hindexed whose extent overflows", (Runnable) () -> Datatype.Hindexed(new int[] {1, 1},
                                                                             new long[] {Long.MIN_VALUE + 8, Long.MAX_VALUE - 8}, MPI.INT)},
      {"Struct past the end of a long", (Runnable) () -> Datatype.Struct(new int[] {1}, new long[] {Long.MAX_VALUE - 10},
                                                                        new Datatype[] {MPI.DOUBLE})},
      {"Subarray of a huge array", (Runnable) () -> Datatype.Subarray(new int[] {Integer.MAX_VALUE, Integer.MAX_VALUE, 4},
                                                                       new int[] {1, 1, 1}, new int[] {0, 0, 0}, MPI.ORDER_C, quarter)},
      {"Resized past the end of a long", (Runnable) () -> Datatype.Resized(MPI.INT, Long.MAX_VALUE, 1)},
    };
    for (Object[] c : refused) {
      Check.throwsExactly(IAE, null, (Runnable) c[1], (String) c[0]);
    }

    // A type that is fine, and calls whose items reach farther than a long counts: refused, every one.
    Datatype far = Datatype.Resized(MPI.INT, 0, Long.MAX_VALUE / 2);  // 3 items: 2 extents = 2^63 - 2, 4: overflow
    Op sum = new Op((in, io, inout, ioo, k, type) -> { }, true);
    int[] ones = new int[n], zeros = new int[n];
    java.util.Arrays.fill(ones, 4);
    Object[][] calls = {
      {"Send", (Runnable) () -> w.Send(a, 0, 4, far, MPI.PROC_NULL, 1)},
      {"Isend", (Runnable) () -> w.Isend(a, 0, 4, far, MPI.PROC_NULL, 1)},
      {"Recv", (Runnable) () -> w.Recv(a, 0, 4, far, MPI.PROC_NULL, 1)},
      {"Irecv", (Runnable) () -> w.Irecv(a, 0, 4, far, MPI.PROC_NULL, 1)},
      {"Irecv into a direct buffer", (Runnable) () -> w.Irecv(direct, 0, 4, far, MPI.PROC_NULL, 1)},
      {"Sendrecv", (Runnable) () -> w.Sendrecv(a, 0, 4, far, MPI.PROC_NULL, 1, a, 0, 1, MPI.INT, MPI.PROC_NULL, 1)},
      {"Sendrecv_replace", (Runnable) () -> w.Sendrecv_replace(a, 0, 4, far, MPI.PROC_NULL, 1, MPI.PROC_NULL, 1)},
      {"Bcast", (Runnable) () -> w.Bcast(a, 0, 4, far, 0)},
      {"Gather", (Runnable) () -> w.Gather(a, 0, 4, far, a, 0, 4, far, 0)},
      {"Gather, the root's receive side", (Runnable) () -> w.Gather(a, 0, 1, MPI.INT, a, 0, 4, far, r)},
      {"Gatherv of a huge displacement", (Runnable) () -> w.Gatherv(a, 0, 0, MPI.INT, a, 0, ones, ones, far, r)},
      {"Scatter", (Runnable) () -> w.Scatter(a, 0, 4, far, a, 0, 4, far, 0)},
      {"Allgather", (Runnable) () -> w.Allgather(a, 0, 4, far, a, 0, 4, far)},
      {"Alltoall", (Runnable) () -> w.Alltoall(a, 0, 4, far, a, 0, 4, far)},
      {"Alltoallv", (Runnable) () -> w.Alltoallv(a, 0, ones, zeros, far, a, 0, ones, zeros, far)},
      {"Reduce with a user operation", (Runnable) () -> w.Reduce(a, 0, a, 0, 4, far, sum, 0)},
      {"Allreduce with a user operation", (Runnable) () -> w.Allreduce(a, 0, a, 0, 4, far, sum)},
      {"Reduce_local", (Runnable) () -> sum.Reduce_local(a, 0, a, 0, 4, far)},
      {"Pack", (Runnable) () -> w.Pack(a, 0, 4, far, new byte[64], 0)},
      {"Unpack", (Runnable) () -> w.Unpack(new byte[64], 0, a, 0, 4, far)},
    };
    for (Object[] c : calls) {
      Check.throwsExactly(IAE, null, (Runnable) c[1], c[0] + " of 4 items of a huge extent");
    }
    // Two items do not overflow, but lie far outside any buffer.
    Check.throwsExactly(AIOOBE, null, () -> w.Send(a, 0, 2, far, MPI.PROC_NULL, 1), "Send of 2 items of a huge extent");
    Check.throwsExactly(AIOOBE, null, () -> w.Bcast(direct, 0, 2, far, 0), "Bcast of 2 items of a huge extent");
    // One item is only its int.
    int[] one = {r + 5};
    w.Bcast(one, 0, 1, far, 0);
    Check.eq(5, one[0], "Bcast of one item of a huge extent");

    // A type of 4 GiB of data over 4 KiB (its blocks on top of one another): its packed bytes would
    // pass what an int counts, and MPI_Pack_size wraps them around (MPI_Pack then aborted the job).
    Datatype kib = Datatype.Contiguous(1024, MPI.INT);
    Datatype piled = Datatype.Vector(1 << 20, 1, 0, kib);
    Check.eq(4096, piled.True_extent(), "the piled blocks lie on 4 KiB");
    Check.eq(MPI.UNDEFINED, piled.Size(), "the piled blocks hold 4 GiB");
    int[] kb = new int[1024];
    Object[][] packedTooBig = {
      {"Bcast", (Runnable) () -> w.Bcast(kb, 0, 1, piled, 0)},
      {"Pack_size", (Runnable) () -> w.Pack_size(1, piled)},
      {"Pack", (Runnable) () -> w.Pack(kb, 0, 1, piled, new byte[64], 0)},
      {"Unpack", (Runnable) () -> w.Unpack(new byte[64], 0, kb, 0, 1, piled)},
      {"Irecv into an array", (Runnable) () -> w.Irecv(kb, 0, 1, piled, MPI.PROC_NULL, 1)},
    };
    for (Object[] c : packedTooBig) {
      Check.throwsExactly(IAE, null, (Runnable) c[1], c[0] + " of items that pack into 4 GiB");
    }
    w.Bcast(kb, 0, 1, kib, 0);  // MPI is fine afterwards
    piled.Free();
    kib.Free();

    sum.Free();
    far.Free();
    quarter.Free();
    inner.Free();
    MPI.Finalize();
    Check.done("OverflowTest");
  }
}
