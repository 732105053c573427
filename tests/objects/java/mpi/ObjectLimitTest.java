package mpi;

import static mpi.ObjectTestHelp.fails;

import java.util.ArrayList;
import java.util.List;
import testkit.Check;

/**
 * The largest object message, lowered to 1 MiB (the test hook
 * ObjectCodec.limit, 2 GiB otherwise) so that the refusals show without
 * gigabytes of objects: a send of more, as a large array out of band or as
 * a long stream, throws before anything is sent, and the receiver gets the
 * next message; a collective whose blocks would come to more fails on every
 * process alike, and so does a reduction whose result grows past it; with
 * the limit back, the same calls go through.
 */
public class ObjectLimitTest {
  public static void main(String[] args) {
    ObjectTestHelp.start(args);
    Intracomm w = MPI.COMM_WORLD;
    int rank = w.Rank(), size = w.Size(), next = (rank + 1) % size, prev = (rank + size - 1) % size;
    int mib = 1 << 20;
    ObjectCodec.limit = mib;
    List<String> longStream = new ArrayList<>();
    for (int i = 0; i < 100000; i++) {
      longStream.add("entry " + i);
    }
    Object[] large = {new byte[2 * mib], longStream};
    for (Object o : large) {
      fails(() -> w.Send_object(o, next, 1), "a message of more than 1 MiB", "more than an object message holds",
            "nothing was sent");
      fails(() -> w.Isend_object(o, next, 1), "Isend of more than 1 MiB", "nothing was sent");
    }
    w.Send_object("small", next, 1);
    Check.eq("small", w.Recv_object(prev, 1), "the next message arrives");

    byte[] block = new byte[(mib / size) + 1000];  // each fits, all together do not
    fails(() -> w.Gather_object(block, 0), "a Gather of more than 1 MiB", "would come to");
    fails(() -> w.Allgather_object(block), "an Allgather of more than 1 MiB", "would come to");
    fails(() -> w.Bcast_object(rank == 0 ? new byte[2 * mib] : null, 0), "a Bcast of more than 1 MiB",
          rank == 0 ? "more than an object message holds" : "could not serialize");
    Object[] blocks = new Object[size];
    java.util.Arrays.fill(blocks, block);
    fails(() -> w.Alltoall_object(blocks), "an Alltoall of more than 1 MiB", "more than an object message holds");
    fails(() -> w.Scatter_object(rank == 0 ? blocks : null, 0), "a Scatter of more than 1 MiB",
          rank == 0 ? "more than an object message holds" : "could not serialize");

    // A reduction whose result grows past the limit, though every process's objects fit: the process that
    // combines cannot send it, and every process throws.
    Op grow = new Op((in, io, inout, ioo, n, t) -> {
      ((Object[]) inout)[ioo] = new byte[((byte[]) ((Object[]) in)[io]).length + mib];
    }, true);
    Object[] small = {new byte[1000]};
    fails(() -> w.Allreduce(small, 0, new Object[1], 0, 1, MPI.OBJECT, grow), "an Allreduce whose result is too large",
          rank == 0 ? "more than an object message holds" : "failed on rank 0", "more than an object message holds");
    // So small a limit that even the text of the failure cannot be sent (each process's byte[1] is a message
    // of 56 bytes, the text about 250): the others say less, and do not wait.
    ObjectCodec.limit = 200;
    Object[] tiny = {new byte[1]};
    fails(() -> w.Scan(tiny, 0, new Object[1], 0, 1, MPI.OBJECT, grow), "a Scan under a limit of 200 bytes",
          rank == 0 ? "more than an object message holds" : "its own exception says why");

    ObjectCodec.limit = MessageArea.CAPACITY;
    Object[] sum = new Object[1];
    w.Allreduce(small, 0, sum, 0, 1, MPI.OBJECT, grow);
    Check.eq(1000 + (size - 1) * mib, ((byte[]) sum[0]).length, "the reduction passes the usual limit");
    grow.Free();
    Check.eq(2 * mib, ((byte[]) w.Sendrecv_object(large[0], next, 2, prev, 2)).length, "2 MiB pass the usual limit");
    Check.eq(size, w.Allgather_object(block).length, "the Allgather passes the usual limit");
    MPI.Finalize();
    Check.done("ObjectLimitTest");
  }
}
