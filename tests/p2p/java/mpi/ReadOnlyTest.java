package mpi;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.MappedByteBuffer;
import java.nio.ReadOnlyBufferException;
import java.nio.channels.FileChannel;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.util.function.IntPredicate;
import testkit.Check;

/**
 * Read-only ByteBuffers, of both kinds (a file mapped READ_ONLY, and a view
 * made by asReadOnlyBuffer), on every receive side: the collectives on the
 * processes that receive (Bcast off the root, Gather, Gatherv and Reduce at
 * the root, the others everywhere), in place and not blocking too, the
 * reductions, and the point-to-point receives. Each throws ReadOnlyBufferException before it reaches MPI (so no
 * process is left waiting in the collective) and leaves the buffer's bytes
 * as they were. A read-only buffer that is only read works: the root of a
 * Bcast (of a derived datatype too, which the root packs from its buffer),
 * and send sides.
 *
 * <p>Runs on a communicator of the world's processes in the opposite order.
 */
public class ReadOnlyTest {
  static Intracomm comm;
  static int rank, size, root;
  /** Ints in each read-only buffer: room for every row. */
  static int room;

  public static void main(String[] args) throws IOException {
    P2PTestHelp.start(args);
    comm = P2PTestHelp.comm("reversed");
    rank = comm.Rank();
    size = comm.Size();
    root = size - 1;
    room = 4 * size + 8;
    Path file = Files.createTempFile("mpi-readonly-" + rank + "-", ".bin");
    try {
      ByteBuffer writable = marked(ByteBuffer.allocateDirect(4 * room));
      ByteBuffer view = writable.asReadOnlyBuffer().order(ByteOrder.nativeOrder());
      ByteBuffer mapped = mapReadOnly(file);
      refused("asReadOnlyBuffer", view, writable);
      refused("a file mapped READ_ONLY", mapped, mapped);
      onlyRead(view, mapped);
    } finally {
      Files.deleteIfExists(file);
    }
    MPI.Finalize();
    Check.done("ReadOnlyTest");
  }

  /** b with int i = 1000 * rank + i, in the platform's order. */
  static ByteBuffer marked(ByteBuffer b) {
    b.order(ByteOrder.nativeOrder());
    for (int i = 0; i < room; i++) b.putInt(4 * i, 1000 * rank + i);
    return b;
  }

  /** A file of the marked ints, mapped READ_ONLY. */
  static ByteBuffer mapReadOnly(Path file) throws IOException {
    Files.write(file, bytesOf(marked(ByteBuffer.allocate(4 * room))));
    try (FileChannel ch = FileChannel.open(file, StandardOpenOption.READ)) {
      MappedByteBuffer m = ch.map(FileChannel.MapMode.READ_ONLY, 0, 4L * room);
      Check.isTrue(m.isDirect() && m.isReadOnly(), "the mapped file is a direct read-only buffer");
      return m.order(ByteOrder.nativeOrder());
    }
  }

  static byte[] bytesOf(ByteBuffer b) {
    byte[] out = new byte[b.capacity()];
    b.duplicate().get(out);
    return out;
  }

  /** A call that receives into buf, and which ranks receive in it. */
  interface Receive {
    void into(ByteBuffer buf);
  }

  static final class Row {
    final String name;
    final IntPredicate receives;
    final Receive call;

    Row(String name, IntPredicate receives, Receive call) {
      this.name = name;
      this.receives = receives;
      this.call = call;
    }
  }

  static final IntPredicate EVERY = r -> true;
  static final IntPredicate ROOT = r -> r == root;

  /** Every receive side; sends and counts are valid, so only the read-only buffer is wrong. */
  static Row[] rows() {
    int[] two = {rank, -rank};
    int[] perProcess = new int[2 * size];
    int[] ones = new int[size], twos = new int[size], displs = new int[size];
    for (int k = 0; k < size; k++) {
      ones[k] = 1;
      twos[k] = 2;
      displs[k] = 2 * k;
    }
    Object rootSend = rank == root ? perProcess : null;
    return new Row[] {
      new Row("Bcast", r -> r != root, b -> comm.Bcast(b, 1, 2, MPI.INT, root)),
      new Row("Gather", ROOT, b -> comm.Gather(two, 0, 2, MPI.INT, b, 0, 2, MPI.INT, root)),
      new Row("Gatherv", ROOT, b -> comm.Gatherv(two, 0, 2, MPI.INT, b, 0, twos, displs, MPI.INT, root)),
      new Row("Scatter", EVERY, b -> comm.Scatter(rootSend, 0, 2, MPI.INT, b, 0, 2, MPI.INT, root)),
      new Row("Scatterv", EVERY, b -> comm.Scatterv(rootSend, 0, twos, displs, MPI.INT, b, 0, 2, MPI.INT, root)),
      new Row("Allgather", EVERY, b -> comm.Allgather(two, 0, 2, MPI.INT, b, 0, 2, MPI.INT)),
      new Row("Allgatherv", EVERY, b -> comm.Allgatherv(two, 0, 2, MPI.INT, b, 0, twos, displs, MPI.INT)),
      new Row("Alltoall", EVERY, b -> comm.Alltoall(perProcess, 0, 2, MPI.INT, b, 0, 2, MPI.INT)),
      new Row("Alltoallv", EVERY,
              b -> comm.Alltoallv(perProcess, 0, twos, displs, MPI.INT, b, 0, twos, displs, MPI.INT)),
      new Row("Reduce", ROOT, b -> comm.Reduce(two, 0, b, 0, 2, MPI.INT, MPI.SUM, root)),
      new Row("Allreduce", EVERY, b -> comm.Allreduce(two, 0, b, 0, 2, MPI.INT, MPI.SUM)),
      new Row("Reduce_scatter", EVERY, b -> comm.Reduce_scatter(perProcess, 0, b, 0, ones, MPI.INT, MPI.SUM)),
      new Row("Scan", EVERY, b -> comm.Scan(two, 0, b, 0, 2, MPI.INT, MPI.MAX)),
      new Row("Allreduce in place", EVERY, b -> comm.Allreduce(MPI.IN_PLACE, 0, b, 0, 2, MPI.INT, MPI.SUM)),
      new Row("Exscan", EVERY, b -> comm.Exscan(two, 0, b, 0, 2, MPI.INT, MPI.SUM)),
      new Row("Reduce_scatter_block", EVERY,
              b -> comm.Reduce_scatter_block(perProcess, 0, b, 0, 2, MPI.INT, MPI.SUM)),
      new Row("Ibcast", r -> r != root, b -> comm.Ibcast(b, 1, 2, MPI.INT, root)),
      new Row("Igather", ROOT, b -> comm.Igather(two, 0, 2, MPI.INT, b, 0, 2, MPI.INT, root)),
      new Row("Ialltoall", EVERY, b -> comm.Ialltoall(perProcess, 0, 2, MPI.INT, b, 0, 2, MPI.INT)),
      new Row("Iallreduce", EVERY, b -> comm.Iallreduce(two, 0, b, 0, 2, MPI.INT, MPI.SUM)),
      new Row("Iscan", EVERY, b -> comm.Iscan(two, 0, b, 0, 2, MPI.INT, MPI.MAX)),
      new Row("Recv", EVERY, b -> comm.Recv(b, 0, 2, MPI.INT, rank, 5)),
      new Row("Irecv", EVERY, b -> comm.Irecv(b, 0, 2, MPI.INT, rank, 5)),
      new Row("Sendrecv", EVERY, b -> comm.Sendrecv(two, 0, 2, MPI.INT, rank, 5, b, 0, 2, MPI.INT, rank, 5)),
      new Row("Sendrecv_replace", EVERY, b -> comm.Sendrecv_replace(b, 0, 2, MPI.INT, rank, 5, rank, 5)),
    };
  }

  /**
   * Each row with buf as its receive side, on the ranks that receive (the
   * others do not call: nothing would match them); bytes is the memory
   * behind buf, which must keep its bytes.
   */
  static void refused(String kind, ByteBuffer buf, ByteBuffer bytes) {
    byte[] before = bytesOf(bytes);
    for (Row row : rows()) {
      if (row.receives.test(rank)) {
        Check.throwsExactly(ReadOnlyBufferException.class, null, () -> row.call.into(buf),
                            row.name + " into " + kind);
      }
      Check.eq(before, bytesOf(bytes), row.name + " into " + kind + ": the buffer keeps its bytes");
    }
    comm.Barrier();
    Check.eq(0, P2PTestHelp.recordsAlive(), "no record of a refused Irecv into " + kind);
  }

  /** Read-only buffers where MPI only reads them. */
  static void onlyRead(ByteBuffer view, ByteBuffer mapped) {
    // The root of a Bcast of a derived datatype packs its items from the
    // mapped file and stores nothing back; the others receive the items.
    Datatype every2 = Datatype.Vector(3, 1, 2, MPI.INT);
    ByteBuffer got = marked(ByteBuffer.allocateDirect(4 * room));
    comm.Bcast(rank == root ? mapped : got, 2, 1, every2, root);
    if (rank != root) {
      for (int j = 0; j < 3; j++) {
        Check.eq(1000 * root + 2 + 2 * j, got.getInt(4 * (2 + 2 * j)), "Bcast from a mapped file: item " + j);
        Check.eq(1000 * rank + 3 + 2 * j, got.getInt(4 * (3 + 2 * j)), "Bcast from a mapped file: hole " + j);
      }
    }
    every2.Free();
    ByteBuffer plain = marked(ByteBuffer.allocateDirect(4 * room));
    comm.Bcast(rank == root ? view : plain, 0, 4, MPI.INT, root);
    Check.eq(1000 * root + 3, plain.getInt(12), "Bcast from a read-only view at the root");

    int[] all = new int[2 * size];
    comm.Gather(mapped, 1, 2, MPI.INT, rank == root ? all : null, 0, 2, MPI.INT, root);
    if (rank == root) {
      for (int k = 0; k < size; k++) Check.eq(1000 * k + 2, all[2 * k + 1], "Gather from mapped files");
    }
    int[] sum = new int[1];
    comm.Allreduce(view, 3, sum, 0, 1, MPI.INT, MPI.SUM);
    Check.eq(1000 * size * (size - 1) / 2 + 3 * size, sum[0], "Allreduce from read-only views");

    int next = (rank + 1) % size, prev = (rank + size - 1) % size;
    int[] in = new int[2];
    comm.Sendrecv(mapped, 4, 2, MPI.INT, next, 6, in, 0, 2, MPI.INT, prev, 6);
    Check.eq(1000 * prev + 5, in[1], "Sendrecv from a mapped file");
    Request q = comm.Isend(view, 6, 1, MPI.INT, next, 7);
    comm.Recv(in, 0, 1, MPI.INT, prev, 7);
    q.Wait();
    Check.eq(1000 * prev + 6, in[0], "Isend from a read-only view");
  }
}
