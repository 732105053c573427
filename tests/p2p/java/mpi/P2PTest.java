package mpi;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.Arrays;
import mpi.P2PTestHelp.Kind;
import testkit.Check;

/**
 * Point-to-point calls on a communicator (the world, or its processes in the
 * opposite order), around a ring: each rank sends to the next and receives
 * from the previous. Sends and receives use different offsets and counts, so
 * a swapped argument shows; the elements around the received ones must keep
 * their values.
 *
 * <p>Argument: the communicator, "world" or "reversed".
 */
public class P2PTest {
  static Intracomm comm;
  static int rank, size, next, prev;

  public static void main(String[] args) {
    P2PTestHelp.start(args);
    comm = P2PTestHelp.comm(args[0]);
    rank = comm.Rank();
    size = comm.Size();
    next = (rank + 1) % size;
    prev = (rank + size - 1) % size;

    for (Kind k : P2PTestHelp.mainKinds()) {
      for (int mode = Comm.STANDARD; mode <= Comm.READY; mode++) {
        blocking(k, k, mode);
        blocking(k, P2PTestHelp.partner(k), mode);
      }
      nonBlocking(k, P2PTestHelp.partner(k));
      sendrecv(k, P2PTestHelp.partner(k));
    }
    for (Kind k : P2PTestHelp.otherArrays()) {
      blocking(k, k, Comm.STANDARD);
      nonBlocking(k, k);
    }
    wildcards();
    procNull();
    counts();
    derived();
    completions();
    nullRequests();
    cancelAndFree();
    droppedRequests();
    largeMessages();
    probes();
    basics();
    intercommunicator();
    buffered();
    truncation();
    truncatedTest();
    statusReuse();
    Check.eq(0, P2PTestHelp.recordsAlive(), "records alive at the end");
    MPI.Finalize();
    Check.done("P2PTest " + args[0]);
  }

  static final String[] MODES = {"Send", "Ssend", "Bsend", "Rsend"};

  /** The value of element j of what rank r sends with tag t. */
  static long value(int r, int t, int j) {
    return 1000L * r + 100L * (t % 10) + j;
  }

  /** count elements value(r, t, 0..) at offset of a marked buffer of n elements. */
  static Object message(Kind k, int n, int offset, int count, int r, int t) {
    Object b = k.marked(n);
    for (int j = 0; j < count; j++) {
      k.set(b, offset + j, value(r, t, j));
    }
    return b;
  }

  /** v as an element of kind k holds it (a byte keeps its low 8 bits, a boolean its lowest). */
  static long norm(Kind k, long v) {
    Object one = k.make(1);
    k.set(one, 0, v);
    return k.get(one, 0);
  }

  /** The buffer holds count items from rank r with tag t at offset, and its marks elsewhere. */
  static void holds(Kind k, Object b, int n, int offset, int count, int r, int t, String what) {
    Object marks = k.marked(n);
    for (int i = 0; i < n; i++) {
      long want = i >= offset && i < offset + count ? norm(k, value(r, t, i - offset)) : k.get(marks, i);
      if (k.get(b, i) != want) {
        Check.fail(what + ": element " + i + " is " + k.get(b, i) + ", expected " + want);
      }
    }
    Check.isTrue(true, what);
  }

  /** A received status: from, tag, bytes, and items of the datatype. */
  static void received(Status s, int from, int tag, int items, Datatype type, String what) {
    Check.eq(from, s.source, what + ": source");
    Check.eq(tag, s.tag, what + ": tag");
    Check.eq(items, s.Get_count(type), what + ": Get_count");
    Check.eq(items, s.Get_elements(type), what + ": Get_elements");
    Check.eq(0, s.Get_error(), what + ": error");
    Check.isTrue(!s.Test_cancelled(), what + ": not cancelled");
  }

  /** One blocking send around the ring in the given mode: 5 items from offset 3 into 9 from offset 2. */
  static void blocking(Kind sk, Kind rk, int mode) {
    String what = MODES[mode] + " " + sk + " to Recv " + rk;
    int tag = 10 + mode;
    Object send = message(sk, 11, 3, 5, rank, tag);
    Object recv = rk.marked(12);
    byte[] attached = null;
    if (mode == Comm.BUFFERED) {
      attached = new byte[4096 + MPI.BSEND_OVERHEAD];
      MPI.Buffer_attach(attached);
    }
    Status s;
    if (mode == Comm.READY) {
      // A ready send needs its receive posted: post, then meet, then send.
      Request r = comm.Irecv(recv, 2, 9, rk.type, prev, tag);
      comm.Barrier();
      comm.Rsend(send, 3, 5, sk.type, next, tag);
      s = r.Wait();
    } else if (rank % 2 == 0) {
      sendInMode(mode, send, sk, tag);
      s = comm.Recv(recv, 2, 9, rk.type, prev, tag);
    } else {
      s = comm.Recv(recv, 2, 9, rk.type, prev, tag);
      sendInMode(mode, send, sk, tag);
    }
    if (attached != null) {
      Check.isTrue(MPI.Buffer_detach() == attached, what + ": detach gives the array back");
    }
    received(s, prev, tag, 5, rk.type, what);
    holds(rk, recv, 12, 2, 5, prev, tag, what);
    holds(sk, send, 11, 3, 5, rank, tag, what + " (send buffer unchanged)");
  }

  static void sendInMode(int mode, Object send, Kind k, int tag) {
    switch (mode) {
      case Comm.SYNCHRONOUS: comm.Ssend(send, 3, 5, k.type, next, tag); break;
      case Comm.BUFFERED: comm.Bsend(send, 3, 5, k.type, next, tag); break;
      default: comm.Send(send, 3, 5, k.type, next, tag); break;
    }
  }

  /**
   * Every non-blocking send mode, received by Irecv into the other kind of
   * buffer; the send buffer is overwritten right after posting (an array's
   * items were copied), the garbage collector runs between post and
   * completion.
   */
  static void nonBlocking(Kind sk, Kind rk) {
    byte[] attached = new byte[4096 + MPI.BSEND_OVERHEAD];
    MPI.Buffer_attach(attached);
    for (int mode = Comm.STANDARD; mode <= Comm.READY; mode++) {
      String what = "I" + MODES[mode].toLowerCase() + " " + sk + " to Irecv " + rk;
      int tag = 20 + mode;
      Object recv = rk.marked(10);
      Request r = comm.Irecv(recv, 4, 6, rk.type, prev, tag);
      comm.Barrier();  // every receive is posted (Irsend needs it)
      Object send = message(sk, 8, 1, 4, rank, tag);
      Request s;
      switch (mode) {
        case Comm.SYNCHRONOUS: s = comm.Issend(send, 1, 4, sk.type, next, tag); break;
        case Comm.BUFFERED: s = comm.Ibsend(send, 1, 4, sk.type, next, tag); break;
        case Comm.READY: s = comm.Irsend(send, 1, 4, sk.type, next, tag); break;
        default: s = comm.Isend(send, 1, 4, sk.type, next, tag); break;
      }
      boolean array = !(send instanceof ByteBuffer);
      if (array) {
        for (int j = 0; j < 8; j++) sk.set(send, j, 77);  // the request holds its own copy
      }
      P2PTestHelp.collect();
      Status rs = r.Wait();
      Status ss = s.Wait();
      Check.isTrue(r.Is_null() && s.Is_null(), what + ": requests null after Wait");
      Check.eq(0, ss.Get_error(), what + ": send status error");
      received(rs, prev, tag, 4, rk.type, what);
      holds(rk, recv, 10, 4, 4, prev, tag, what);
    }
    MPI.Buffer_detach();
  }

  /** Sendrecv around the ring both ways at once, and Sendrecv_replace. */
  static void sendrecv(Kind sk, Kind rk) {
    String what = "Sendrecv " + sk + " / " + rk;
    Object send = message(sk, 9, 2, 6, rank, 31);
    Object recv = rk.marked(10);
    Status s = comm.Sendrecv(send, 2, 6, sk.type, next, 31, recv, 3, 7, rk.type, prev, 31);
    received(s, prev, 31, 6, rk.type, what);
    holds(rk, recv, 10, 3, 6, prev, 31, what);

    Object both = message(sk, 7, 1, 5, rank, 32);
    s = comm.Sendrecv_replace(both, 1, 5, sk.type, prev, 32, next, 32);
    received(s, next, 32, 5, sk.type, "Sendrecv_replace " + sk);
    holds(sk, both, 7, 1, 5, next, 32, "Sendrecv_replace " + sk);
  }

  /** ANY_SOURCE and ANY_TAG: the status tells the true source and tag. */
  static void wildcards() {
    int[] send = {0, rank, 7 * rank};
    comm.Send(send, 1, 2, MPI.INT, next, 40 + rank);
    int[] got = new int[4];
    Status s = comm.Recv(got, 1, 3, MPI.INT, MPI.ANY_SOURCE, MPI.ANY_TAG);
    Check.eq(prev, s.source, "ANY_SOURCE: source");
    Check.eq(40 + prev, s.tag, "ANY_TAG: tag");
    Check.eq(new int[] {0, prev, 7 * prev, 0}, got, "ANY_SOURCE data");
    comm.Barrier();
    // Each rank gets one message from every other; ANY_SOURCE takes them in any order.
    for (int to = 0; to < size; to++) {
      if (to != rank) comm.Send(new int[] {rank}, 0, 1, MPI.INT, to, 41);
    }
    boolean[] seen = new boolean[size];
    for (int i = 0; i < size - 1; i++) {
      int[] one = new int[1];
      Status t = comm.Recv(one, 0, 1, MPI.INT, MPI.ANY_SOURCE, 41);
      Check.eq(t.source, one[0], "ANY_SOURCE: the status names the sender");
      Check.isTrue(!seen[t.source] && t.source != rank, "each sender once");
      seen[t.source] = true;
    }
  }

  /** PROC_NULL: sends and receives return at once; a receive leaves the buffer and gives the empty status. */
  static void procNull() {
    int[] buf = {5, 6, 7};
    comm.Send(buf, 0, 3, MPI.INT, MPI.PROC_NULL, 1);
    comm.Ssend(buf, 0, 3, MPI.INT, MPI.PROC_NULL, 1);
    Status s = comm.Recv(buf, 1, 2, MPI.INT, MPI.PROC_NULL, MPI.ANY_TAG);
    Check.eq(MPI.PROC_NULL, s.source, "PROC_NULL receive: source");
    Check.eq(MPI.ANY_TAG, s.tag, "PROC_NULL receive: tag");
    Check.eq(0, s.Get_count(MPI.INT), "PROC_NULL receive: count");
    Check.eq(new int[] {5, 6, 7}, buf, "PROC_NULL receive leaves the buffer");
    Request r = comm.Irecv(buf, 0, 3, MPI.INT, MPI.PROC_NULL, 3);
    Request q = comm.Isend(buf, 0, 3, MPI.INT, MPI.PROC_NULL, 3);
    Status[] st = Request.Waitall(new Request[] {r, q});
    Check.eq(MPI.PROC_NULL, st[0].source, "PROC_NULL Irecv: source");
    Check.eq(0, st[0].Get_count(MPI.INT), "PROC_NULL Irecv: count");
    Check.eq(new int[] {5, 6, 7}, buf, "PROC_NULL Irecv leaves the buffer");
    ByteBuffer d = ByteBuffer.allocateDirect(8);
    s = comm.Sendrecv(buf, 0, 3, MPI.INT, MPI.PROC_NULL, 2, d, 0, 2, MPI.INT, MPI.PROC_NULL, 2);
    Check.eq(MPI.PROC_NULL, s.source, "PROC_NULL Sendrecv: source");
  }

  /** Get_count and Get_elements on received statuses; UNDEFINED for a partial item. */
  static void counts() {
    Datatype pair = Datatype.Contiguous(2, MPI.INT);
    int[] send = {1, 2, 3, 4, 5, 6, 7};
    comm.Send(send, 1, 5, MPI.INT, next, 50);
    int[] recv = new int[10];
    Status s = comm.Recv(recv, 2, 3, pair, prev, 50);
    Check.eq(20, s.elements, "partial item: bytes");
    Check.eq(MPI.UNDEFINED, s.Get_count(pair), "partial item: Get_count UNDEFINED");
    Check.eq(5, s.Get_elements(pair), "partial item: Get_elements");
    Check.eq(5, s.Get_count(MPI.INT), "partial item: Get_count of INT");
    Check.eq(new int[] {0, 0, 2, 3, 4, 5, 6, 0, 0, 0}, recv, "partial item: data, the rest untouched");
    // An empty message.
    comm.Send(send, 0, 0, MPI.INT, next, 51);
    s = comm.Recv(recv, 0, 4, MPI.INT, prev, 51);
    Check.eq(0, s.Get_count(MPI.INT), "empty message: count");
    Check.eq(0, s.elements, "empty message: bytes");
    pair.Free();
  }

  /** Contiguous and Vector datatypes, holes kept, a negative stride below the offset. */
  static void derived() {
    Datatype every2 = Datatype.Vector(3, 1, 2, MPI.DOUBLE);  // elements 0, 2, 4
    Datatype every3 = Datatype.Vector(3, 1, 3, MPI.DOUBLE);  // elements 0, 3, 6
    double[] send = new double[8];
    for (int i = 0; i < 8; i++) send[i] = rank * 10 + i;
    double[] recv = new double[12];
    Arrays.fill(recv, -1);
    if (rank % 2 == 0) {
      comm.Send(send, 1, 1, every2, next, 60);
      comm.Recv(recv, 2, 1, every3, prev, 60);
    } else {
      comm.Recv(recv, 2, 1, every3, prev, 60);
      comm.Send(send, 1, 1, every2, next, 60);
    }
    double p = prev * 10;
    Check.eq(new double[] {-1, -1, p + 1, -1, -1, p + 3, -1, -1, p + 5, -1, -1, -1}, recv,
             "vector to vector: items in place, holes kept");

    // Two items of a contiguous pair, non-blocking, into a direct buffer.
    Datatype pair = Datatype.Contiguous(2, MPI.LONG);
    long[] ls = {9, 8, 7, 6, 5, 4};
    Request q = comm.Isend(ls, 1, 2, pair, next, 61);
    ByteBuffer d = ByteBuffer.allocateDirect(8 * 6).order(ByteOrder.nativeOrder());
    Status s = comm.Irecv(d, 1, 2, pair, prev, 61).Wait();
    q.Wait();
    Check.eq(2, s.Get_count(pair), "pairs: Get_count");
    Check.eq(4, s.Get_elements(pair), "pairs: Get_elements");
    Check.eq(8L, d.getLong(8), "pairs into a direct buffer: first");
    Check.eq(5L, d.getLong(32), "pairs into a direct buffer: last");
    Check.eq(0L, d.getLong(40), "pairs into a direct buffer: after");

    // A negative stride reaches below the offset: elements 6, 4, 2 of the array.
    Datatype down = Datatype.Vector(3, 1, -2, MPI.INT);
    int[] src = {0, 1, 2, 3, 4, 5, 6, 7};
    int[] dst = new int[5];
    Arrays.fill(dst, -3);
    Request in = comm.Irecv(dst, 1, 3, MPI.INT, prev, 62);
    comm.Send(src, 6, 1, down, next, 62);
    in.Wait();
    Check.eq(new int[] {-3, 6, 4, 2, -3}, dst, "negative stride: elements 6, 4, 2");

    // A non-blocking receive of a vector: the holes get what the program
    // wrote there meanwhile, the items what arrived.
    int[] holes = new int[7];
    Arrays.fill(holes, -4);
    Datatype spaced = Datatype.Vector(3, 1, 3, MPI.INT);
    Request r = comm.Irecv(holes, 0, 1, spaced, prev, 63);
    holes[1] = 11;
    holes[5] = 55;
    P2PTestHelp.collect();
    comm.Barrier();
    comm.Send(new int[] {rank, rank + 1, rank + 2}, 0, 3, MPI.INT, next, 63);
    s = r.Wait();
    Check.eq(new int[] {prev, 11, -4, prev + 1, -4, 55, prev + 2}, holes, "vector Irecv: holes as the program left them");
    Check.eq(1, s.Get_count(spaced), "vector Irecv: one item");
    every2.Free();
    every3.Free();
    pair.Free();
    down.Free();
    spaced.Free();
  }

  /** Receives and sends of tag t posted now; the sends go out only after a barrier. */
  static Request[] postRing(int[][] recvs, int t) {
    Request[] rs = new Request[recvs.length];
    for (int i = 0; i < recvs.length; i++) {
      recvs[i] = new int[4];
      rs[i] = comm.Irecv(recvs[i], 1, 2, MPI.INT, prev, t + i);
    }
    return rs;
  }

  static void sendRing(int n, int t) {
    for (int i = 0; i < n; i++) {
      comm.Send(new int[] {rank, t + i}, 0, 2, MPI.INT, next, t + i);
    }
  }

  static void ringData(int[] got, int i, int t, String what) {
    Check.eq(new int[] {0, prev, t + i, 0}, got, what + ": data of receive " + i);
  }

  /**
   * Non-blocking receives completed by each completion call, with a
   * collection between post and completion; Test, Testall and Testany
   * before the messages were sent.
   */
  static void completions() {
    int[][] got = new int[3][];
    // Wait and Test.
    Request[] rs = postRing(got, 100);
    Check.isTrue(rs[0].Test() == null, "Test before the send: null");
    comm.Barrier();
    P2PTestHelp.collect();
    sendRing(3, 100);
    Status s0 = rs[0].Wait();
    Status s1;
    while ((s1 = rs[1].Test()) == null) {
      Thread.yield();
    }
    Status s2 = rs[2].Wait(new Status());
    int i = 0;
    for (Status s : new Status[] {s0, s1, s2}) {
      Check.eq(prev, s.source, "Wait/Test: source");
      Check.eq(100 + i, s.tag, "Wait/Test: tag");
      ringData(got[i], i, 100, "Wait/Test");
      i++;
    }

    // Waitany: each index once, with the index in the status.
    rs = postRing(got, 110);
    Check.isTrue(Request.Testany(rs) == null, "Testany before the sends: null");
    comm.Barrier();
    P2PTestHelp.collect();
    sendRing(3, 110);
    boolean[] seen = new boolean[3];
    for (int k = 0; k < 3; k++) {
      Status s = Request.Waitany(rs);
      Check.isTrue(s.index >= 0 && s.index < 3 && !seen[s.index], "Waitany: a new index");
      seen[s.index] = true;
      Check.eq(110 + s.index, s.tag, "Waitany: the tag of its request");
      Check.isTrue(rs[s.index].Is_null(), "Waitany: its request is null now");
      ringData(got[s.index], s.index, 110, "Waitany");
    }
    Check.eq(MPI.UNDEFINED, Request.Waitany(rs).index, "Waitany over null requests only: UNDEFINED");

    // Testany: each index once as it completes, then UNDEFINED over null requests.
    rs = postRing(got, 115);
    comm.Barrier();
    P2PTestHelp.collect();
    sendRing(3, 115);
    seen = new boolean[3];
    for (int k = 0; k < 3; ) {
      Status s = Request.Testany(rs);
      if (s == null) {
        Thread.yield();
        continue;
      }
      Check.isTrue(s.index >= 0 && s.index < 3 && !seen[s.index], "Testany: a new index");
      seen[s.index] = true;
      Check.eq(115 + s.index, s.tag, "Testany: the tag of its request");
      ringData(got[s.index], s.index, 115, "Testany");
      k++;
    }
    Check.eq(MPI.UNDEFINED, Request.Testany(rs).index, "Testany over null requests only: UNDEFINED");

    // Testall: null before, all statuses after.
    rs = postRing(got, 120);
    Check.isTrue(Request.Testall(rs) == null, "Testall before the sends: null");
    Check.isTrue(!rs[0].Is_null(), "Testall completes nothing when not all are done");
    comm.Barrier();
    P2PTestHelp.collect();
    sendRing(3, 120);
    Status[] all;
    while ((all = Request.Testall(rs)) == null) {
      Thread.yield();
    }
    for (int k = 0; k < 3; k++) {
      Check.eq(120 + k, all[k].tag, "Testall: status " + k);
      Check.eq(k, all[k].index, "Testall: index " + k);
      ringData(got[k], k, 120, "Testall");
    }

    // Waitall.
    rs = postRing(got, 130);
    comm.Barrier();
    P2PTestHelp.collect();
    sendRing(3, 130);
    all = Request.Waitall(rs);
    for (int k = 0; k < 3; k++) {
      Check.eq(130 + k, all[k].tag, "Waitall: status " + k);
      Check.isTrue(rs[k].Is_null(), "Waitall: request null");
      ringData(got[k], k, 130, "Waitall");
    }

    // Waitsome and Testsome: the statuses carry their positions.
    rs = postRing(got, 140);
    Check.eq(0, Request.Testsome(rs).length, "Testsome before the sends: none");
    comm.Barrier();
    P2PTestHelp.collect();
    sendRing(3, 140);
    seen = new boolean[3];
    int done = 0;
    while (done < 3) {
      Status[] some = (done % 2 == 0) ? Request.Waitsome(rs) : Request.Testsome(rs);
      for (Status s : some) {
        Check.isTrue(!seen[s.index], "Waitsome/Testsome: a new index");
        seen[s.index] = true;
        Check.eq(140 + s.index, s.tag, "Waitsome/Testsome: the tag of its request");
        ringData(got[s.index], s.index, 140, "Waitsome/Testsome");
        done++;
      }
    }
    Check.eq(0, Request.Waitsome(rs).length, "Waitsome over null requests: empty");
    Check.eq(0, Request.Testsome(rs).length, "Testsome over null requests: empty");
  }

  /** The null request, null elements, a request given twice. */
  static void nullRequests() {
    int[] buf = new int[2];
    Request r = comm.Irecv(buf, 0, 1, MPI.INT, prev, 150);
    comm.Send(new int[] {rank}, 0, 1, MPI.INT, next, 150);
    r.Wait();
    Status again = r.Wait();
    Check.eq(MPI.ANY_SOURCE, again.source, "Wait on a completed request: source ANY_SOURCE");
    Check.eq(MPI.ANY_TAG, again.tag, "Wait on a completed request: tag ANY_TAG");
    Check.eq(0, again.Get_count(MPI.INT), "Wait on a completed request: count 0");
    Check.isTrue(r.Test() != null, "Test on the null request: done");
    r.Cancel();
    r.Free();
    Check.eq(MPI.UNDEFINED, Request.Waitany(new Request[0]).index, "Waitany of no requests");
    Check.eq(MPI.UNDEFINED, Request.Testany(new Request[] {null, r}).index, "Testany of null requests");
    Check.eq(2, Request.Waitall(new Request[] {null, r}).length, "Waitall of null requests");
    Check.eq(2, Request.Testall(new Request[] {r, null}).length, "Testall of null requests");

    Request q = comm.Irecv(buf, 0, 1, MPI.INT, prev, 151);
    Check.throwsExactly(IllegalArgumentException.class, "requests[2] appears twice in the array",
                        () -> Request.Waitall(new Request[] {q, null, q}), "a request twice");
    comm.Send(new int[] {rank + 5}, 0, 1, MPI.INT, next, 151);
    Status s = Request.Waitany(new Request[] {null, q, null});
    Check.eq(1, s.index, "Waitany past null elements");
    Check.eq(prev + 5, buf[0], "Waitany past null elements: data");
  }

  /** Cancel of a receive; Free of a pending receive and of a pending send. */
  static void cancelAndFree() {
    int[] buf = {4, 4, 4};
    Request r = comm.Irecv(buf, 0, 3, MPI.INT, prev, 160);
    r.Cancel();
    Status s = r.Wait();
    Check.isTrue(s.Test_cancelled(), "a cancelled receive: Test_cancelled");
    Check.isTrue(r.Is_null(), "a cancelled receive: null after Wait");
    Check.eq(new int[] {4, 4, 4}, buf, "a cancelled receive stores nothing");

    // Free of a receive that no message matched: the message sent later
    // stays for the next receive.
    Request f = comm.Irecv(buf, 0, 3, MPI.INT, prev, 161);
    f.Free();
    Check.isTrue(f.Is_null(), "Free: the request is null");
    comm.Barrier();
    comm.Send(new int[] {rank, 1, 2}, 0, 3, MPI.INT, next, 161);
    int[] later = new int[3];
    comm.Recv(later, 0, 3, MPI.INT, prev, 161);
    Check.eq(new int[] {prev, 1, 2}, later, "after Free of a receive, the message goes to the next receive");
    Check.eq(new int[] {4, 4, 4}, buf, "the freed receive stored nothing");

    // Free of a send in flight: the message still goes out, whole.
    int n = 1 << 18;
    long[] big = new long[n];
    for (int i = 0; i < n; i++) big[i] = (long) rank << 32 | i;
    Request out = comm.Isend(big, 0, n, MPI.LONG, next, 162);
    out.Free();
    Arrays.fill(big, -1);
    long[] in = new long[n];
    comm.Recv(in, 0, n, MPI.LONG, prev, 162);
    for (int i = 0; i < n; i += 4099) Check.eq((long) prev << 32 | i, in[i], "freed Isend arrives: element " + i);
    Check.eq((long) prev << 32 | (n - 1), in[n - 1], "freed Isend arrives: last element");
    comm.Barrier();
    for (int k = 0; k < 100 && Request.orphans > 0; k++) {
      MPI.COMM_WORLD.Rank();  // drains the free list, which tests the freed sends
    }
    Check.eq(0, Request.orphans, "the freed send's memory is given back once it has gone");
  }

  /**
   * Requests dropped while pending are collected: their records are given
   * back, a dropped receive is cancelled (its message stays for the next
   * receive), a dropped send still goes out.
   */
  static void droppedRequests() {
    int before = P2PTestHelp.recordsAlive();
    for (int i = 0; i < 50; i++) {
      comm.Irecv(new int[4], 0, 4, MPI.INT, prev, 170);  // dropped at once
    }
    comm.Isend(new int[] {rank, 9}, 0, 2, MPI.INT, next, 171);  // dropped at once
    Check.isTrue(P2PTestHelp.recordsAlive() >= before + 50, "records of the dropped receives alive");
    for (int k = 0; k < 20 && P2PTestHelp.recordsAlive() > before; k++) {
      P2PTestHelp.collect();
      MPI.COMM_WORLD.Rank();  // drains the free list
    }
    comm.Barrier();
    comm.Send(new int[] {rank, 3}, 0, 2, MPI.INT, next, 170);
    int[] got = new int[2];
    comm.Recv(got, 0, 2, MPI.INT, prev, 170);
    Check.eq(new int[] {prev, 3}, got, "a dropped receive took no message");
    comm.Recv(got, 0, 2, MPI.INT, prev, 171);
    Check.eq(new int[] {prev, 9}, got, "a dropped send went out");
    comm.Barrier();
    for (int k = 0; k < 20 && P2PTestHelp.recordsAlive() > before; k++) {
      P2PTestHelp.collect();
      MPI.COMM_WORLD.Rank();
    }
    Check.eq(before, P2PTestHelp.recordsAlive(), "dropped requests give their records back");
  }

  /** 1 MiB messages both ways at once, arrays and direct buffers. */
  static void largeMessages() {
    int n = 1 << 18;
    for (Kind k : new Kind[] {P2PTestHelp.intArray(), P2PTestHelp.direct(MPI.INT)}) {
      Object send = k.make(n + 8), recv = k.make(n + 8);
      for (int i = 0; i < n; i++) k.set(send, 8 + i, rank * 1000003L + i);
      Request r = comm.Irecv(recv, 3, n, k.type, prev, 180);
      comm.Send(send, 8, n, k.type, next, 180);
      Status s = r.Wait();
      Check.eq(4L * n, s.elements, "1 MiB " + k + ": bytes");
      boolean ok = true;
      for (int i = 0; i < n; i++) ok &= k.get(recv, 3 + i) == prev * 1000003L + i;
      Check.isTrue(ok, "1 MiB " + k + ": every element");
      Check.eq(0, k.get(recv, 2), "1 MiB " + k + ": before the offset");
    }
  }

  /** Iprobe with nothing waiting, Probe, and a receive sized from the probe. */
  static void probes() {
    Check.isTrue(comm.Iprobe(prev, 190) == null, "Iprobe with no message: null");
    comm.Barrier();
    int count = 3 + rank;
    double[] send = new double[count];
    Arrays.fill(send, rank + 0.25);
    comm.Send(send, 0, count, MPI.DOUBLE, next, 190);
    Status p = comm.Probe(MPI.ANY_SOURCE, 190);
    Check.eq(prev, p.source, "Probe: source");
    int n = p.Get_count(MPI.DOUBLE);
    Check.eq(3 + prev, n, "Probe: count");
    Status q;
    while ((q = comm.Iprobe(prev, MPI.ANY_TAG)) == null) {
      Thread.yield();
    }
    Check.eq(190, q.tag, "Iprobe: tag");
    double[] got = new double[n + 2];
    comm.Recv(got, 1, n, MPI.DOUBLE, p.source, p.tag);
    Check.eq(prev + 0.25, got[n], "Probe then Recv: data");
    Check.isTrue(comm.Iprobe(MPI.ANY_SOURCE, 190) == null, "Iprobe after the receive: null");
  }

  /** Dup, Compare, Test_inter on intracommunicators and topologies. */
  static void basics() {
    Intracomm dup = comm.Dup();
    Check.eq(MPI.CONGRUENT, Comm.Compare(comm, dup), "Dup: CONGRUENT");
    Check.eq(MPI.IDENT, Comm.Compare(comm, comm), "itself: IDENT");
    Check.eq(comm == MPI.COMM_WORLD || size == 1 ? MPI.CONGRUENT : MPI.SIMILAR, Comm.Compare(MPI.COMM_WORLD, dup),
             "world and a dup of this communicator");
    Intracomm half = comm.Split(rank % 2, rank);
    Check.eq(MPI.UNEQUAL, Comm.Compare(comm, half), "a half: UNEQUAL");
    Check.isTrue(!dup.Test_inter(), "Test_inter of an intracommunicator");
    // Messages on the duplicate and on the original do not meet: each
    // receive takes the message of its own communicator, whatever the order.
    dup.Send(new int[] {rank, 1}, 0, 2, MPI.INT, next, 200);
    comm.Send(new int[] {rank, 2}, 0, 2, MPI.INT, next, 200);
    int[] got = new int[2];
    comm.Recv(got, 0, 2, MPI.INT, prev, 200);
    Check.eq(new int[] {prev, 2}, got, "the original's message on the original");
    dup.Recv(got, 0, 2, MPI.INT, prev, 200);
    Check.eq(new int[] {prev, 1}, got, "the dup's message on the dup");

    Cartcomm cart = comm.Create_cart(new int[] {size}, new boolean[] {true}, false);
    Cartcomm cdup = cart.Dup();
    Check.eq(size, cdup.Get().dims[0], "Dup of a Cartcomm keeps its grid");
    ShiftParms sp = cdup.Shift(0, 1);
    Check.eq(prev, sp.rank_source, "Dup of a Cartcomm: shift source");
    int[] index = new int[size], edges = new int[size];
    for (int i = 0; i < size; i++) {
      index[i] = i + 1;
      edges[i] = (i + 1) % size;
    }
    Graphcomm graph = comm.Create_graph(index, edges, false);
    Graphcomm gdup = graph.Dup();
    Check.eq(new int[] {next}, gdup.Neighbours(rank), "Dup of a Graphcomm keeps its graph");
    dup.Free();
    cdup.Free();
    gdup.Free();
    cart.Free();
    graph.Free();
    half.Free();
    Check.throwsExactly(IllegalStateException.class, "the communicator was freed",
                        () -> dup.Send(new int[1], 0, 1, MPI.INT, 0, 0), "Send on a freed communicator");
  }

  /** Point-to-point across an intercommunicator: ranks name the remote group. */
  static void intercommunicator() {
    if (size < 2) {
      return;
    }
    int color = rank < size / 2 ? 0 : 1;
    Intracomm local = comm.Split(color, rank);
    Intercomm inter = local.Intercomm_create(0, comm, color == 0 ? size / 2 : 0, 210);
    Check.isTrue(inter.Test_inter(), "Test_inter of an intercommunicator");
    Intercomm idup = inter.Dup();
    Check.isTrue(idup.Test_inter(), "Dup of an intercommunicator is one");
    int lr = local.Rank();
    int remote = inter.Remote_size();
    // Local rank i of each side sends to remote rank i mod remote size.
    idup.Send(new int[] {color, lr}, 0, 2, MPI.INT, lr % remote, 211);
    int senders = 0;
    for (int i = 0; i < remote; i++) {
      if (i % local.Size() == lr) senders++;
    }
    for (int k = 0; k < senders; k++) {
      int[] got = new int[2];
      Status s = idup.Recv(got, 0, 2, MPI.INT, MPI.ANY_SOURCE, 211);
      Check.eq(1 - color, got[0], "intercommunicator: from the other side");
      Check.eq(s.source, got[1], "intercommunicator: source is a remote rank");
    }
    Check.throwsExactly(IllegalArgumentException.class, null,
                        () -> inter.Send(new int[1], 0, 1, MPI.INT, remote, 0), "a rank beyond the remote group");
    idup.Free();
    inter.Free();
    local.Free();
  }

  /** Bsend and Ibsend through the attached buffer; detach returns once the messages have left. */
  static void buffered() {
    int n = 16 * 1024;
    byte[] attached = new byte[2 * (4 * n + MPI.BSEND_OVERHEAD)];
    MPI.Buffer_attach(attached);
    int[] a = new int[n], b = new int[n];
    Arrays.fill(a, rank);
    Arrays.fill(b, rank + 100);
    comm.Bsend(a, 0, n, MPI.INT, next, 220);
    Request r = comm.Ibsend(b, 0, n, MPI.INT, next, 221);
    r.Wait();  // buffered: completes once copied
    Arrays.fill(a, -1);
    Arrays.fill(b, -1);
    if (rank % 2 == 0) {
      MPI.Buffer_detach();  // returns once both have gone: the receiver takes them
      receiveBuffered(n);
    } else {
      receiveBuffered(n);
      MPI.Buffer_detach();
    }
  }

  static void receiveBuffered(int n) {
    int[] got = new int[n];
    comm.Recv(got, 0, n, MPI.INT, prev, 221);
    Check.isTrue(got[0] == prev + 100 && got[n - 1] == prev + 100, "Ibsend data");
    comm.Recv(got, 0, n, MPI.INT, prev, 220);
    Check.isTrue(got[0] == prev && got[n - 1] == prev, "Bsend data");
  }

  /**
   * A message longer than the receive buffer, on a communicator whose error
   * handler returns: the call throws MPIException of class ERR_TRUNCATE, the
   * status given says so, nothing is written outside the receive span, and
   * no record stays.
   */
  static void truncation() {
    Intracomm er = comm.Dup();
    er.Set_errhandler(MPI.ERRORS_RETURN);
    int records = P2PTestHelp.recordsAlive();
    int[] send = {1, 2, 3, 4, 5, 6};
    Status s = new Status();
    for (Kind k : new Kind[] {P2PTestHelp.intArray(), P2PTestHelp.direct(MPI.INT)}) {
      Object recv = k.marked(8);
      er.Send(send, 0, 6, MPI.INT, next, 230);
      MPIException e = (MPIException) Check.throwsExactly(MPIException.class, null,
          () -> er.Recv(recv, 3, 2, MPI.INT, prev, 230, s), "truncated Recv into " + k);
      Check.eq(MPI.ERR_TRUNCATE, e.getErrorClass(), "truncated Recv into " + k + ": error class");
      Check.isTrue(e.getMessage().startsWith("MPI_Recv in Comm.Recv: MPI_ERR_TRUNCATE"),
          "truncated Recv into " + k + ": message " + e.getMessage());
      Check.eq(P2PTestHelp.errTruncate(), s.Get_error(), "truncated Recv into " + k + ": the status's error");
      Check.eq(prev, s.source, "truncated Recv into " + k + ": the status's source");
      for (int i = 0; i < 8; i++) {
        if (i < 3 || i >= 5) Check.eq(-1 - i, k.get(recv, i), "truncated Recv into " + k + ": element " + i);
      }
      Object recv2 = k.marked(8);
      er.Send(send, 0, 6, MPI.INT, next, 231);
      Request r = er.Irecv(recv2, 1, 3, MPI.INT, prev, 231);
      e = (MPIException) Check.throwsExactly(MPIException.class, null, () -> r.Wait(s),
          "truncated Irecv into " + k);
      Check.eq(MPI.ERR_TRUNCATE, e.getErrorClass(), "truncated Irecv into " + k + ": error class");
      Check.isTrue(r.Is_null(), "truncated Irecv into " + k + ": the request is done");
      Check.eq(P2PTestHelp.errTruncate(), s.Get_error(), "truncated Irecv into " + k + ": the status's error");
      Check.eq(-1, k.get(recv2, 0), "truncated Irecv into " + k + ": before the span");
      Check.eq(-5, k.get(recv2, 4), "truncated Irecv into " + k + ": after the span");
    }
    Check.eq(records, P2PTestHelp.recordsAlive(), "no record stays after truncated receives");
    s.Free();
    er.Free();
  }

  /**
   * A truncated message found by Test, on a communicator whose error
   * handler returns: Test throws MPIException of class ERR_TRUNCATE and the
   * request is the null request from then on (its record ended with the
   * operation), so a later Test or Wait returns at once and reaches no freed
   * memory, and no record stays.
   */
  static void truncatedTest() {
    Intracomm er = comm.Dup();
    er.Set_errhandler(MPI.ERRORS_RETURN);
    int records = P2PTestHelp.recordsAlive();
    for (Kind k : new Kind[] {P2PTestHelp.intArray(), P2PTestHelp.direct(MPI.INT)}) {
      Object recv = k.marked(6);
      Request r = er.Irecv(recv, 2, 2, MPI.INT, prev, 232);
      er.Send(new int[] {1, 2, 3, 4, 5}, 0, 5, MPI.INT, next, 232);
      MPIException e = null;
      while (e == null) {
        try {
          Check.isTrue(r.Test() == null, "Test of a truncated Irecv into " + k + " completes it with the error");
        } catch (MPIException thrown) {
          e = thrown;
        }
      }
      Check.eq(MPI.ERR_TRUNCATE, e.getErrorClass(), "truncated Irecv into " + k + " found by Test: error class");
      Check.isTrue(e.getMessage().startsWith("MPI_Test in Request.Test: MPI_ERR_TRUNCATE"),
          "truncated Irecv into " + k + " found by Test: message " + e.getMessage());
      Check.isTrue(r.Is_null(), "truncated Irecv into " + k + " found by Test: the request is done");
      Check.eq(MPI.ANY_SOURCE, r.Test().source, "Test again: the null request's empty status");
      Check.eq(MPI.ANY_SOURCE, r.Wait().source, "Wait after it: the null request's empty status");
      Check.eq(-2, k.get(recv, 1), "truncated Irecv into " + k + " found by Test: before the span");
      Check.eq(-5, k.get(recv, 4), "truncated Irecv into " + k + " found by Test: after the span");
    }
    Check.eq(records, P2PTestHelp.recordsAlive(), "no record stays after truncated receives found by Test");
    er.Free();
  }

  /** Recv and Wait fill the status given, so a loop allocates none. */
  static void statusReuse() {
    Status mine = new Status();
    int[] buf = new int[2];
    for (int i = 0; i < 3; i++) {
      comm.Send(new int[] {i, rank}, 0, 2, MPI.INT, next, 240 + i);
      Status s = comm.Recv(buf, 0, 2, MPI.INT, prev, 240 + i, mine);
      Check.isTrue(s == mine, "Recv returns the status given");
      Check.eq(240 + i, mine.tag, "the status given holds the tag");
      Request r = comm.Irecv(buf, 0, 2, MPI.INT, prev, 250 + i);
      comm.Send(new int[] {i, rank}, 0, 2, MPI.INT, next, 250 + i);
      Check.isTrue(r.Wait(mine) == mine, "Wait returns the status given");
      Check.eq(250 + i, mine.tag, "Wait fills the status given");
    }
    mine.Free();
    Check.throwsExactly(IllegalStateException.class, "the status was freed",
                        () -> comm.Recv(buf, 0, 2, MPI.INT, prev, 1, mine), "Recv into a freed status");
  }
}
