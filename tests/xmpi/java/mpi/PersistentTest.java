package mpi;

import java.nio.ByteBuffer;
import java.util.Arrays;
import mpi.P2PTestHelp.Kind;
import testkit.Check;

/**
 * Persistent requests around a ring (each rank sends to the next, receives
 * from the previous), on the world or on its processes in the opposite
 * order: every send mode into Recv_init, arrays and direct buffers, the
 * items sent taken afresh at each start and each receive stored at each
 * completion; the request inactive, not null, between operations; Startall
 * with every completion call; a derived datatype; PROC_NULL; cancel,
 * mistakes, dropped requests; 10^5 starts with the records and the free
 * list's entries unchanged; Request.Get_status.
 *
 * <p>Argument: the communicator, "world" or "reversed".
 */
public class PersistentTest {
  static Intracomm comm;
  static int rank, size, next, prev;

  public static void main(String[] args) {
    P2PTestHelp.start(args);
    comm = P2PTestHelp.comm(args[0]);
    rank = comm.Rank();
    size = comm.Size();
    next = (rank + 1) % size;
    prev = (rank + size - 1) % size;
    int before = P2PTestHelp.recordsAlive();

    for (Kind k : P2PTestHelp.mainKinds()) {
      for (int mode = Comm.STANDARD; mode <= Comm.READY; mode++) {
        rounds(k, P2PTestHelp.partner(k), mode);
      }
    }
    for (Kind k : P2PTestHelp.otherArrays()) {
      rounds(k, k, Comm.STANDARD);
    }
    startall();
    inactive();
    derived();
    procNull();
    cancel();
    mistakes();
    getStatus();
    truncation();
    dropped();
    manyStarts();
    Check.eq(before, P2PTestHelp.recordsAlive(), "records alive at the end");
    MPI.Finalize();
    Check.done("PersistentTest " + args[0]);
  }

  static final String[] MODES = {"Send_init", "Ssend_init", "Bsend_init", "Rsend_init"};

  static Prequest sendInit(int mode, Object buf, int offset, int count, Datatype type, int dest, int tag) {
    switch (mode) {
      case Comm.SYNCHRONOUS: return comm.Ssend_init(buf, offset, count, type, dest, tag);
      case Comm.BUFFERED: return comm.Bsend_init(buf, offset, count, type, dest, tag);
      case Comm.READY: return comm.Rsend_init(buf, offset, count, type, dest, tag);
      default: return comm.Send_init(buf, offset, count, type, dest, tag);
    }
  }

  /** Writes into b the items that value(r, t, j) gives at offset, over whatever it held. */
  static void fill(Kind k, Object b, int offset, int count, int r, int t) {
    for (int j = 0; j < count; j++) k.set(b, offset + j, P2PTest.value(r, t, j));
  }

  /**
   * Three operations of one pair of persistent requests in a mode: the send
   * buffer is rewritten between starts (an array is copied in at each
   * start), the receive buffer is marked again (each completion stores the
   * new data), and the collector runs between start and completion.
   */
  static void rounds(Kind sk, Kind rk, int mode) {
    String what = MODES[mode] + " " + sk + " to Recv_init " + rk;
    int tag = 10 * (mode + 1);
    byte[] attached = null;
    if (mode == Comm.BUFFERED) {
      attached = new byte[4096 + MPI.BSEND_OVERHEAD];
      MPI.Buffer_attach(attached);
    }
    Object send = sk.marked(8);
    Object recv = rk.marked(10);
    Prequest r = comm.Recv_init(recv, 4, 6, rk.type, prev, tag);
    Prequest s = sendInit(mode, send, 1, 4, sk.type, next, tag);
    Check.isTrue(!r.Is_null() && !s.Is_null(), what + ": new requests are not null");
    for (int round = 0; round < 3; round++) {
      String w = what + ", operation " + round;
      fill(sk, send, 1, 4, rank, tag + round);
      Object fresh = rk.marked(10);
      copyInto(rk, fresh, recv, 10);
      r.Start();
      comm.Barrier();  // every receive is started (a ready send needs it)
      s.Start();
      if (!(send instanceof ByteBuffer)) {
        fill(sk, send, 1, 4, rank, 77);  // the operation holds the items copied at its start
      }
      P2PTestHelp.collect();
      Status rs = r.Wait();
      Status ss = s.Wait();
      Check.isTrue(!r.Is_null() && !s.Is_null(), w + ": inactive, not null, after Wait");
      Check.eq(0, ss.Get_error(), w + ": send status error");
      P2PTest.received(rs, prev, tag, 4, rk.type, w);
      P2PTest.holds(rk, recv, 10, 4, 4, prev, tag + round, w);
    }
    r.Free();
    s.Free();
    Check.isTrue(r.Is_null() && s.Is_null(), what + ": null after Free");
    if (attached != null) {
      Check.isTrue(MPI.Buffer_detach() == attached, what + ": detach gives the array back");
    }
  }

  /** Copies the n elements of from into to. */
  static void copyInto(Kind k, Object from, Object to, int n) {
    for (int i = 0; i < n; i++) k.set(to, i, k.get(from, i));
  }

  /**
   * Two receives and two sends started at once with Startall, completed by
   * each completion call in turn; the sends' arrays are rewritten between
   * rounds.
   */
  static void startall() {
    int[] a = new int[3], b = new int[3], ga = new int[4], gb = new int[4];
    Prequest[] all = {
      comm.Recv_init(ga, 1, 3, MPI.INT, prev, 51), comm.Recv_init(gb, 0, 3, MPI.INT, prev, 52),
      comm.Send_init(a, 0, 3, MPI.INT, next, 51), comm.Send_init(b, 0, 3, MPI.INT, next, 52)
    };
    String[] calls = {"Waitall", "Testall", "Waitany", "Testany", "Waitsome", "Testsome", "Wait", "Test"};
    for (int round = 0; round < calls.length; round++) {
      String what = "Startall, completed by " + calls[round];
      for (int j = 0; j < 3; j++) {
        a[j] = 100 * rank + 10 * round + j;
        b[j] = -a[j];
      }
      Prequest.Startall(all);
      P2PTestHelp.collect();
      completeAll(all, calls[round]);
      for (Prequest p : all) Check.isTrue(!p.Is_null(), what + ": inactive, not null");
      int[] wantA = {0, 100 * prev + 10 * round, 100 * prev + 10 * round + 1, 100 * prev + 10 * round + 2};
      int[] wantB = {-wantA[1], -wantA[2], -wantA[3], 0};
      Check.eq(wantA, ga, what + ": first receive");
      Check.eq(wantB, gb, what + ": second receive");
    }
    for (Prequest p : all) p.Free();
  }

  /** Completes every request of the set with the named call. */
  static void completeAll(Request[] rs, String call) {
    int done = 0;
    switch (call) {
      case "Waitall":
        Request.Waitall(rs);
        return;
      case "Testall":
        while (Request.Testall(rs) == null) Thread.yield();
        return;
      case "Waitany":
        for (int i = 0; i < rs.length; i++) {
          Status s = Request.Waitany(rs);
          Check.isTrue(s.index >= 0 && s.index < rs.length, "Waitany: an index");
        }
        Check.eq(MPI.UNDEFINED, Request.Waitany(rs).index, "Waitany over inactive requests: UNDEFINED");
        return;
      case "Testany":
        while (done < rs.length) {
          Status s = Request.Testany(rs);
          if (s != null && s.index != MPI.UNDEFINED) done++;
          else Thread.yield();
        }
        Check.eq(MPI.UNDEFINED, Request.Testany(rs).index, "Testany over inactive requests: UNDEFINED");
        return;
      case "Waitsome":
        while (done < rs.length) done += Request.Waitsome(rs).length;
        Check.eq(0, Request.Waitsome(rs).length, "Waitsome over inactive requests: none");
        return;
      case "Testsome":
        while (done < rs.length) done += Request.Testsome(rs).length;
        return;
      case "Wait":
        for (Request r : rs) r.Wait();
        return;
      default:
        for (Request r : rs) {
          while (r.Test() == null) Thread.yield();
        }
    }
  }

  /** Waiting on an inactive request returns MPI's empty status at once, whatever the call. */
  static void inactive() {
    Prequest r = comm.Recv_init(new int[2], 0, 2, MPI.INT, prev, 60);
    Prequest s = comm.Send_init(new int[2], 0, 2, MPI.INT, next, 60);
    for (int round = 0; round < 2; round++) {  // never started, then started once
      Status w = r.Wait();
      Check.eq(MPI.ANY_SOURCE, w.source, "Wait on an inactive request: source");
      Check.eq(MPI.ANY_TAG, w.tag, "Wait on an inactive request: tag");
      Check.eq(0, w.Get_count(MPI.INT), "Wait on an inactive request: count");
      Check.isTrue(r.Test() != null, "Test on an inactive request: done");
      Check.isTrue(r.Get_status() != null, "Get_status on an inactive request: done");
      Check.eq(2, Request.Waitall(new Request[] {r, s}).length, "Waitall over inactive requests");
      Check.isTrue(!r.Is_null(), "an inactive request is not null");
      Request.Waitall(startBoth(r, s));
    }
    r.Free();
    s.Free();
  }

  static Request[] startBoth(Prequest r, Prequest s) {
    r.Start();
    s.Start();
    return new Request[] {r, s};
  }

  /**
   * A receive of a vector: the elements between its items get what the
   * program wrote there while the request was active, at every completion.
   */
  static void derived() {
    Datatype spaced = Datatype.Vector(3, 1, 3, MPI.INT);  // elements 0, 3, 6
    int[] holes = new int[8];
    Arrays.fill(holes, -4);
    Prequest r = comm.Recv_init(holes, 1, 1, spaced, prev, 70);
    int[] items = new int[3];
    Prequest s = comm.Send_init(items, 0, 3, MPI.INT, next, 70);
    for (int round = 0; round < 3; round++) {
      for (int j = 0; j < 3; j++) items[j] = 10 * rank + round + j;
      r.Start();
      holes[2] = round;
      holes[6] = 60 + round;
      s.Start();
      Status st = r.Wait();
      s.Wait();
      int p = 10 * prev + round;
      Check.eq(new int[] {-4, p, round, -4, p + 1, -4, 60 + round, p + 2}, holes,
               "persistent vector receive " + round + ": holes as the program left them");
      Check.eq(1, st.Get_count(spaced), "persistent vector receive: one item");
    }
    r.Free();
    s.Free();
    spaced.Free();
  }

  /** To and from PROC_NULL: each operation completes at once, the buffer untouched. */
  static void procNull() {
    int[] buf = {5, 6, 7};
    Prequest r = comm.Recv_init(buf, 0, 3, MPI.INT, MPI.PROC_NULL, 1);
    Prequest s = comm.Ssend_init(buf, 0, 3, MPI.INT, MPI.PROC_NULL, 1);
    for (int round = 0; round < 2; round++) {
      Status[] st = Request.Waitall(startBoth(r, s));
      Check.eq(MPI.PROC_NULL, st[0].source, "PROC_NULL Recv_init: source");
      Check.eq(0, st[0].Get_count(MPI.INT), "PROC_NULL Recv_init: count");
      Check.eq(new int[] {5, 6, 7}, buf, "PROC_NULL Recv_init leaves the buffer");
    }
    r.Free();
    s.Free();
  }

  /** A cancelled operation stores nothing; the request starts again and receives. */
  static void cancel() {
    int[] got = {-1, -1};
    Prequest r = comm.Recv_init(got, 0, 2, MPI.INT, prev, 80);
    r.Start();
    r.Cancel();
    Status st = r.Wait();
    Check.isTrue(st.Test_cancelled(), "a cancelled persistent receive");
    Check.eq(new int[] {-1, -1}, got, "a cancelled persistent receive stores nothing");
    comm.Barrier();  // every rank has cancelled its receive before any sends the message it would have matched
    r.Start();
    comm.Send(new int[] {rank, 8}, 0, 2, MPI.INT, next, 80);
    r.Wait();
    Check.eq(new int[] {prev, 8}, got, "started again after a cancel, it receives");
    r.Free();
  }

  /** Starting an active or a freed request, and malformed sets, are refused before MPI runs. */
  static void mistakes() {
    int[] buf = new int[2];
    Prequest r = comm.Recv_init(buf, 0, 2, MPI.INT, prev, 90);
    Prequest q = comm.Recv_init(new int[2], 0, 2, MPI.INT, prev, 91);
    r.Start();
    Check.throwsExactly(IllegalStateException.class,
        "the persistent request is active: complete it before it is started again", r::Start, "Start while active");
    Check.throwsExactly(IllegalStateException.class, null, () -> Prequest.Startall(new Prequest[] {q, r}),
        "Startall with an active request");
    Check.isTrue(q.Test() != null, "a refused Startall started none of its requests (q is inactive)");
    Check.throwsExactly(NullPointerException.class, "requests[1]", () -> Prequest.Startall(new Prequest[] {q, null}),
        "Startall with a null element");
    Check.throwsExactly(IllegalArgumentException.class, "requests[1] appears twice in the array",
        () -> Prequest.Startall(new Prequest[] {q, q}), "Startall with a request twice");
    Check.throwsExactly(NullPointerException.class, "requests", () -> Prequest.Startall(null), "Startall(null)");
    Check.throwsExactly(IllegalArgumentException.class, null,
        () -> comm.Send_init(buf, 0, 2, MPI.INT, size, 1), "Send_init to a rank outside the group");
    Check.throwsExactly(ArrayIndexOutOfBoundsException.class, null,
        () -> comm.Recv_init(buf, 1, 2, MPI.INT, prev, 1), "Recv_init beyond the array");
    Check.throwsExactly(java.nio.ReadOnlyBufferException.class, null,
        () -> comm.Recv_init(ByteBuffer.allocateDirect(8).asReadOnlyBuffer(), 0, 2, MPI.INT, prev, 1),
        "Recv_init into a read-only buffer");
    comm.Send(new int[] {1, 2}, 0, 2, MPI.INT, next, 90);
    r.Wait();
    q.Free();
    r.Free();
    Check.throwsExactly(IllegalStateException.class, null, r::Start, "Start after Free");
    Check.throwsExactly(IllegalStateException.class, "requests[0] was freed",
        () -> Prequest.Startall(new Prequest[] {r}), "Startall of a freed request");
    r.Free();  // a second Free does nothing
  }

  /**
   * Get_status tells whether an operation has completed without completing
   * it: null before the message, then its status with the data already in
   * the array; the completion that follows gives the same status and stores
   * nothing again.
   */
  static void getStatus() {
    int[] got = new int[3];
    Request r = comm.Irecv(got, 1, 2, MPI.INT, prev, 100);
    Check.isTrue(r.Get_status() == null, "Get_status before the message: null");
    comm.Barrier();
    comm.Send(new int[] {rank, 5}, 0, 2, MPI.INT, next, 100);
    Status st;
    while ((st = r.Get_status()) == null) Thread.yield();
    Check.eq(prev, st.source, "Get_status: source");
    Check.eq(2, st.Get_count(MPI.INT), "Get_status: count");
    Check.eq(new int[] {0, prev, 5}, got, "Get_status: the data is in the array");
    Check.isTrue(!r.Is_null(), "Get_status does not complete the request");
    got[1] = 99;  // the program owns the array from now on
    Status w = r.Wait();
    Check.eq(prev, w.source, "Wait after Get_status: source");
    Check.eq(new int[] {0, 99, 5}, got, "Wait after Get_status stores nothing again");
    Check.isTrue(r.Is_null(), "Wait after Get_status completes the request");
    Status n = r.Get_status();
    Check.isTrue(n != null && n.source == MPI.ANY_SOURCE, "Get_status of the null request: the empty status");

    // A persistent request: each operation's data once, at Get_status.
    Prequest p = comm.Recv_init(got, 0, 1, MPI.INT, prev, 101);
    for (int round = 0; round < 2; round++) {
      p.Start();
      comm.Send(new int[] {round + 40}, 0, 1, MPI.INT, next, 101);
      while (p.Get_status() == null) Thread.yield();
      Check.eq(round + 40, got[0], "Get_status of a persistent request: the data");
      got[0] = -7;
      p.Wait();
      Check.eq(-7, got[0], "Wait after Get_status of a persistent request stores nothing again");
    }
    p.Free();
  }

  /**
   * Under MPI.ERRORS_RETURN a message longer than a persistent receive is
   * MPI's truncation error, thrown by the completion that finds it, with
   * the part MPI wrote stored and the status filled. Open MPI frees a
   * request whose operation failed: Start refuses it instead of ending the
   * job, Free releases it, and a new request receives the next message.
   */
  static void truncation() {
    Intracomm c = comm.Dup();
    c.Set_errhandler(MPI.ERRORS_RETURN);
    int[] got = {-1, -1, -1};
    Prequest r = c.Recv_init(got, 0, 2, MPI.INT, prev, 130);
    r.Start();
    c.Send(new int[] {rank, 1, 2}, 0, 3, MPI.INT, next, 130);
    Status st = new Status();
    MPIException e = (MPIException) Check.throwsExactly(MPIException.class, null, () -> r.Wait(st),
        "a persistent receive of a longer message");
    Check.eq(MPI.ERR_TRUNCATE, e.getErrorClass(), "persistent truncation: ERR_TRUNCATE");
    Check.eq(MPI.ERR_TRUNCATE, MPI.Error_class(st.Get_error()), "persistent truncation: the status's error");
    Check.eq(new int[] {prev, 1, -1}, got, "persistent truncation: the part MPI wrote");
    Check.throwsExactly(IllegalStateException.class, "the persistent request's last operation failed and MPI freed "
        + "the request: Free it and make a new one", r::Start, "Start after a failed operation");
    r.Free();
    Check.isTrue(r.Is_null(), "persistent truncation: Free ends the request");
    Prequest again = c.Recv_init(got, 0, 2, MPI.INT, prev, 130);
    again.Start();
    c.Send(new int[] {rank + 10, 5}, 0, 2, MPI.INT, next, 130);
    again.Wait();
    Check.eq(new int[] {prev + 10, 5, -1}, got, "after a truncation a new request receives the next message");
    again.Free();
    c.Free();
  }

  /** Persistent requests dropped inactive or active give their records back; an active receive takes no message. */
  static void dropped() {
    int before = P2PTestHelp.recordsAlive();
    for (int i = 0; i < 20; i++) {
      comm.Send_init(new int[4], 0, 4, MPI.INT, next, 110);  // never started, dropped
    }
    comm.Recv_init(new int[2], 0, 2, MPI.INT, prev, 111).Start();  // active, dropped
    Check.isTrue(P2PTestHelp.recordsAlive() >= before + 21, "records of the dropped requests alive");
    settle(before);
    comm.Barrier();
    comm.Send(new int[] {rank, 3}, 0, 2, MPI.INT, next, 111);
    int[] got = new int[2];
    comm.Recv(got, 0, 2, MPI.INT, prev, 111);
    Check.eq(new int[] {prev, 3}, got, "a dropped active receive took no message");
    settle(before);
    Check.eq(before, P2PTestHelp.recordsAlive(), "dropped persistent requests give their records back");
  }

  static void settle(int before) {
    for (int k = 0; k < 20 && P2PTestHelp.recordsAlive() > before; k++) {
      P2PTestHelp.collect();
      MPI.COMM_WORLD.Rank();  // drains the free list
    }
  }

  /**
   * 10^5 operations of one pair of persistent requests (an array sent, a
   * direct buffer received): the data of every operation arrives, and no
   * record nor free-list entry is added along the way. (The memory of the
   * process over the same loop is measured in the point-to-point
   * benchmark.)
   */
  static void manyStarts() {
    int[] send = new int[2];
    ByteBuffer got = (ByteBuffer) P2PTestHelp.direct(MPI.INT).make(2);
    Prequest r = comm.Recv_init(got, 0, 2, MPI.INT, prev, 120);
    Prequest s = comm.Send_init(send, 0, 2, MPI.INT, next, 120);
    Status status = new Status();
    int records = P2PTestHelp.recordsAlive();
    int tracked = FreeList.trackedCount();
    int bad = 0;
    for (int i = 0; i < 100_000; i++) {
      send[0] = i;
      send[1] = rank;
      r.Start();
      s.Start();
      r.Wait(status);
      s.Wait(status);
      if (got.getInt(0) != i || got.getInt(4) != prev) bad++;
      if (i == 1000) {
        tracked = FreeList.trackedCount();  // the statuses' slabs of the first calls are in place by now
      }
    }
    Check.eq(0, bad, "10^5 persistent operations: every one's data");
    Check.eq(records, P2PTestHelp.recordsAlive(), "10^5 persistent operations: no record added");
    Check.eq(tracked, FreeList.trackedCount(), "10^5 persistent operations: no free-list entry added");
    r.Free();
    s.Free();
  }
}
