package mpi;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.ReadOnlyBufferException;
import testkit.Check;

/**
 * A table of bad arguments to the point-to-point calls, the requests and
 * the collectives on direct buffers: each throws the usual Java exception
 * before any native runs, so nothing is sent, posted or changed (checked at
 * the end: no message waits anywhere, no record is alive).
 */
public class P2PArgsTest {
  interface Call {
    void run();
  }

  static int rows;

  static void bad(Class<? extends Throwable> cls, String message, Call call, String what) {
    Check.throwsExactly(cls, message, call::run, what);
    rows++;
  }

  public static void main(String[] args) {
    P2PTestHelp.start(args);
    Intracomm w = MPI.COMM_WORLD;
    int size = w.Size();
    int[] a = new int[10];
    double[] d = new double[10];
    ByteBuffer direct = ByteBuffer.allocateDirect(40).order(ByteOrder.nativeOrder());
    ByteBuffer heap = ByteBuffer.allocate(40);
    ByteBuffer readOnly = direct.asReadOnlyBuffer();
    ByteBuffer bigEndian = ByteBuffer.allocateDirect(40).order(ByteOrder.BIG_ENDIAN);
    Datatype freed = Datatype.Contiguous(2, MPI.INT);
    freed.Free();
    Status freedStatus = new Status();
    freedStatus.Free();
    Intracomm gone = w.Dup();
    gone.Free();
    Class<NullPointerException> npe = NullPointerException.class;
    Class<IllegalArgumentException> iae = IllegalArgumentException.class;
    Class<ArrayIndexOutOfBoundsException> aioobe = ArrayIndexOutOfBoundsException.class;
    Class<IllegalStateException> ise = IllegalStateException.class;

    // Buffers.
    bad(npe, "buf", () -> w.Send(null, 0, 1, MPI.INT, 0, 0), "Send of a null buffer");
    bad(npe, "buf", () -> w.Recv(null, 0, 1, MPI.INT, 0, 0), "Recv into a null buffer");
    bad(npe, "buf datatype", () -> w.Send(a, 0, 1, null, 0, 0), "Send with a null datatype");
    bad(iae, "buf is a double[], its datatype INT needs an int[] or a direct ByteBuffer",
        () -> w.Send(d, 0, 1, MPI.INT, 0, 0), "Send of a double[] as INT");
    bad(iae, "buf is a String, its datatype DOUBLE needs a double[] or a direct ByteBuffer",
        () -> w.Isend("text", 0, 1, MPI.DOUBLE, 0, 0), "Isend of a String");
    bad(iae, "buf is an int[], its datatype Contiguous(3, LONG) needs a long[] or a direct ByteBuffer",
        () -> w.Irecv(a, 0, 1, Datatype.Contiguous(3, MPI.LONG), 0, 0), "Irecv into an int[] as longs");
    bad(iae, "buf is a heap ByteBuffer; pass a direct ByteBuffer, or the array behind it with its datatype",
        () -> w.Send(heap, 0, 1, MPI.INT, 0, 0), "Send of a heap ByteBuffer");
    bad(ReadOnlyBufferException.class, null, () -> w.Recv(readOnly, 0, 1, MPI.INT, 0, 0),
        "Recv into a read-only ByteBuffer");
    bad(ReadOnlyBufferException.class, null, () -> w.Irecv(readOnly, 0, 1, MPI.INT, 0, 0),
        "Irecv into a read-only ByteBuffer");
    bad(ReadOnlyBufferException.class, null,
        () -> w.Sendrecv(a, 0, 1, MPI.INT, 0, 0, readOnly, 0, 1, MPI.INT, 0, 0), "Sendrecv into a read-only ByteBuffer");
    bad(ReadOnlyBufferException.class, null, () -> w.Sendrecv_replace(readOnly, 0, 1, MPI.INT, 0, 0, 0, 0),
        "Sendrecv_replace of a read-only ByteBuffer");
    w.Send(readOnly, 0, 1, MPI.INT, MPI.PROC_NULL, 0);  // a read-only buffer may be sent
    bad(aioobe, "offset 11 is outside buf of length 10", () -> w.Send(a, 11, 0, MPI.INT, 0, 0),
        "offset beyond the array");
    bad(aioobe, "offset -1 is outside buf of length 10", () -> w.Send(a, -1, 1, MPI.INT, 0, 0), "negative offset");
    // The ranges of the messages name the elements themselves: the last one is length - 1.
    bad(aioobe, "buf of length 10 does not hold 5 items of its datatype from element 6 "
        + "(needed: elements 6 to 10; available: elements 0 to 9)",
        () -> w.Send(a, 6, 5, MPI.INT, 0, 0), "items beyond the array");
    bad(aioobe, "buf of length 10 does not hold 1 item of its datatype from element 10 "
        + "(needed: element 10; available: elements 0 to 9)",
        () -> w.Send(a, 10, 1, MPI.INT, 0, 0), "one item at the end of the array");
    bad(aioobe, "buf of length 10 does not hold 3 items of its datatype from element 8 "
        + "(needed: elements 8 to 10; available: elements 0 to 9)",
        () -> w.Recv(direct, 8, 3, MPI.INT, 0, 0), "items beyond the direct buffer's capacity");
    bad(aioobe, "buf of length 5 does not hold 3 items of its datatype from element 3 "
        + "(needed: elements 3 to 5; available: elements 0 to 4)",
        () -> w.Isend(direct, 3, 3, MPI.DOUBLE, 0, 0), "doubles beyond the direct buffer's capacity");
    bad(aioobe, "buf of length 10 does not hold 2 items of its datatype from element 0 "
        + "(needed: elements 0 to 21; available: elements 0 to 9)",
        () -> w.Send(a, 0, 2, Datatype.Vector(2, 1, 10, MPI.INT), 0, 0), "a vector beyond the array");
    bad(aioobe, "buf of length 10 does not hold 1 item of its datatype from element 3 "
        + "(needed: elements -1 to 3; available: elements 0 to 9)",
        () -> w.Send(a, 3, 1, Datatype.Vector(3, 1, -2, MPI.INT), 0, 0), "a negative stride below element 0");
    bad(aioobe, "buf of length 1 does not hold 1 item of its datatype from element 1 "
        + "(needed: element 1; available: element 0)",
        () -> w.Send(new int[1], 1, 1, MPI.INT, 0, 0), "one item past an array of one");
    bad(aioobe, "buf of length 0 does not hold 1 item of its datatype from element 0 "
        + "(needed: element 0; available: none)",
        () -> w.Send(new int[0], 0, 1, MPI.INT, 0, 0), "one item of an empty array");
    bad(iae, "buf count is negative: -1", () -> w.Send(a, 0, -1, MPI.INT, 0, 0), "negative count");
    bad(ise, "buf datatype was freed", () -> w.Send(a, 0, 1, freed, 0, 0), "a freed datatype");
    bad(ise, "buf datatype was freed", () -> w.Irecv(a, 0, 1, freed, 0, 0), "Irecv of a freed datatype");

    // Ranks and tags.
    bad(iae, "dest " + size + " is not a rank of a group of " + size + " nor MPI.PROC_NULL",
        () -> w.Send(a, 0, 1, MPI.INT, size, 0), "dest beyond the group");
    bad(iae, null, () -> w.Ssend(a, 0, 1, MPI.INT, MPI.ANY_SOURCE, 0), "ANY_SOURCE as dest");
    bad(iae, null, () -> w.Isend(a, 0, 1, MPI.INT, -5, 0), "a negative dest");
    bad(iae, "source -7 is not a rank of a group of " + size + ", MPI.ANY_SOURCE nor MPI.PROC_NULL",
        () -> w.Recv(a, 0, 1, MPI.INT, -7, 0), "a bad source");
    bad(iae, null, () -> w.Probe(size + 1, 0), "Probe of a source beyond the group");
    bad(iae, "tag -1 is negative", () -> w.Send(a, 0, 1, MPI.INT, 0, MPI.ANY_TAG), "ANY_TAG on a send");
    bad(iae, "tag -3 is negative and not MPI.ANY_TAG", () -> w.Recv(a, 0, 1, MPI.INT, 0, -3), "a negative tag");
    bad(iae, "sendtag -2 is negative",
        () -> w.Sendrecv(a, 0, 1, MPI.INT, 0, -2, d, 0, 1, MPI.DOUBLE, 0, 0), "Sendrecv: negative send tag");
    bad(iae, null, () -> w.Iprobe(0, -9), "Iprobe of a negative tag");

    // Statuses, communicators, requests.
    bad(ise, "the status was freed", () -> w.Recv(a, 0, 1, MPI.INT, 0, 0, freedStatus), "Recv into a freed status");
    bad(npe, "status", () -> w.Recv(a, 0, 1, MPI.INT, 0, 0, null), "Recv into a null status");
    bad(ise, "the communicator was freed", () -> gone.Send(a, 0, 1, MPI.INT, 0, 0), "Send on a freed communicator");
    bad(ise, "the communicator was freed", () -> gone.Iprobe(0, 0), "Iprobe on a freed communicator");
    bad(ise, "the communicator was freed", () -> gone.Dup(), "Dup of a freed communicator");
    bad(npe, "requests", () -> Request.Waitall(null), "Waitall of null");
    bad(npe, "requests", () -> Request.Testsome(null), "Testsome of null");
    bad(npe, "comm2", () -> Comm.Compare(w, null), "Compare with null");
    Request pending = w.Irecv(a, 0, 1, MPI.INT, MPI.ANY_SOURCE, 999);
    bad(ise, "the status was freed", () -> pending.Wait(freedStatus), "Wait into a freed status");
    bad(iae, "requests[1] appears twice in the array", () -> Request.Testany(new Request[] {pending, pending}),
        "Testany of a request twice");

    // The collectives but broadcast lend their buffers from the offset on: the elements available start there.
    Datatype backwards = Datatype.Vector(2, 1, -2, MPI.INT);  // reaches 2 ints below the offset
    bad(aioobe, "sendbuf of length 4 does not hold 1 item of its datatype from element 3 "
        + "(needed: elements 1 to 3; available: element 3)",
        () -> w.Allgather(new int[4], 3, 1, backwards, new int[4 * size], 0, 4, MPI.INT),
        "Allgather of a vector reaching below the send offset");
    bad(aioobe, "sendbuf of length 4 does not hold 1 item of its datatype from element 4 "
        + "(needed: element 4; available: none)",
        () -> w.Allgather(new int[4], 4, 1, MPI.INT, new int[size], 0, 1, MPI.INT),
        "Allgather of an item at the end of the send array");
    bad(iae, "recvcount has " + (size - 1) + (size - 1 == 1 ? " entry" : " entries") + ", the group has " + size,
        () -> w.Allgatherv(a, 0, 1, MPI.INT, a, 0, new int[size - 1], new int[size], MPI.INT),
        "Allgatherv counts shorter than the group");
    bad(iae, "periods has 1 entry, dims has 2", () -> w.Create_cart(new int[] {1, size}, new boolean[1], false),
        "Create_cart periods shorter than dims");
    bad(iae, "edges has 1 entry, index names 2", () -> w.Create_graph(new int[] {1, 2}, new int[] {0}, false),
        "Create_graph edges shorter than the last index");
    bad(iae, "ranges[0] has 1 element, a triplet needs 3", () -> w.Group().Range_incl(new int[][] {{0}}),
        "Range_incl of a range of one element");

    // Collectives on direct buffers: the size and the byte order of reductions.
    ByteBuffer small = ByteBuffer.allocateDirect(12).order(ByteOrder.nativeOrder());
    bad(aioobe, null, () -> w.Allreduce(direct, 0, small, 0, 4, MPI.INT, MPI.SUM), "Allreduce into a short buffer");
    bad(iae, "recvbuf is a ByteBuffer of order BIG_ENDIAN; a reduction needs the platform's order "
        + ByteOrder.nativeOrder() + " (set it with order(ByteOrder.nativeOrder()))",
        () -> w.Allreduce(direct, 0, bigEndian, 0, 2, MPI.INT, MPI.SUM), "Allreduce into a big-endian buffer");
    bad(iae, null, () -> w.Reduce(bigEndian, 0, direct, 0, 2, MPI.INT, MPI.SUM, 0), "Reduce of a big-endian buffer");
    bad(iae, null, () -> w.Scan(bigEndian, 0, a, 0, 2, MPI.INT, MPI.MAX), "Scan of a big-endian buffer");
    bad(iae, "buf is a heap ByteBuffer; pass a direct ByteBuffer, or the array behind it with its datatype",
        () -> w.Bcast(heap, 0, 1, MPI.INT, 0), "Bcast of a heap ByteBuffer");
    bad(iae, "operation SUM is not defined on BOOLEAN",
        () -> w.Allreduce(new boolean[2], 0, new boolean[2], 0, 1, MPI.BOOLEAN, MPI.SUM), "SUM on booleans");

    // Nothing reached MPI: no message waits, the one receive posted is the only record.
    w.Barrier();
    Check.isTrue(w.Iprobe(MPI.ANY_SOURCE, MPI.ANY_TAG) == null, "no message was sent by a refused call");
    Check.eq(1, P2PTestHelp.recordsAlive(), "only the receive posted on purpose holds a record");
    pending.Cancel();
    Check.isTrue(pending.Wait().Test_cancelled(), "the receive posted on purpose is cancelled");
    Check.eq(0, P2PTestHelp.recordsAlive(), "no record at the end");
    Check.isTrue(rows > 40, "the table ran");
    MPI.Finalize();
    Check.done("P2PArgsTest");
  }
}
