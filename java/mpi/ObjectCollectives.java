package mpi;

import java.nio.ByteBuffer;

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
 * own, in Java, at one process, and tell every process how it went (see
 * the section Reductions below); the predefined operations combine
 * numbers, and refuse datatypes of objects (see {@link #checkReduction}).
 */
final class ObjectCollectives {
  private ObjectCollectives() {}

  /** The datatype the blocks travel as: MPI_BYTE, as every object message. */
  private static final Datatype BYTES = ObjectMessages.WIRE;

  /** The length a process sends for a block it could not serialize. */
  private static final int FAILED = -1;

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
    Gathered in = gatherBlocks(comm, sendbuf, sendoffset, sendcount, sendtype, root, javaCall);
    try {
      if (in.area != null) {
        Blocks blocks = new Blocks(comm, "MPI_Gatherv", javaCall);
        for (int i = 0; i < n; i++) {
          blocks.unpack(in.area, in.at[i], in.lengths[i], recvbuf, blockAt(recvoffset, recvcount, displs, i, recvtype),
                        blockCount(recvcount, displs, i), recvtype, i);
        }
        blocks.end();
      }
    } finally {
      in.give();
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
  //
  // A user operation runs a Java function, which MPI cannot run on the
  // bytes of serialized objects: the objects are combined here, in Java, at
  // one process (the root of Reduce, rank 0 for the others). Every process's
  // items travel there serialized (gatherBlocks); the root decodes them in
  // rank order and folds them with the function (Fold): x0 op x1 op ... op
  // xn-1, the lower ranks on the left, which is right for every operation,
  // commutative or not. The root then tells every process the outcome, the
  // result with it where a process needs one: broadcast for Reduce and
  // Allreduce, scattered for Reduce_scatter, Scan and Exscan. A failure of
  // the combination at the root (the function threw, a block did not
  // deserialize there, the processes' counts disagree, a result does not
  // serialize) travels in that outcome: the root throws its own exception,
  // every other process ObjectMessageException naming the root and quoting
  // it, so that none is left waiting. A result that a process cannot
  // deserialize or hold fails on that process alone, as in the collectives
  // above.

  /** The outcome of a combination, as the root tells it. */
  private static final int COMBINED = 0, NOT_COMBINED = 1;

  /** The longest text of the root's exception that the other processes get. */
  private static final int WHY_CHARS = 2000;

  /**
   * A reduction of objects takes a user operation: the predefined ones
   * combine numbers, and refuse datatypes of objects
   * (IllegalArgumentException before any communication).
   */
  static void checkReduction(Op op, String predefined, Datatype type) {
    if (op.isUser()) {
      return;
    }
    throw new IllegalArgumentException((predefined != null ? "operation " + predefined + " is predefined"
        : "the operation is not a user operation") + ": it combines numbers, not the objects of " + type
        + "; objects are combined by an operation of the program's own (new Op(function, commute))");
  }


  /**
   * Op.Reduce_local of objects (checked): the function runs on the
   * caller's own arrays, at their offsets.
   */
  static void reduceLocal(Op op, Object[] inbuf, int inoffset, Object[] inoutbuf, int inoutoffset, int count,
                          Datatype type) {
    MPI.enter();
    if (count > 0) {
      op.function().call(inbuf, inoffset, inoutbuf, inoutoffset, count, type);
    }
  }

  /**
   * Reduce (checked): count items of type of every process, this one's at
   * sendoffset of sendbuf (the root's recvbuf in place), combined at root
   * into recvbuf (read at root only).
   */
  static void reduce(Intracomm comm, Object[] sendbuf, int sendoffset, Object[] recvbuf, int recvoffset, int count,
                     Datatype type, Op op, int root) {
    MPI.enter();
    String javaCall = "Intracomm.Reduce";
    MessageArea area = MessageArea.take();
    Gathered in = null;
    try {
      in = gatherBlocks(comm, sendbuf, sendoffset, count, type, root, javaCall);
      if (comm.rank() != root) {
        hear(comm, root, area, javaCall);
        return;
      }
      Object[] result;
      try {
        Fold fold = new Fold(op, count, type, javaCall);
        result = fold.items(fold.all(in), 0, count);
      } catch (Throwable t) {
        tellFailure(comm, root, area, t, javaCall);
        throw unchecked(t);
      }
      tell(comm, root, COMBINED, area, 0);
      ObjectMessages.store(result, result.length, recvbuf, recvoffset, type, javaCall, "the result");
    } finally {
      give(in, area);
    }
  }

  /**
   * Allreduce (checked): as reduce at rank 0, whose result is then
   * broadcast; every process stores it into recvbuf.
   */
  static void allreduce(Intracomm comm, Object[] sendbuf, int sendoffset, Object[] recvbuf, int recvoffset,
                        int count, Datatype type, Op op) {
    MPI.enter();
    String javaCall = "Intracomm.Allreduce";
    int root = 0;
    MessageArea area = MessageArea.take();
    Gathered in = null;
    try {
      in = gatherBlocks(comm, sendbuf, sendoffset, count, type, root, javaCall);
      if (comm.rank() != root) {
        int length = hear(comm, root, area, javaCall);
        Blocks blocks = new Blocks(comm, "MPI_Allreduce", javaCall);
        blocks.unpack(area, 0, length, recvbuf, recvoffset, count, type, root);
        blocks.end();
        return;
      }
      Object[] result;
      int length;
      try {
        Fold fold = new Fold(op, count, type, javaCall);
        result = fold.items(fold.all(in), 0, count);
        length = ObjectCodec.get().encode(result, result.length, area, 0, javaCall);
      } catch (Throwable t) {
        tellFailure(comm, root, area, t, javaCall);
        throw unchecked(t);
      }
      tell(comm, root, COMBINED, area, length);
      ObjectMessages.store(result, result.length, recvbuf, recvoffset, type, javaCall, "the result");
    } finally {
      give(in, area);
    }
  }

  /**
   * Reduce_scatter and Reduce_scatter_block (checked): the sum of
   * recvcounts items of every process combined at rank 0, whose block i of
   * recvcounts[i] items (the blocks one after another) goes to rank i, into
   * its recvbuf. In place, sendbuf and recvbuf are the same array.
   */
  static void reduceScatter(Intracomm comm, Object[] sendbuf, int sendoffset, Object[] recvbuf, int recvoffset,
                            int[] recvcounts, Datatype type, Op op, String call, String javaCall) {
    MPI.enter();
    int n = comm.size(), root = 0;
    int total = 0;
    for (int i = 0; i < n; i++) {
      total += recvcounts[i];  // the front checked that the sum is an int
    }
    Results results = comm.rank() == root ? new Results(n) : null;
    MessageArea mine = null;
    Gathered in = null;
    try {
      mine = MessageArea.take();
      in = gatherBlocks(comm, sendbuf, sendoffset, total, type, root, javaCall);
      Throwable failure = null;
      if (results != null) {
        try {
          Fold fold = new Fold(op, total, type, javaCall);
          Object[] all = fold.all(in);
          for (int i = 0, first = 0; i < n; first += recvcounts[i], i++) {
            results.add(fold.items(all, first, recvcounts[i]), javaCall);
          }
        } catch (Throwable t) {
          failure = t;
          results.failed(t, javaCall);
        }
      }
      receiveResult(comm, root, results, failure, mine, recvbuf, recvoffset, recvcounts[comm.rank()], type, call,
                    javaCall);
    } finally {
      give(in, mine, results != null ? results.area : null);
    }
  }

  /**
   * Scan, or Exscan when exclusive (checked): rank 0 computes every
   * prefix, x0, x0 op x1, ..., in rank order; rank i gets the prefix that
   * ends at its own items (Scan) or just before them (Exscan: rank 0 gets
   * nothing, and its recvbuf is left as it was). Each prefix is serialized
   * as soon as it is computed, before the function sees it again, so that
   * what a process receives is the prefix as it was made.
   */
  static void scan(Intracomm comm, Object[] sendbuf, int sendoffset, Object[] recvbuf, int recvoffset, int count,
                   Datatype type, Op op, boolean exclusive) {
    MPI.enter();
    String javaCall = exclusive ? "Intracomm.Exscan" : "Intracomm.Scan";
    int n = comm.size(), root = 0;
    Results results = comm.rank() == root ? new Results(n) : null;
    MessageArea mine = null;
    Gathered in = null;
    try {
      mine = MessageArea.take();
      in = gatherBlocks(comm, sendbuf, sendoffset, count, type, root, javaCall);
      Throwable failure = null;
      if (results != null) {
        try {
          Fold fold = new Fold(op, count, type, javaCall);
          if (exclusive) {
            results.none();  // rank 0
          }
          Object[] prefix = null;
          for (int i = 0; i < (exclusive ? n - 1 : n); i++) {
            Object[] x = fold.block(in, i);
            if (prefix != null) {
              fold.combine(prefix, x);
            }
            prefix = x;
            results.add(fold.items(prefix, 0, count), javaCall);
          }
        } catch (Throwable t) {
          failure = t;
          results.failed(t, javaCall);
        }
      }
      int items = exclusive && comm.rank() == 0 ? -1 : count;
      receiveResult(comm, root, results, failure, mine, recvbuf, recvoffset, items, type,
                    exclusive ? "MPI_Exscan" : "MPI_Scan", javaCall);
    } finally {
      give(in, mine, results != null ? results.area : null);
    }
  }

  /**
   * The combination at the root: the blocks of the processes decoded one by
   * one, each laid out in an Object[] of its own as count items of the
   * datatype lay out (item 0 at element origin, 0 for any datatype the
   * front lets through; the holes of the datatype null), and combined by
   * the operation's function.
   */
  private static final class Fold {
    private final UserFunction function;
    private final Datatype type;
    private final int count, objects, origin, span;
    /** The datatype's items lie one after the other, no holes: a block's objects in order are its layout. */
    private final boolean dense;
    private final String javaCall;

    Fold(Op op, int count, Datatype type, String javaCall) {
      this.function = op.function();
      this.type = type;
      this.count = count;
      this.objects = ObjectMessages.objectsOf(count, type);
      // Item 0 at element 0, unless its data reaches before its start: the offsets handed on are never negative.
      int first = CommArgs.spanStart(0, count, type);
      this.origin = Math.max(0, -first);
      this.span = origin + first + CommArgs.spanLength(count, type);
      this.dense = dense(type);
      this.javaCall = javaCall;
    }

    private static boolean dense(Datatype type) {
      int[] offsets = type.objectOffsets;
      for (int k = 0; k < offsets.length; k++) {
        if (offsets[k] != k) {
          return false;
        }
      }
      return type.extent == offsets.length;
    }

    /** x0 op x1 op ... of every block, laid out. */
    Object[] all(Gathered in) {
      Object[] acc = block(in, 0);
      for (int i = 1; i < in.lengths.length; i++) {
        Object[] x = block(in, i);
        combine(acc, x);
        acc = x;
      }
      return acc;
    }

    /** The block of rank i, laid out; it must hold the objects of count items. */
    Object[] block(Gathered in, int i) {
      String what = "the block of rank " + i;
      in.area.wrote(in.at[i] + (long) in.lengths[i]);
      Object[] got = ObjectCodec.get().decode(in.area.buffer, in.at[i], in.lengths[i], objects, javaCall, what);
      int held = ObjectCodec.objectsIn(in.area.buffer, in.at[i]);
      if (held != objects) {
        throw new ObjectMessageException(javaCall + ": rank " + i + " gave " + CommArgs.counted(held, "object",
            "objects") + ", where the root combines " + objects + " (" + CommArgs.counted(count, "item", "items")
            + " of " + type + "): every process gives the same items; nothing was combined", null);
      }
      if (dense) {
        return got;
      }
      Object[] laid = new Object[span];
      ObjectMessages.store(got, got.length, laid, origin, type, javaCall, what);
      return laid;
    }

    /**
     * x becomes acc op x, item by item: the function combines invec (the
     * lower ranks) into inoutvec.
     */
    void combine(Object[] acc, Object[] x) {
      if (count > 0) {
        function.call(acc, origin, x, origin, count, type);
      }
    }

    /** The objects of n items from item first of a laid-out block, in the order they travel. */
    Object[] items(Object[] laid, int first, int n) {
      if (dense && first == 0 && n == count) {
        return laid;
      }
      return ObjectMessages.items(laid, (int) (origin + first * type.extent), n, type);
    }
  }

  /**
   * What the root scatters: each process's result, encoded one after
   * another into an area (or, after a failure, the root's exception's
   * text for each).
   */
  private static final class Results {
    final MessageArea area = MessageArea.take();
    final int[] lengths, at;
    int state = COMBINED;
    private int next, end;

    Results(int n) {
      lengths = new int[n];
      at = new int[n];
    }

    /** The next process's result: objects. */
    void add(Object[] objects, String javaCall) {
      at[next] = end;
      lengths[next] = ObjectCodec.get().encode(objects, objects.length, area, end, javaCall);
      end += lengths[next++];
    }

    /** The next process gets no result. */
    void none() {
      at[next] = end;
      lengths[next++] = 0;
    }

    /** Every process gets the text of the root's failure t instead. */
    void failed(Throwable t, String javaCall) {
      state = NOT_COMBINED;
      next = 0;
      end = 0;
      int length = encodeWhy(t, area, 0, javaCall);
      for (int i = 0; i < lengths.length; i++) {
        at[i] = 0;
        lengths[i] = 0;
      }
      // One copy of the text per process: the blocks a scatter sends may not overlap.
      for (int i = 0; i < lengths.length && length > 0; i++) {
        at[i] = i * length;
        lengths[i] = length;
        if (i > 0) {
          ByteBuffer from = area.buffer.duplicate();
          from.limit(length).position(0);
          ByteBuffer to = area.buffer.duplicate();
          to.position(i * length);
          to.put(from);
        }
      }
      area.wrote((long) lengths.length * length);
    }
  }

  /**
   * Every process's part of a scattered result: the root scatters, with
   * the outcome, the length of each process's block (state and length, two
   * ints each), then the blocks, received into area. This process stores
   * its result (of items of type, none when items is -1) into recvbuf;
   * when the combination failed, the root throws failure and every other
   * process the root's text.
   */
  private static void receiveResult(Intracomm comm, int root, Results results, Throwable failure, MessageArea in,
                                    Object[] recvbuf, int recvoffset, int items, Datatype type, String call,
                                    String javaCall) {
    boolean atRoot = comm.rank() == root;
    int[] heads = null;
    if (atRoot) {
      heads = new int[2 * results.lengths.length];
      for (int i = 0; i < results.lengths.length; i++) {
        heads[2 * i] = results.state;
        heads[2 * i + 1] = results.lengths[i];
      }
    }
    int[] mine = new int[2];
    comm.scatter(heads, 0, 2, MPI.INT, mine, 0, 2, MPI.INT, root);
    comm.scatterv(atRoot ? results.area.buffer : null, 0, atRoot ? results.lengths : null, atRoot ? results.at : null,
                  BYTES, in.buffer, 0, mine[1], BYTES, root);
    if (mine[0] != COMBINED) {
      throw failure != null ? unchecked(failure) : notCombined(javaCall, root, in, mine[1]);
    }
    if (items >= 0) {
      Blocks blocks = new Blocks(comm, call, javaCall);
      blocks.unpack(in, 0, mine[1], recvbuf, recvoffset, items, type, root);
      blocks.end();
    }
  }

  /** Root: broadcasts the outcome and the length bytes of area (none when length is 0) that go with it. */
  private static void tell(Intracomm comm, int root, int state, MessageArea area, int length) {
    comm.bcast(new int[] {state, length}, 0, 2, MPI.INT, root);
    if (length > 0) {
      comm.bcast(area.buffer, 0, length, BYTES, root);
    }
  }

  /**
   * Root: broadcasts that the combination failed with t, with its text.
   * Should the broadcast itself fail, its exception is added to t, which
   * the caller throws.
   */
  private static void tellFailure(Intracomm comm, int root, MessageArea area, Throwable t, String javaCall) {
    try {
      tell(comm, root, NOT_COMBINED, area, encodeWhy(t, area, 0, javaCall));
    } catch (RuntimeException | Error e) {
      t.addSuppressed(e);
    }
  }

  /**
   * Not root: receives the root's outcome and what goes with it into area;
   * returns its length, or throws when the combination failed.
   */
  private static int hear(Intracomm comm, int root, MessageArea area, String javaCall) {
    int[] head = new int[2];
    comm.bcast(head, 0, 2, MPI.INT, root);
    if (head[1] > 0) {
      comm.bcast(area.buffer, 0, head[1], BYTES, root);
    }
    if (head[0] != COMBINED) {
      throw notCombined(javaCall, root, area, head[1]);
    }
    return head[1];
  }

  /**
   * Encodes the text of the root's failure t (one String, cut to
   * WHY_CHARS) into area at byte at; its length, or 0 when even that
   * cannot be sent (the others then say less).
   */
  private static int encodeWhy(Throwable t, MessageArea area, int at, String javaCall) {
    String why = String.valueOf(t);
    if (why.length() > WHY_CHARS) {
      why = why.substring(0, WHY_CHARS) + "...";
    }
    try {
      return ObjectCodec.get().encode(new Object[] {why}, 1, area, at, javaCall);
    } catch (ObjectMessageException e) {
      return 0;
    }
  }

  /** What a process that did not combine throws: the root's text (length bytes at byte 0 of area), if it came. */
  private static ObjectMessageException notCombined(String javaCall, int root, MessageArea area, int length) {
    String why = null;
    if (length > 0) {
      area.wrote(length);
      try {
        Object[] text = ObjectCodec.get().decode(area.buffer, 0, length, 1, javaCall, "the root's failure");
        why = text.length == 1 && text[0] instanceof String ? (String) text[0] : null;
      } catch (ObjectMessageException e) {
        why = null;  // said less below
      }
    }
    return new ObjectMessageException(javaCall + ": the reduction failed on rank " + root + ", which combines the "
        + "objects of every process: " + (why != null ? why : "its own exception says why") + "; nothing was "
        + "stored", null);
  }

  /**
   * t, caught as a Throwable from code that declares no checked exception,
   * to throw again: a RuntimeException as it is (an Error is thrown here);
   * a checked exception that got through all the same is wrapped.
   */
  private static RuntimeException unchecked(Throwable t) {
    if (t instanceof Error) {
      throw (Error) t;
    }
    if (t instanceof RuntimeException) {
      return (RuntimeException) t;
    }
    return new IllegalStateException("the operation threw " + t + ", a checked exception, which its function does "
        + "not declare", t);
  }

  /** Gives back the areas of a call that it took (null: not taken). */
  private static void give(Gathered in, MessageArea... areas) {
    if (in != null) {
      in.give();
    }
    for (MessageArea a : areas) {
      if (a != null) {
        a.give();
      }
    }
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

  /** The blocks of every process gathered at the root: the area holding them (null elsewhere), their places. */
  private static final class Gathered {
    MessageArea area;
    int[] lengths, at;

    void give() {
      if (area != null) {
        area.give();
      }
    }
  }

  /**
   * Gathers the objects of count items of type at offset of buf of every
   * process, serialized, at root (Gather's steps): the lengths go to every
   * process (allgather), so that all throw alike when one cannot serialize
   * its objects or the blocks would not fit the root's area; then the
   * bytes, one block per process in rank order, to the root.
   */
  private static Gathered gatherBlocks(Intracomm comm, Object[] buf, int offset, int count, Datatype type, int root,
                                       String javaCall) {
    boolean atRoot = comm.rank() == root;
    Gathered in = new Gathered();
    MessageArea out = MessageArea.take();
    try {
      in.area = atRoot ? MessageArea.take() : null;
      Encoded mine = encodeOne(buf, offset, count, type, out, javaCall);
      in.lengths = new int[comm.size()];
      comm.allgather(new int[] {mine.length}, 0, 1, MPI.INT, in.lengths, 0, 1, MPI.INT);
      in.at = offsets(in.lengths, mine, javaCall, "at the root");
      comm.gatherv(out.buffer, 0, mine.length, BYTES, atRoot ? in.area.buffer : null, 0, in.lengths, in.at, BYTES,
                   root);
      return in;
    } catch (RuntimeException | Error e) {
      in.give();
      throw e;
    } finally {
      out.give();
    }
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
