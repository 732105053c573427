package mpi;

import java.util.Arrays;
import testkit.Check;

/**
 * Native memory running out, at each allocation and array lend of a call in
 * turn (libmpibind's armed failure, P2PTestHelp.failAllocation): the call
 * throws OutOfMemoryError before it reaches MPI, nothing of it is left
 * behind (no record, no message, no element of an array written), and the
 * same call right after works. Where memory runs out after MPI has completed
 * requests (a receive that cannot store its data), the set calls still
 * finish every request MPI completed and give the Java requests their
 * records back before they throw: no request keeps a freed record.
 *
 * <p>Ranks 0 and 1 talk; every rank takes part in the reductions.
 * Argument: the communicator, "world" or "reversed".
 */
public class OutOfMemoryTest {
  static Intracomm comm;
  static int rank, size;

  public static void main(String[] args) {
    P2PTestHelp.start(args);
    comm = P2PTestHelp.comm(args[0]);
    rank = comm.Rank();
    size = comm.Size();
    // The first status of this thread takes a slab of native blocks: taken
    // now, so that no armed failure falls on it.
    comm.Sendrecv(new int[1], 0, 1, MPI.INT, rank, 0, new int[1], 0, 1, MPI.INT, rank, 0);
    sends();
    reductions();
    posts();
    setsBeforeMpi();
    setsAfterMpi();
    Check.eq(0, P2PTestHelp.recordsAlive(), "records alive at the end");
    MPI.Finalize();
    Check.done("OutOfMemoryTest " + args[0]);
  }

  /**
   * Runs call with the failure armed after the given allocations and lends;
   * it must throw OutOfMemoryError. The scratch memory kept from earlier
   * calls is given back first, so that the call allocates what it lends.
   */
  static void runsOut(int after, Runnable call, String what) {
    P2PTestHelp.releaseScratch();
    P2PTestHelp.failAllocation(after);
    try {
      Check.throwsExactly(OutOfMemoryError.class, null, call, what + " (failure after " + after + ")");
    } finally {
      P2PTestHelp.failAllocation(-1);
    }
  }

  /**
   * A Send and a Recv of a large long[], lent in place (the array held in a
   * critical region while MPI runs: its lend), and copied (where the thread
   * level or the size has the span copied: the scratch slot, then the copy of
   * the array, for a span larger than a slot keeps, so each call allocates).
   */
  static void sends() {
    int n = 4 << 20;
    long[] big = new long[n];
    for (int i = 0; i < n; i++) big[i] = 3L * i + 7;
    long inPlaceFrom = P2PTestHelp.inPlaceBytes();
    for (boolean copied : new boolean[] {false, true}) {
      P2PTestHelp.setInPlaceBytes(copied ? Long.MAX_VALUE : inPlaceFrom);
      String how = copied ? " (copied)" : " (lent in place)";
      for (int after = 0; after <= (copied ? 1 : 0); after++) {
        int tag = 10 + after + (copied ? 2 : 0);
        if (rank == 0) {
          runsOut(after, () -> comm.Send(big, 1, n - 2, MPI.LONG, 1, tag), "Send of a large long[]" + how);
          big[1] = -after;
          comm.Send(big, 1, n - 2, MPI.LONG, 1, tag);
          big[1] = 10;
        } else if (rank == 1) {
          long[] in = new long[n];
          Arrays.fill(in, -5);
          if (after == 0) {
            // The receive side's lend or slot runs out too, before the message is taken: the next Recv gets it.
            runsOut(0, () -> comm.Recv(in, 0, n - 2, MPI.LONG, 0, tag), "Recv into a large long[]" + how);
            Check.eq(-5, in[0], "a Recv that ran out writes nothing");
          }
          Status s = comm.Recv(in, 0, n - 2, MPI.LONG, 0, tag);
          Check.eq(n - 2, s.Get_count(MPI.LONG), "the Send after the one that ran out: count" + how);
          Check.eq(-after, in[0], "the Send after the one that ran out: first item" + how);
          Check.eq(3L * (n - 2) + 7, in[n - 3], "the Send after the one that ran out: last item" + how);
          Check.eq(-5, in[n - 2], "after the items");
          Check.isTrue(comm.Iprobe(0, tag) == null, "the Send that ran out sent nothing" + how);
        }
      }
    }
    P2PTestHelp.setInPlaceBytes(inPlaceFrom);
  }

  /**
   * Allreduce of large int[] on every rank, lent in place (the receive
   * side's lend, then the send side's) and copied (the receive side's slot,
   * the send side's slot, the send side's copy, and the store of the result
   * after MPI): nothing is written into the receive array, and the next
   * Allreduce is right.
   */
  static void reductions() {
    int n = 3 << 20;
    int[] mine = new int[n], sum = new int[n];
    for (int i = 0; i < n; i++) mine[i] = rank + i;
    long inPlaceFrom = P2PTestHelp.inPlaceBytes();
    for (boolean copied : new boolean[] {false, true}) {
      P2PTestHelp.setInPlaceBytes(copied ? Long.MAX_VALUE : inPlaceFrom);
      String how = copied ? " (copied)" : " (lent in place)";
      for (int after = 0; after <= (copied ? 3 : 1); after++) {
        Arrays.fill(sum, -7);
        runsOut(after, () -> comm.Allreduce(mine, 0, sum, 0, n, MPI.INT, MPI.SUM), "Allreduce of large arrays" + how);
        Check.eq(-7, sum[0], "an Allreduce that ran out stores nothing, first" + how);
        Check.eq(-7, sum[n - 1], "an Allreduce that ran out stores nothing, last" + how);
        comm.Allreduce(mine, 0, sum, 0, n, MPI.INT, MPI.SUM);
        int ranks = size * (size - 1) / 2;
        Check.eq(ranks, sum[0], "the Allreduce after one that ran out, first" + how);
        Check.eq(ranks + size * (n - 1), sum[n - 1], "the Allreduce after one that ran out, last" + how);
      }
    }
    P2PTestHelp.setInPlaceBytes(inPlaceFrom);
  }

  /**
   * Isend and Irecv of 32 KiB (more than a record holds inside, less than
   * the records keep of given-back memory): the record, the span's memory,
   * the copy of a send; no record is left.
   */
  static void posts() {
    int n = 32 << 10;
    byte[] out = new byte[n];
    for (int after = 0; after <= 2; after++) {
      int tag = 20 + after;
      int alive = P2PTestHelp.recordsAlive();
      if (rank == 0) {
        runsOut(after, () -> comm.Isend(out, 0, n, MPI.BYTE, 1, tag), "Isend of 32 KiB");
        Check.eq(alive, P2PTestHelp.recordsAlive(), "an Isend that ran out leaves no record");
        out[n - 1] = (byte) (40 + after);
        comm.Isend(out, 0, n, MPI.BYTE, 1, tag).Wait();
      } else if (rank == 1) {
        byte[] in = new byte[n];
        if (after <= 1) {
          runsOut(after, () -> comm.Irecv(in, 0, n, MPI.BYTE, 0, tag), "Irecv of 32 KiB");
          Check.eq(alive, P2PTestHelp.recordsAlive(), "an Irecv that ran out leaves no record");
        }
        Status s = comm.Irecv(in, 0, n, MPI.BYTE, 0, tag).Wait();
        Check.eq(n, s.Get_count(MPI.BYTE), "the Isend after one that ran out: count");
        Check.eq(40 + after, in[n - 1], "the Isend after one that ran out: data");
      }
    }
  }

  /** The set calls, each as its own row. */
  interface SetCall {
    Object complete(Request[] requests);
  }

  static final String[] SET_NAMES = {"Waitall", "Testall", "Waitsome", "Testsome", "Waitany", "Testany"};
  static final SetCall[] SET_CALLS = {
    Request::Waitall, Request::Testall, Request::Waitsome, Request::Testsome, Request::Waitany, Request::Testany
  };

  /**
   * A set larger than the natives keep on their stack: its arrays are
   * allocated first, and when that fails nothing is completed; the requests
   * keep their records, and Waitall then completes them all.
   */
  static void setsBeforeMpi() {
    int k = 20;
    for (int c = 0; c < SET_CALLS.length; c++) {
      int tag = 100 * (c + 1);
      if (rank == 1) {
        for (int i = 0; i < k; i++) comm.Send(new int[] {tag + i}, 0, 1, MPI.INT, 0, tag + i);
      } else if (rank == 0) {
        int[][] in = new int[k][1];
        Request[] requests = new Request[k];
        for (int i = 0; i < k; i++) requests[i] = comm.Irecv(in[i], 0, 1, MPI.INT, 1, tag + i);
        int alive = P2PTestHelp.recordsAlive();
        SetCall call = SET_CALLS[c];
        runsOut(0, () -> call.complete(requests), SET_NAMES[c] + " of " + k + " requests");
        for (int i = 0; i < k; i++) {
          Check.isTrue(!requests[i].Is_null(), SET_NAMES[c] + " that ran out completed nothing: request " + i);
        }
        Check.eq(alive, P2PTestHelp.recordsAlive(), SET_NAMES[c] + " that ran out: records kept");
        Request.Waitall(requests);
        for (int i = 0; i < k; i++) Check.eq(tag + i, in[i][0], SET_NAMES[c] + " that ran out, then Waitall: data");
      }
    }
  }

  /**
   * Eight receives that have all arrived (their messages were probed before
   * they were posted); the set call completes them, and the store of the
   * first one's data runs out. The call throws OutOfMemoryError; every
   * request MPI completed is the null request, no record of them is left,
   * the other receives' data is in their arrays, and collecting, freeing and
   * waiting on the requests afterwards is harmless.
   */
  static void setsAfterMpi() {
    int k = 8, n = 16;
    for (int c = 0; c < SET_CALLS.length; c++) {
      int tag = 1000 + 100 * c;
      if (rank == 1) {
        for (int i = 0; i < k; i++) {
          int[] data = new int[n];
          Arrays.fill(data, tag + i);
          comm.Send(data, 0, n, MPI.INT, 0, tag + i);
        }
      }
      comm.Barrier();
      if (rank != 0) {
        continue;
      }
      for (int i = 0; i < k; i++) comm.Probe(1, tag + i);
      int base = P2PTestHelp.recordsAlive();
      int[][] in = new int[k][n];
      Request[] requests = new Request[k];
      for (int i = 0; i < k; i++) {
        Arrays.fill(in[i], -1);
        requests[i] = comm.Irecv(in[i], 0, n, MPI.INT, 1, tag + i);
      }
      SetCall call = SET_CALLS[c];
      String name = SET_NAMES[c];
      runsOut(0, () -> call.complete(requests), name + " whose first store runs out");
      int completed = 0;
      for (Request r : requests) completed += r.Is_null() ? 1 : 0;
      Check.isTrue(completed >= 1, name + " that ran out after MPI: the request it completed is null");
      Check.eq(base + k - completed, P2PTestHelp.recordsAlive(),
               name + " that ran out after MPI: exactly the records of the pending requests are alive");
      Request.Waitall(requests);
      int untouched = 0;
      for (int i = 0; i < k; i++) {
        if (in[i][0] == -1) {
          untouched++;
          Check.eq(-1, in[i][n - 1], name + ": the receive that could not store wrote nothing");
        } else {
          Check.eq(tag + i, in[i][0], name + ": data of receive " + i + ", first");
          Check.eq(tag + i, in[i][n - 1], name + ": data of receive " + i + ", last");
        }
      }
      Check.eq(1, untouched, name + ": only the receive whose store ran out lost its data");
      P2PTestHelp.collect();
      for (Request r : requests) {
        r.Free();
        Check.eq(MPI.ANY_SOURCE, r.Wait().source, name + ": a completed request waits as the null request");
      }
      Check.eq(base, P2PTestHelp.recordsAlive(), name + ": no record left");
    }
  }
}
