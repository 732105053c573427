package mpi;

/**
 * The collectives of {@link MPI#OBJECT}: each process's objects travel as
 * object messages (ObjectCodec), one per block, through the collectives of
 * bytes. First the lengths of the messages (a collective of ints), then the
 * messages themselves (the v-form of the collective, of MPI_BYTE), then each
 * receiver deserializes its blocks and stores them. A collective makes its
 * calls in the same order on every process, so no message can be taken by
 * another call; nothing needs to be agreed on beforehand.
 *
 * <p>Every process learns from the lengths whatever makes the call fail, so
 * that all fail together instead of leaving the others waiting: a process
 * that cannot serialize its objects sends the length -1 and throws its own
 * {@link ObjectMessageException} once the lengths have gone; the others
 * throw ObjectMessageException naming it. Where the lengths reach only some
 * processes (Gather: the root), they are exchanged with the all-form of the
 * collective, so that every process knows them; Alltoall, where each
 * process knows only its own lengths, agrees with a reduction of one int. A
 * block that does not deserialize fails on its receiver alone, after the
 * collective has completed everywhere. More objects than the receive has room
 * for is MPI's truncation error (the communicator's error handler, see
 * ObjectMessages), raised once every block has been stored.
 *
 * <p>The receive side of every process, the root's own included, holds
 * copies made by deserialization; the root's send side of Bcast keeps its
 * objects.
 *
 * <p>Reductions of objects combine them with an operation of the program's
 * own; the predefined operations combine numbers, and refuse datatypes of
 * objects (see {@link #checkReduction}).
 */
final class ObjectCollectives {
  private ObjectCollectives() {}

  /** The datatype the blocks travel as: MPI_BYTE, as every object message. */
  private static final Datatype BYTES = ObjectMessages.WIRE;

  /** The length a process sends for a block it could not serialize. */
  private static final int FAILED = -1;

  /**
   * Whether a collective moves objects: sendtype and recvtype as far as they
   * are significant on this process (null where not). Both sides must then be
   * of objects: a mix is refused, as a collective of bytes cannot carry it.
   */
  static boolean objects(Datatype sendtype, Datatype recvtype, String javaCall) {
    boolean send = sendtype != null && sendtype.baseType == Datatype.OBJECT;
    boolean recv = recvtype != null && recvtype.baseType == Datatype.OBJECT;
    if (sendtype != null && recvtype != null && send != recv) {
      throw new IllegalArgumentException(javaCall + ": sendtype is " + sendtype + " and recvtype is " + recvtype
          + ": a collective of objects takes datatypes of MPI.OBJECT on both sides");
    }
    return send || recv;
  }

  // ---- Broadcast ----

  /** Bcast of count items of type at offset of buf (checked). */
  static void bcast(Intracomm comm, Object[] buf, int offset, int count, Datatype type, int root) {
    MPI.enter();
    boolean atRoot = comm.rank() == root;
    MessageArea area = MessageArea.take();
    try {
      int[] length = new int[1];
      ObjectMessageException failed = null;
      if (atRoot) {
        try {
          Object[] objects = ObjectMessages.items(buf, offset, count, type);
          length[0] = ObjectCodec.get().encode(objects, objects.length, area, 0, "Intracomm.Bcast");
        } catch (ObjectMessageException e) {
          failed = e;
          length[0] = FAILED;
        }
      }
      comm.bcast(length, 0, 1, MPI.INT, root);
      if (length[0] == FAILED) {
        throw failed != null ? failed : failedAt("Intracomm.Bcast", "the root, rank " + root, "broadcast");
      }
      comm.bcast(area.buffer, 0, length[0], BYTES, root);
      if (!atRoot) {
        Blocks in = new Blocks(comm, "MPI_Bcast", "Intracomm.Bcast");
        in.unpack(area, 0, length[0], buf, offset, count, type, root);
        in.end();
      }
    } finally {
      area.give();
    }
  }

  // ---- Gather ----

  /**
   * Gather (displs null: block i of recvcount[0] items at i * recvcount[0]
   * extents) and Gatherv (block i of recvcount[i] items at displs[i]
   * extents), checked; the receive arguments are read at root only.
   */
  static void gather(Intracomm comm, Object[] sendbuf, int sendoffset, int sendcount, Datatype sendtype,
                     Object[] recvbuf, int recvoffset, int[] recvcount, int[] displs, Datatype recvtype, int root,
                     String javaCall) {
    MPI.enter();
    int n = comm.size();
    boolean atRoot = comm.rank() == root;
    MessageArea out = MessageArea.take();
    MessageArea in = null;
    try {
      Encoded mine = encodeOne(sendbuf, sendoffset, sendcount, sendtype, out, javaCall);
      int[] lengths = new int[n];
      comm.allgather(new int[] {mine.length}, 0, 1, MPI.INT, lengths, 0, 1, MPI.INT);
      int[] at = offsets(lengths, mine, javaCall, "at the root");
      in = atRoot ? MessageArea.take() : null;
      comm.gatherv(out.buffer, 0, mine.length, BYTES, atRoot ? in.buffer : null, 0, lengths, at, BYTES, root);
      if (atRoot) {
        Blocks blocks = new Blocks(comm, "MPI_Gatherv", javaCall);
        for (int i = 0; i < n; i++) {
          blocks.unpack(in, at[i], lengths[i], recvbuf, blockAt(recvoffset, recvcount, displs, i, recvtype),
                        blockCount(recvcount, displs, i), recvtype, i);
        }
        blocks.end();
      }
    } finally {
      out.give();
      if (in != null) {
        in.give();
      }
    }
  }

  /** Allgather and Allgatherv (displs null for Allgather, as for gather), checked. */
  static void allgather(Intracomm comm, Object[] sendbuf, int sendoffset, int sendcount, Datatype sendtype,
                        Object[] recvbuf, int recvoffset, int[] recvcount, int[] displs, Datatype recvtype,
                        String javaCall) {
    MPI.enter();
    int n = comm.size();
    MessageArea out = MessageArea.take();
    MessageArea in = null;
    try {
      Encoded mine = encodeOne(sendbuf, sendoffset, sendcount, sendtype, out, javaCall);
      int[] lengths = new int[n];
      comm.allgather(new int[] {mine.length}, 0, 1, MPI.INT, lengths, 0, 1, MPI.INT);
      int[] at = offsets(lengths, mine, javaCall, "on each process");
      in = MessageArea.take();
      comm.allgatherv(out.buffer, 0, mine.length, BYTES, in.buffer, 0, lengths, at, BYTES);
      Blocks blocks = new Blocks(comm, "MPI_Allgatherv", javaCall);
      for (int i = 0; i < n; i++) {
        blocks.unpack(in, at[i], lengths[i], recvbuf, blockAt(recvoffset, recvcount, displs, i, recvtype),
                      blockCount(recvcount, displs, i), recvtype, i);
      }
      blocks.end();
    } finally {
      out.give();
      if (in != null) {
        in.give();
      }
    }
  }

  // ---- Scatter ----

  /**
   * Scatter and Scatterv (displs null for Scatter: block i of sendcount[0]
   * items at i * sendcount[0] extents), checked; the send arguments are read
   * at root only.
   */
  static void scatter(Intracomm comm, Object[] sendbuf, int sendoffset, int[] sendcount, int[] displs,
                      Datatype sendtype, Object[] recvbuf, int recvoffset, int recvcount, Datatype recvtype, int root,
                      String javaCall) {
    MPI.enter();
    int n = comm.size();
    boolean atRoot = comm.rank() == root;
    MessageArea out = atRoot ? MessageArea.take() : null;
    MessageArea in = null;
    try {
      int[] lengths = atRoot ? new int[n] : null;
      int[] at = atRoot ? new int[n] : null;
      ObjectMessageException failed = null;
      if (atRoot) {
        failed = encodeBlocks(sendbuf, sendoffset, sendcount, displs, sendtype, out, lengths, at, javaCall);
      }
      int[] mine = new int[1];
      comm.scatter(lengths, 0, 1, MPI.INT, mine, 0, 1, MPI.INT, root);
      if (mine[0] == FAILED) {
        throw failed != null ? failed : failedAt(javaCall, "the root, rank " + root, "scattered");
      }
      in = MessageArea.take();
      comm.scatterv(atRoot ? out.buffer : null, 0, lengths, at, BYTES, in.buffer, 0, mine[0], BYTES, root);
      Blocks blocks = new Blocks(comm, "MPI_Scatterv", javaCall);
      blocks.unpack(in, 0, mine[0], recvbuf, recvoffset, recvcount, recvtype, root);
      blocks.end();
    } finally {
      if (out != null) {
        out.give();
      }
      if (in != null) {
        in.give();
      }
    }
  }

  // ---- All to all ----

  /**
   * Alltoall and Alltoallv (sdispls and rdispls null for Alltoall: blocks of
   * sendcount[0] and recvcount[0] items, one after the other), checked.
   */
  static void alltoall(Intracomm comm, Object[] sendbuf, int sendoffset, int[] sendcount, int[] sdispls,
                       Datatype sendtype, Object[] recvbuf, int recvoffset, int[] recvcount, int[] rdispls,
                       Datatype recvtype, String javaCall) {
    MPI.enter();
    int n = comm.size();
    MessageArea out = MessageArea.take();
    MessageArea in = null;
    try {
      int[] lengths = new int[n];
      int[] at = new int[n];
      ObjectMessageException failed = encodeBlocks(sendbuf, sendoffset, sendcount, sdispls, sendtype, out, lengths,
                                                   at, javaCall);
      int[] inLengths = new int[n];
      comm.alltoall(lengths, 0, 1, MPI.INT, inLengths, 0, 1, MPI.INT);
      // Each process knows only the lengths it sends and receives: one int
      // tells all whether every process can go on.
      long total = 0;
      int failedRank = -1;
      for (int i = 0; i < n; i++) {
        if (inLengths[i] == FAILED && failedRank < 0) {
          failedRank = i;
        }
        total += Math.max(inLengths[i], 0);
      }
      int[] ok = {failed == null && failedRank < 0 && total <= ObjectCodec.limit ? 1 : 0};
      int[] all = new int[1];
      comm.allreduce(ok, 0, all, 0, 1, MPI.INT, MPI.MIN);
      if (all[0] == 0) {
        if (failed != null) {
          throw failed;
        }
        throw failedRank >= 0 ? failedAt(javaCall, "rank " + failedRank, "exchanged")
            : new ObjectMessageException(javaCall + ": the objects to exchange would come to more than an object "
                + "message holds (" + ObjectCodec.limit + " bytes) on " + (ok[0] == 0 ? "this process" : "a "
                + "process") + "; nothing was exchanged. Exchange them in parts", null);
      }
      int[] inAt = new int[n];
      for (int i = 1; i < n; i++) {
        inAt[i] = inAt[i - 1] + inLengths[i - 1];
      }
      in = MessageArea.take();
      comm.alltoallv(out.buffer, 0, lengths, at, BYTES, in.buffer, 0, inLengths, inAt, BYTES);
      Blocks blocks = new Blocks(comm, "MPI_Alltoallv", javaCall);
      for (int i = 0; i < n; i++) {
        blocks.unpack(in, inAt[i], inLengths[i], recvbuf, blockAt(recvoffset, recvcount, rdispls, i, recvtype),
                      blockCount(recvcount, rdispls, i), recvtype, i);
      }
      blocks.end();
    } finally {
      out.give();
      if (in != null) {
        in.give();
      }
    }
  }

  // ---- Reductions ----

  /**
   * Reductions of objects: refused (IllegalArgumentException before any
   * communication). The predefined operations combine numbers, and the
   * program's own (new Op(function, commute)) combine arrays of primitives
   * in place, through MPI; a reduction of objects is not offered yet. Where
   * it plugs in: this check lets an operation on objects through, and the
   * reductions of Intracomm hand a datatype of objects to this class, as the
   * collectives above: the objects of every process gathered at the root
   * (gather), combined there in rank order by the operation (a function of
   * two Object[] blocks, in its order of commutation), the result
   * broadcast for Allreduce (bcast) or scattered for Reduce_scatter
   * (scatter), and for Scan the prefix of each rank, so that none of it
   * reaches MPI's reduction natives.
   */
  static void checkReduction(Op op, String predefined, Datatype type) {
    if (predefined != null) {
      throw new IllegalArgumentException("operation " + predefined + " is predefined: it combines numbers, not the "
          + "objects of " + type + "; reductions of objects are not offered");
    }
    throw new IllegalArgumentException("a user operation combines arrays of primitives, not the objects of " + type
        + ": reductions of objects are not offered");
  }

  // ---- The steps shared by the collectives above ----

  /** This process's one block (its length FAILED when it could not be serialized, with the exception). */
  private static final class Encoded {
    int length;
    ObjectMessageException failed;
  }

  private static Encoded encodeOne(Object[] buf, int offset, int count, Datatype type, MessageArea area,
                                   String javaCall) {
    Encoded e = new Encoded();
    try {
      Object[] objects = ObjectMessages.items(buf, offset, count, type);
      e.length = ObjectCodec.get().encode(objects, objects.length, area, 0, javaCall);
    } catch (ObjectMessageException x) {
      e.failed = x;
      e.length = FAILED;
    }
    return e;
  }

  /**
   * Encodes the n blocks of the send side one after another into area, their
   * lengths and offsets into lengths and at. On failure every length is
   * FAILED, so that every receiver learns of it; the exception is returned
   * (null when all went well).
   */
  private static ObjectMessageException encodeBlocks(Object[] buf, int offset, int[] counts, int[] displs,
                                                     Datatype type, MessageArea area, int[] lengths, int[] at,
                                                     String javaCall) {
    int next = 0;
    try {
      ObjectCodec codec = ObjectCodec.get();
      for (int i = 0; i < lengths.length; i++) {
        Object[] objects = ObjectMessages.items(buf, blockAt(offset, counts, displs, i, type),
                                                blockCount(counts, displs, i), type);
        at[i] = next;
        lengths[i] = codec.encode(objects, objects.length, area, next, javaCall);
        next += lengths[i];
      }
      return null;
    } catch (ObjectMessageException e) {
      java.util.Arrays.fill(lengths, FAILED);
      java.util.Arrays.fill(at, 0);
      return e;
    }
  }

  /**
   * The offsets of blocks of lengths one after another; throws, on every
   * process alike, when a process could not serialize its block (this one's
   * own exception on it) or the blocks would not fit one area.
   */
  private static int[] offsets(int[] lengths, Encoded mine, String javaCall, String where) {
    int[] at = new int[lengths.length];
    long total = 0;
    for (int i = 0; i < lengths.length; i++) {
      if (lengths[i] == FAILED) {
        throw mine.failed != null ? mine.failed : failedAt(javaCall, "rank " + i, "gathered");
      }
      at[i] = (int) Math.min(total, Integer.MAX_VALUE);
      total += lengths[i];
    }
    if (total > ObjectCodec.limit) {
      throw new ObjectMessageException(javaCall + ": the objects gathered " + where + " would come to " + total
          + " bytes, "
          + "more than an object message holds (" + ObjectCodec.limit + " bytes); nothing was gathered. "
          + "Gather them in parts", null);
    }
    return at;
  }

  private static ObjectMessageException failedAt(String javaCall, String who, String verb) {
    return new ObjectMessageException(javaCall + ": " + who + " could not serialize its objects (its own "
        + "ObjectMessageException says why); nothing was " + verb, null);
  }

  /** Where block i starts: at displs[i] extents, or, without displs, i blocks of counts[0] items. */
  private static int blockAt(int offset, int[] counts, int[] displs, int i, Datatype type) {
    long items = displs != null ? displs[i] : (long) i * counts[0];
    return (int) (offset + items * type.extent);
  }

  private static int blockCount(int[] counts, int[] displs, int i) {
    return displs != null ? counts[i] : counts[0];
  }

  /**
   * The blocks a process receives: each is stored as it is decoded; a block
   * that fails does not stop the others. end() then raises the truncation
   * (the error handler) or the first failure.
   */
  private static final class Blocks {
    private final Intracomm comm;
    private final String call, javaCall;
    private ObjectMessageException failed;
    private String truncated;

    Blocks(Intracomm comm, String call, String javaCall) {
      this.comm = comm;
      this.call = call;
      this.javaCall = javaCall;
    }

    void unpack(MessageArea area, int at, int length, Object[] buf, int offset, int count, Datatype type, int from) {
      String what = "the block of rank " + from;
      try {
        int room = ObjectMessages.objectsOf(count, type);
        int held = ObjectMessages.unpack(area, at, length, buf, offset, count, type, javaCall, what);
        if (held > room && truncated == null) {
          truncated = what + " holds " + held + " objects, the receive has room for " + room;
        }
      } catch (ObjectMessageException e) {
        if (failed == null) {
          failed = e;
        } else {
          failed.addSuppressed(e);
        }
      }
    }

    void end() {
      if (truncated != null) {
        ObjectMessages.truncated(ObjectMessages.handlerOf(comm), call, javaCall + " (" + truncated + ")");
      }
      if (failed != null) {
        throw failed;
      }
    }
  }
}
