package mpi;

import static mpi.ObjectTestHelp.fails;
import static mpi.ObjectTestHelp.marked;
import static mpi.ObjectTestHelp.same;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import testkit.Check;

/**
 * Point-to-point object messages on one communicator (args[0]: world,
 * reversed, dup, self or selfdup), at any number of ranks: the cases of
 * mpi4py's test_p2p_obj.py that this API expresses, each over mpi4py's
 * messages and graphs of this binding's own (nested, cyclic, shared, with
 * large arrays); then what the issue asks beside (every send mode, offsets
 * and derived datatypes, the wildcards with several senders of several sizes
 * at once, cancel, free, collections between post and completion,
 * truncation under ERRORS_RETURN, the errors).
 */
public class ObjectP2PTest {
  private static Intracomm c;
  private static int rank, size, next, prev;
  private static List<Object> messages;

  public static void main(String[] args) {
    ObjectTestHelp.start(args);
    c = ObjectTestHelp.comm(args[0]);
    rank = c.Rank();
    size = c.Size();
    next = (rank + 1) % size;
    prev = (rank + size - 1) % size;
    messages = ObjectTestHelp.messages();
    messages.addAll(ObjectTestHelp.graphs());
    int records = ObjectTestHelp.recordsAlive();

    sendAndRecv();
    isendAndRecv();
    irecvAndSend();
    irecvAndIsend();
    manyIsendAndRecv();
    manyIssendAndRecv();
    ssendAndIssend();
    cancelSend();
    bufferedAndSynchronous();
    sendrecv();
    mixed();
    pingPong();
    probe();
    waitsomeAndTestsome();

    cycles();
    offsetsAndDatatypes();
    anySource();
    cancelAndFreeReceives();
    collections();
    truncation();
    errors();
    nested();
    intercomm();

    c.Barrier();
    Check.eq(records, ObjectTestHelp.awaitRecords(records), "no native record is left behind");
    int[] areas = MessageArea.counts();
    Check.isTrue(areas[0] <= 40, "areas are reused: " + areas[0] + " made for all the messages");
    if (c != MPI.COMM_WORLD && c != MPI.COMM_SELF) {
      c.Free();
    }
    MPI.Finalize();
    Check.done("ObjectP2PTest " + args[0]);
  }

  // ---- The cases of test_p2p_obj.py ----

  /** testSendAndRecv: each message goes from rank 0 along the ranks; PROC_NULL gives null. */
  private static void sendAndRecv() {
    for (Object m : messages) {
      c.Send_object(m, MPI.PROC_NULL, 0);
      Check.isTrue(c.Recv_object(MPI.PROC_NULL, 0) == null, "from PROC_NULL: null");
      if (size == 1) {
        continue;
      }
      Object got = m;
      if (rank > 0) {
        got = c.Recv_object(rank - 1, 0);
      }
      if (rank < size - 1) {
        c.Send_object(got, rank + 1, 0);
      }
      same(m, got, "relayed along the ranks");
    }
  }

  /** testISendAndRecv: Isend to PROC_NULL, to itself, and along a ring, with Wait and Test. */
  private static void isendAndRecv() {
    for (Object m : messages) {
      Request q = c.Isend_object(m, MPI.PROC_NULL, 0);
      q.Wait();
      Check.isTrue(q.Is_null(), "Isend to PROC_NULL: completed");
      q = c.Isend_object(m, rank, 0);
      Object got = c.Recv_object(rank, 0);
      while (q.Test() == null) {
        Thread.onSpinWait();
      }
      Check.isTrue(q.Is_null(), "Isend to itself: completed by Test");
      same(m, got, "Isend to itself");
      q = c.Isend_object(m, next, 0);
      got = c.Recv_object(prev, 0);
      q.Wait();
      same(m, got, "Isend along a ring");
    }
  }

  /** testIRecvAndSend: Irecv from PROC_NULL, from itself with Test, along a ring, three tags, Waitany and Testany. */
  private static void irecvAndSend() {
    for (Object m : messages) {
      Object[] b = {"untouched"};
      Request q = c.Irecv(b, 0, 1, MPI.OBJECT, MPI.PROC_NULL, 0);
      Status s = q.Wait();
      Check.eq(MPI.PROC_NULL, s.source, "Irecv from PROC_NULL: source");
      Check.eq(0, s.Get_count(MPI.OBJECT), "Irecv from PROC_NULL: no object");
      Check.eq("untouched", b[0], "Irecv from PROC_NULL: nothing stored");

      q = c.Irecv(b, 0, 1, MPI.OBJECT, rank, 0);
      Check.isTrue(q.Test() == null, "Irecv from itself: pending before the send");
      c.Send_object(m, rank, 0);
      while ((s = q.Test()) == null) {
        Thread.onSpinWait();
      }
      Check.eq(1, s.Get_count(MPI.OBJECT), "Irecv from itself: one object");
      same(m, b[0], "Irecv from itself, completed by Test");

      q = c.Irecv(b, 0, 1, MPI.OBJECT, prev, 0);
      c.Send_object(m, next, 0);
      q.Wait();
      same(m, b[0], "Irecv along a ring");
    }
    for (boolean test : new boolean[] {false, true}) {
      for (Object m : messages) {
        Object[][] bufs = {new Object[1], new Object[1], new Object[1]};
        Request[] rs = new Request[3];
        for (int i = 0; i < 3; i++) {
          rs[i] = c.Irecv(bufs[i], 0, 1, MPI.OBJECT, rank, i + 1);
        }
        if (test) {
          Check.isTrue(Request.Testany(rs) == null, "Testany before the sends: none");
        }
        for (int i = 0; i < 3; i++) {
          c.Send_object(m, rank, i + 1);
          Status s;
          if (test) {
            while ((s = Request.Testany(rs)) == null) {
              Thread.onSpinWait();
            }
          } else {
            s = Request.Waitany(rs);
          }
          Check.eq(i, s.index, (test ? "Testany" : "Waitany") + ": the receive of tag " + (i + 1));
          Check.isTrue(rs[i].Is_null(), "completed");
          same(m, bufs[i][0], (test ? "Testany" : "Waitany") + ": its object");
        }
        Status s = test ? Request.Testany(rs) : Request.Waitany(rs);
        Check.eq(MPI.UNDEFINED, s.index, "no active request left");
      }
    }
  }

  /** testIRecvAndISend: Waitany and Testany over a send and a receive, Waitall, Testall. */
  private static void irecvAndIsend() {
    for (Object m : messages) {
      for (int mode = 0; mode < 2; mode++) {
        Object[] b = new Object[1];
        Request r = c.Irecv(b, 0, 1, MPI.OBJECT, prev, 0);
        Request sq = c.Isend_object(m, next, 0);
        Request[] both = {sq, r};
        Set<Integer> seen = new HashSet<>();
        for (int k = 0; k < 2; k++) {
          Status s;
          if (mode == 0) {
            s = Request.Waitany(both);
          } else {
            while ((s = Request.Testany(both)) == null) {
              Thread.onSpinWait();
            }
          }
          Check.isTrue(seen.add(s.index), "each completes once");
          if (s.index == 1) {
            same(m, b[0], "the receive's object");
          }
        }
        Check.isTrue(sq.Is_null() && r.Is_null(), "both completed");
      }
      Object[] b = new Object[1];
      Request r = c.Irecv(b, 0, 1, MPI.OBJECT, prev, 0);
      Request sq = c.Isend_object(m, next, 0);
      Status[] st = Request.Waitall(new Request[] {sq, r});
      Check.eq(1, st[1].Get_count(MPI.OBJECT), "Waitall: the receive's count");
      same(m, b[0], "Waitall: the receive's object");

      r = c.Irecv(b, 0, 1, MPI.OBJECT, rank, 1);
      Check.isTrue(Request.Testall(new Request[] {r}) == null, "Testall before the send: not done");
      sq = c.Isend_object(m, rank, 1);
      b[0] = null;
      while (Request.Testall(new Request[] {sq, r}) == null) {
        Thread.onSpinWait();
      }
      same(m, b[0], "Testall: the receive's object");
    }
  }

  /** testManyISendAndRecv: six sends to itself, completed by the set calls as their receives go. */
  private static void manyIsendAndRecv() {
    for (Object m : messages) {
      Request[] rs = new Request[6];
      for (int k = 0; k < 6; k++) {
        rs[k] = c.Isend_object(m, rank, 0);
      }
      for (int k = 0; k < 3; k++) {
        same(m, c.Recv_object(rank, 0), "received " + k);
      }
      Request.Waitany(rs);
      Request.Waitsome(rs);
      for (int k = 0; k < 3; k++) {
        same(m, c.Recv_object(rank, 0), "received " + (3 + k));
      }
      Request.Waitall(rs);
      for (Request q : rs) {
        Check.isTrue(q.Is_null(), "all sends completed");
      }
      rs = new Request[6];
      for (int k = 0; k < 6; k++) {
        rs[k] = c.Isend_object(m, rank, 0);
      }
      Request.Testall(rs);
      Request.Testany(rs);
      Request.Testsome(rs);
      for (int k = 0; k < 6; k++) {
        same(m, c.Recv_object(rank, 0), "received " + k + " (Test...)");
      }
      while (Request.Testall(rs) == null) {
        Thread.onSpinWait();
      }
    }
  }

  /** testManyISSendAndRecv: synchronous sends complete only once received. */
  private static void manyIssendAndRecv() {
    for (Object m : messages) {
      Request[] rs = new Request[6];
      for (int k = 0; k < 6; k++) {
        rs[k] = c.Issend(new Object[] {m}, 0, 1, MPI.OBJECT, rank, 0);
      }
      Check.isTrue(Request.Testall(rs) == null, "Issend: none completes before its receive");
      for (int k = 0; k < 3; k++) {
        same(m, c.Recv_object(rank, 0), "Issend received " + k);
      }
      Check.isTrue(Request.Testall(rs) == null, "Issend: three still unreceived");
      for (int k = 0; k < 3; k++) {
        same(m, c.Recv_object(rank, 0), "Issend received " + (3 + k));
      }
      Request.Waitall(rs);
    }
  }

  /** testSSendAndRecv, testISSendAndRecv. */
  private static void ssendAndIssend() {
    for (Object m : messages) {
      c.Ssend(new Object[] {m}, 0, 1, MPI.OBJECT, MPI.PROC_NULL, 0);
      if (size > 1) {
        Object got = m;
        if (rank > 0) {
          got = c.Recv_object(rank - 1, 0);
        }
        if (rank < size - 1) {
          c.Ssend(new Object[] {got}, 0, 1, MPI.OBJECT, rank + 1, 0);
        }
        same(m, got, "Ssend along the ranks");
      }
      Request q = c.Issend(new Object[] {m}, 0, 1, MPI.OBJECT, rank, 0);
      Check.isTrue(q.Test() == null, "Issend to itself: pending before the receive");
      same(m, c.Recv_object(rank, 0), "Issend to itself");
      q.Wait();
      q = c.Issend(new Object[] {m}, 0, 1, MPI.OBJECT, next, 0);
      same(m, c.Recv_object(prev, 0), "Issend along a ring");
      q.Wait();
    }
  }

  /** testCancel: a synchronous send to itself, cancelled or else received. */
  private static void cancelSend() {
    for (Object m : messages) {
      Request q = c.Issend(new Object[] {m}, 0, 1, MPI.OBJECT, rank, 0);
      q.Cancel();
      Status s = q.Test();
      if (s != null && s.Test_cancelled()) {
        continue;
      }
      same(m, c.Recv_object(rank, 0), "a send the cancel did not stop");
      if (!q.Is_null()) {
        q.Wait();
      }
    }
  }

  /** testIRecvAndBSend, testIRecvAndIBSend, testIRecvAndSSend, testIRecvAndISSend, and ready mode. */
  private static void bufferedAndSynchronous() {
    byte[] attached = new byte[(8 << 20) + 3 * MPI.BSEND_OVERHEAD];
    MPI.Buffer_attach(attached);
    try {
      for (Object m : messages) {
        for (int mode = 0; mode < 6; mode++) {
          Object[][] bufs = {new Object[1], new Object[1], new Object[1]};
          Request[] rs = new Request[3];
          for (int i = 0; i < 3; i++) {
            rs[i] = c.Irecv(bufs[i], 0, 1, MPI.OBJECT, rank, i + 1);
          }
          Request[] sends = new Request[3];
          for (int i = 2; i >= 0; i--) {
            Object[] one = {m};
            switch (mode) {
              case 0: c.Bsend(one, 0, 1, MPI.OBJECT, rank, i + 1); break;
              case 1: sends[i] = c.Ibsend(one, 0, 1, MPI.OBJECT, rank, i + 1); break;
              case 2: c.Ssend(one, 0, 1, MPI.OBJECT, rank, i + 1); break;
              case 3: sends[i] = c.Issend(one, 0, 1, MPI.OBJECT, rank, i + 1); break;
              case 4: c.Rsend(one, 0, 1, MPI.OBJECT, rank, i + 1); break;
              default: sends[i] = c.Irsend(one, 0, 1, MPI.OBJECT, rank, i + 1); break;
            }
          }
          if (sends[0] != null) {
            Request.Waitall(sends);
          }
          for (int i = 2; i >= 0; i--) {
            rs[i].Wait();
            same(m, bufs[i][0], "mode " + mode + ": tag " + (i + 1));
          }
          c.Bsend(new Object[] {m}, 0, 1, MPI.OBJECT, MPI.PROC_NULL, 3);
        }
      }
    } finally {
      MPI.Buffer_detach();
    }
  }

  /** testSendrecv, and Sendrecv_replace. */
  private static void sendrecv() {
    for (Object m : messages) {
      same(m, c.Sendrecv_object(m, next, 0, prev, 0), "Sendrecv along a ring");
      Check.isTrue(c.Sendrecv_object(null, next, 0, prev, 0) == null, "Sendrecv of null");
      Check.isTrue(c.Sendrecv_object(m, MPI.PROC_NULL, 0, MPI.PROC_NULL, 0) == null, "Sendrecv with PROC_NULL");
      Object[] b = {"left", m, m, "right"};
      Status s = c.Sendrecv_replace(b, 1, 2, MPI.OBJECT, next, 0, prev, 0);
      Check.eq(2, s.Get_count(MPI.OBJECT), "Sendrecv_replace: count");
      same(new Object[] {"left", m, m, "right"}, b, "Sendrecv_replace");
      Check.isTrue(b[1] == b[2], "Sendrecv_replace: the two references to one object stay one");
    }
    // One side of objects, the other of ints (with this process, so that the two calls pair up).
    Request ahead = c.Isend(new int[] {rank + 100}, 0, 1, MPI.INT, rank, 5);
    int[] ints = {0, 0};
    c.Sendrecv(new Object[] {"to itself"}, 0, 1, MPI.OBJECT, rank, 4, ints, 1, 1, MPI.INT, rank, 5);
    ahead.Wait();
    Check.eq(rank + 100, ints[1], "Sendrecv: objects sent, ints received");
    Object[] got = new Object[1];
    c.Sendrecv(new int[] {rank + 200}, 0, 1, MPI.INT, rank, 6, got, 0, 1, MPI.OBJECT, rank, 4);
    Check.eq("to itself", got[0], "Sendrecv: ints sent, objects received");
    c.Recv(ints, 0, 1, MPI.INT, rank, 6);
    Check.eq(rank + 200, ints[0], "Sendrecv: the ints sent");
  }

  /** testMixed: the bytes of an object message, sent with MPI.BYTE, are an object message. */
  private static void mixed() {
    for (Object m : messages) {
      byte[] bytes = ObjectTestHelp.encoded(m);
      Request q = c.Isend(bytes, 0, bytes.length, MPI.BYTE, rank, 0);
      same(m, c.Recv_object(rank, 0), "bytes of an object message, sent as bytes");
      q.Wait();
      q = c.Isend(bytes, 0, bytes.length, MPI.BYTE, rank, 0);
      Object[] b = new Object[1];
      c.Irecv(b, 0, 1, MPI.OBJECT, rank, 0).Wait();
      q.Wait();
      same(m, b[0], "bytes of an object message, by Irecv");
    }
    // Unlike pickle's, no message of 0 bytes is an object message.
    Request q = c.Isend(new byte[0], 0, 0, MPI.BYTE, rank, 0);
    fails(() -> c.Recv_object(rank, 0), "a message of 0 bytes", "is not an object message", "0 bytes");
    q.Wait();
  }

  /** testPingPong01. */
  private static void pingPong() {
    if (size < 2) {
      return;
    }
    for (Object m : messages) {
      Object got = m;
      if (rank == 0) {
        c.Send_object(m, 1, 0);
        got = c.Recv_object(1, 0);
      } else if (rank == 1) {
        got = c.Recv_object(0, 0);
        c.Send_object(got, 0, 0);
      }
      same(m, got, "ping-pong");
    }
  }

  /** testProbe: Iprobe and Probe see an object message; Get_count(OBJECT) of a probe is undefined. */
  private static void probe() {
    Intracomm d = c.Dup();
    Check.isTrue(d.Iprobe(MPI.ANY_SOURCE, MPI.ANY_TAG) == null, "nothing to probe");
    for (Object m : messages) {
      Request q = d.Issend(new Object[] {m}, 0, 1, MPI.OBJECT, rank, 123);
      Status s;
      while ((s = d.Iprobe(MPI.ANY_SOURCE, MPI.ANY_TAG)) == null) {
        Thread.onSpinWait();
      }
      Check.eq(rank, s.source, "Iprobe: source");
      Check.eq(123, s.tag, "Iprobe: tag");
      Check.eq(MPI.UNDEFINED, s.Get_count(MPI.OBJECT), "a probe does not count objects");
      s = d.Probe(MPI.ANY_SOURCE, MPI.ANY_TAG);
      Check.eq(123, s.tag, "Probe: tag");
      Check.isTrue(q.Test() == null, "the send is pending until received");
      same(m, d.Recv_object(rank, 123), "received after the probes");
      q.Wait();
    }
    d.Free();
  }

  /** testWaitSomeRecv, testTestSomeRecv, testWaitSomeSend, testTestSomeSend. */
  private static void waitsomeAndTestsome() {
    int[][] rounds = {{5}, {}, {3, 1, 2}, {}, {0, 4}};
    for (boolean test : new boolean[] {false, true}) {
      Intracomm d = c.Dup();
      Object[][] bufs = new Object[6][1];
      Request[] rs = new Request[6];
      for (int i = 0; i < 6; i++) {
        rs[i] = d.Irecv(bufs[i], 0, 1, MPI.OBJECT, rank, i);
      }
      for (int[] round : rounds) {
        if (!test && round.length == 0) {
          continue;
        }
        for (int i : round) {
          d.Ssend(new Object[] {"abc"}, 0, 1, MPI.OBJECT, rank, i);
        }
        Status[] st = test ? Request.Testsome(rs) : Request.Waitsome(rs);
        Set<Integer> got = new HashSet<>();
        for (Status s : st) {
          got.add(s.index);
          Check.eq(rank, s.source, "source");
          Check.eq(s.index, s.tag, "tag");
          Check.eq(MPI.SUCCESS, s.Get_error(), "error");
          Check.eq("abc", bufs[s.index][0], "its object");
        }
        Set<Integer> want = new HashSet<>();
        for (int i : round) {
          want.add(i);
        }
        Check.eq(want, got, (test ? "Testsome" : "Waitsome") + ": the completed receives");
      }
      Check.eq(0, (test ? Request.Testsome(rs) : Request.Waitsome(rs)).length, "nothing left");
      rs = new Request[6];
      for (int i = 0; i < 6; i++) {
        rs[i] = d.Issend(new Object[] {"abc"}, 0, 1, MPI.OBJECT, rank, i);
      }
      for (int[] round : rounds) {
        if (!test && round.length == 0) {
          continue;  // Waitsome would wait for a send that nothing receives
        }
        for (int i : round) {
          Check.eq("abc", d.Recv_object(rank, i), "received");
        }
        Set<Integer> got = new HashSet<>();
        Set<Integer> want = new HashSet<>();
        for (int i : round) {
          want.add(i);
        }
        while (!got.equals(want)) {
          for (Status s : test ? Request.Testsome(rs) : Request.Waitsome(rs)) {
            got.add(s.index);
          }
          if (round.length == 0) {
            break;
          }
        }
        Check.eq(want, got, (test ? "Testsome" : "Waitsome") + " of sends");
      }
      d.Free();
    }
  }

  // ---- Beyond mpi4py's cases ----

  /** Cyclic graphs and references shared between the objects of one message arrive as they were. */
  private static void cycles() {
    List<Object> self = new ArrayList<>();
    self.add("head");
    self.add(self);
    ObjectTestHelp.Node a = new ObjectTestHelp.Node("a"), b = new ObjectTestHelp.Node("b");
    ObjectTestHelp.Node cc = new ObjectTestHelp.Node("c");
    a.next = b;
    b.next = cc;
    cc.next = a;
    a.links.add(cc);
    a.links.add(a);
    ObjectTestHelp.Point shared = new ObjectTestHelp.Point(4, 5);
    Object[] out = {self, a, shared, shared, null, b};
    Request q = c.Isend(out, 0, out.length, MPI.OBJECT, next, 7);
    Object[] in = marked(8);
    Status s = c.Recv(in, 1, 7, MPI.OBJECT, prev, 7);
    q.Wait();
    Check.eq(6, s.Get_count(MPI.OBJECT), "six objects");
    Check.eq("unwritten 0", in[0], "before the offset: untouched");
    Check.eq("unwritten 7", in[7], "after the items: untouched");
    List<?> list = (List<?>) in[1];
    Check.isTrue(list.get(1) == list, "a list that holds itself");
    ObjectTestHelp.Node ra = (ObjectTestHelp.Node) in[2], rb = (ObjectTestHelp.Node) in[6];
    Check.isTrue(ra.next == rb && rb.next.next == ra, "a ring of three nodes");
    Check.isTrue(ra.links.get(0) == rb.next && ra.links.get(1) == ra, "links into the ring");
    Check.isTrue(in[3] == in[4] && in[3].equals(shared), "one object twice stays one");
    Check.isTrue(in[5] == null, "a null element");
  }

  /** Offsets, Contiguous and Vector of OBJECT, on both sides, with layouts that differ. */
  private static void offsetsAndDatatypes() {
    Object[] src = new Object[12];
    for (int i = 0; i < src.length; i++) {
      src[i] = i % 4 == 3 ? null : "o" + i;
    }
    Datatype three = Datatype.Contiguous(3, MPI.OBJECT);
    Datatype everyOther = Datatype.Vector(3, 1, 2, MPI.OBJECT);  // elements 0, 2, 4 of an item
    Datatype backwards = Datatype.Vector(2, 1, -3, MPI.OBJECT);  // elements 0 and -3
    Datatype pairs = Datatype.Vector(2, 2, 3, three);            // 2 blocks of 2 items of 3, 9 apart
    // 2 items of three from element 1: elements 1..6, received as 2 items of everyOther at 2: 2,4,6 and 7,9,11.
    Request q = c.Isend(src, 1, 2, three, next, 1);
    Object[] in = marked(14);
    Status s = c.Recv(in, 2, 2, everyOther, prev, 1);
    q.Wait();
    Check.eq(6, s.Get_count(MPI.OBJECT), "six objects");
    Check.eq(2, s.Get_count(everyOther), "two items of the vector");
    Check.eq(6, s.Get_elements(everyOther), "six elements");
    Check.eq(MPI.UNDEFINED, s.Get_count(Datatype.Contiguous(4, MPI.OBJECT)), "not a whole number of fours");
    Object[] want = marked(14);
    int[] at = {2, 4, 6, 7, 9, 11};
    for (int k = 0; k < 6; k++) {
      want[at[k]] = src[1 + k];
    }
    same(want, in, "Contiguous(3) sent, Vector(3, 1, 2) received");
    // A negative stride: item at element 9 holds elements 9 and 6.
    q = c.Isend(src, 9, 1, backwards, next, 2);
    Object[] two = new Object[2];
    c.Recv(two, 0, 2, MPI.OBJECT, prev, 2);
    q.Wait();
    same(new Object[] {src[9], src[6]}, two, "a vector of negative stride");
    // A vector of contiguous items: 12 objects of src at 0..5 and 9..14 of a larger array.
    Object[] big = new Object[16];
    for (int i = 0; i < big.length; i++) {
      big[i] = i;
    }
    q = c.Isend(big, 0, 1, pairs, next, 3);
    Object[] flat = new Object[12];
    c.Recv(flat, 0, 12, MPI.OBJECT, prev, 3);
    q.Wait();
    same(new Object[] {0, 1, 2, 3, 4, 5, 9, 10, 11, 12, 13, 14}, flat, "a vector of contiguous items");
    pairs.Free();
    backwards.Free();
    everyOther.Free();
    three.Free();
    otherConstructors();
  }

  /**
   * The other constructors of datatypes of objects, by the elements an item
   * picks (their displacements in bytes, and MPI's bounds, count elements of
   * the Object[]): each sends from an array of distinct values, received as
   * plain objects, against positions worked out by hand.
   */
  private static void otherConstructors() {
    Datatype pairOf = Datatype.Contiguous(2, MPI.OBJECT);
    Object[][] cases = {
      // datatype, items, offset, the elements they pick in order
      {Datatype.Indexed(new int[] {2, 1}, new int[] {3, 0}, MPI.OBJECT), 2, 0, new int[] {3, 4, 0, 8, 9, 5}},
      {Datatype.Indexed_block(2, new int[] {1, 5}, MPI.OBJECT), 1, 2, new int[] {3, 4, 7, 8}},
      {Datatype.Hvector(2, 2, 5, MPI.OBJECT), 1, 0, new int[] {0, 1, 5, 6}},
      {Datatype.Hindexed(new int[] {1, 2}, new long[] {6, 2}, MPI.OBJECT), 1, 1, new int[] {7, 3, 4}},
      {Datatype.Struct(new int[] {1, 2}, new long[] {4, 0}, new Datatype[] {MPI.OBJECT, pairOf}), 1, 0,
       new int[] {4, 0, 1, 2, 3}},
      {Datatype.Resized(MPI.OBJECT, 0, 3), 3, 1, new int[] {1, 4, 7}},
      {Datatype.Vector(2, 1, 3, MPI.OBJECT).Dup(), 2, 0, new int[] {0, 3, 4, 7}},
    };
    Object[] src = new Object[16];
    for (int i = 0; i < src.length; i++) {
      src[i] = "e" + i;
    }
    for (Object[] k : cases) {
      Datatype t = (Datatype) k[0];
      int[] picked = (int[]) k[3];
      Request q = c.Isend(src, (Integer) k[2], (Integer) k[1], t, rank, 12);
      Object[] got = new Object[picked.length];
      Status s = c.Recv(got, 0, picked.length, MPI.OBJECT, rank, 12);
      q.Wait();
      Object[] want = new Object[picked.length];
      for (int i = 0; i < picked.length; i++) {
        want[i] = src[picked[i]];
      }
      same(want, got, t + ": the elements it picks");
      Check.eq(picked.length, s.Get_count(MPI.OBJECT), t + ": count");
      t.Free();
    }
    Datatype sub = Datatype.Subarray(new int[] {4}, new int[] {2}, new int[] {1}, MPI.ORDER_C, MPI.OBJECT);
    Check.throwsExactly(IllegalArgumentException.class, null, () -> c.Send(src, 0, 1, sub, rank, 13),
                        "a Subarray of objects");
    sub.Free();
    pairOf.Free();
  }

  /** ANY_SOURCE and ANY_TAG with every other rank sending three messages of very different sizes at once. */
  private static void anySource() {
    int root = 0;
    int[] sizes = {1, 20000, 400000};  // a string, a list of 20 000 strings, a holder of 3 MiB
    if (rank == root) {
      int n = 3 * (size - 1);
      Object[][] bufs = new Object[n][1];
      Request[] rs = new Request[n];
      for (int k = 0; k < n; k++) {
        rs[k] = c.Irecv(bufs[k], 0, 1, MPI.OBJECT, MPI.ANY_SOURCE, MPI.ANY_TAG);
      }
      c.Barrier();
      Status[] st = Request.Waitall(rs);
      Set<String> seen = new HashSet<>();
      for (int k = 0; k < n; k++) {
        Object o = bufs[k][0];
        int from = st[k].source, which = st[k].tag;
        Check.isTrue(seen.add(from + "/" + which), "each message arrives once");
        same(payload(from, which, sizes[which]), o, "from rank " + from + " message " + which);
      }
      Check.eq(n, seen.size(), "every message of every sender");
      // And blocking receives of ANY_SOURCE, the messages in the other order of sizes.
      c.Barrier();
      for (int k = 0; k < n; k++) {
        Status s = new Status();
        Object o = c.Recv_object(MPI.ANY_SOURCE, MPI.ANY_TAG, s);
        same(payload(s.source, s.tag, sizes[s.tag]), o, "Recv of ANY_SOURCE");
      }
    } else {
      c.Barrier();
      Request[] rs = new Request[3];
      for (int k = 0; k < 3; k++) {
        rs[k] = c.Isend_object(payload(rank, k, sizes[k]), root, k);
      }
      Request.Waitall(rs);
      c.Barrier();
      for (int k = 2; k >= 0; k--) {
        c.Send_object(payload(rank, k, sizes[k]), root, k);
      }
    }
    c.Barrier();  // no rank's next messages may meet the wildcard receives
  }

  /** The k-th message of rank r in anySource. */
  private static Object payload(int r, int k, int n) {
    if (k == 0) {
      return "from " + r;
    }
    if (k == 1) {
      List<String> l = new ArrayList<>();
      for (int i = 0; i < n; i++) {
        l.add(r + ":" + i);
      }
      return l;
    }
    return new ObjectTestHelp.Holder("rank " + r, n);
  }

  /** Cancel and Free of pending object receives: nothing stored, the message stays for another receive; or stored. */
  private static void cancelAndFreeReceives() {
    Object[] b = {"untouched"};
    Request q = c.Irecv(b, 0, 1, MPI.OBJECT, rank, 40);
    q.Cancel();
    Status s = q.Wait();
    Check.isTrue(s.Test_cancelled(), "a cancelled object receive");
    Check.eq(0, s.Get_count(MPI.OBJECT), "cancelled: no object");
    Check.eq("untouched", b[0], "cancelled: nothing stored");
    c.Send_object("after the cancel", rank, 40);
    Check.eq("after the cancel", c.Recv_object(rank, 40), "the message goes to the next receive");

    q = c.Irecv(b, 0, 1, MPI.OBJECT, rank, 41);
    q.Free();
    Check.isTrue(q.Is_null(), "freed");
    c.Send_object("after the free", rank, 41);
    Check.eq("after the free", c.Recv_object(rank, 41), "a freed receive leaves the message for the next");
    Check.eq("untouched", b[0], "freed before the message: nothing stored");

    q = c.Irecv(b, 0, 1, MPI.OBJECT, rank, 42);
    Request sq = c.Issend(new Object[] {"arrived"}, 0, 1, MPI.OBJECT, rank, 42);
    sq.Wait();  // the receive has taken the message
    q.Free();
    Check.eq("arrived", b[0], "freed after the message arrived: stored by Free");
    Check.isTrue(c.Iprobe(rank, 42) == null, "nothing left queued");
  }

  /** Forced collections between post and completion, and requests dropped while pending. */
  private static void collections() {
    for (Object m : messages) {
      Object[] b = new Object[1];
      Request q = c.Irecv(b, 0, 1, MPI.OBJECT, prev, 8);
      Request sq = c.Isend_object(m, next, 8);
      ObjectTestHelp.collect();
      Request.Waitall(new Request[] {q, sq});
      same(m, b[0], "collected between post and completion");
    }
    // A receive dropped while pending is cancelled: the message goes to a later receive.
    int before = ObjectTestHelp.recordsAlive();
    c.Irecv(new Object[1], 0, 1, MPI.OBJECT, rank, 9);
    Check.eq(before, ObjectTestHelp.awaitRecords(before), "the dropped receive's record is released");
    c.Send_object("for the next receive", rank, 9);
    Check.eq("for the next receive", c.Recv_object(rank, 9), "a dropped receive was cancelled");
    // A send dropped while pending still goes out.
    c.Isend_object(messages.get(messages.size() - 5), rank, 10);
    ObjectTestHelp.collect();
    MPI.COMM_SELF.Barrier();  // drains the free list: the send is released while it waits for its receive
    same(messages.get(messages.size() - 5), c.Recv_object(rank, 10), "a dropped send still goes out");
  }

  /** More objects than the receive has room for: MPI's truncation error, through a handler that returns. */
  private static void truncation() {
    Intracomm d = c.Dup();
    d.Set_errhandler(MPI.ERRORS_RETURN);
    Object[] b = marked(3);
    d.Send(new Object[] {"a", "b", "c"}, 0, 3, MPI.OBJECT, rank, 1);  // eager: a small message to itself
    MPIException e = (MPIException) Check.throwsExactly(MPIException.class, null,
        () -> d.Recv(b, 1, 2, MPI.OBJECT, rank, 1), "Recv of three objects into room for two");
    Check.eq(MPI.ERR_TRUNCATE, e.getErrorClass(), "the truncation error");
    Check.isTrue(e.getMessage().contains("holds 3 objects, the receive has room for 2"), e.getMessage());
    same(new Object[] {"unwritten 0", "a", "b"}, b, "the first two are stored");
    Request q = d.Irecv(b, 0, 1, MPI.OBJECT, rank, 2);
    d.Send(new Object[] {"x", "y"}, 0, 2, MPI.OBJECT, rank, 2);
    Status s = new Status();
    Check.throwsExactly(MPIException.class, null, () -> q.Wait(s), "Wait of a truncated object receive");
    Check.eq(MPI.ERR_TRUNCATE, s.Get_error(), "its status's error");
    Check.eq(1, s.Get_count(MPI.OBJECT), "its status's count: what was stored");
    Check.eq("x", b[0], "stored");
    Check.isTrue(q.Is_null(), "the request is complete");
    d.Send_object("still works", rank, 3);
    Check.eq("still works", d.Recv_object(rank, 3), "the communicator works on");
    d.Free();
  }

  /** Objects that cannot be sent, messages that are not object messages, buffers that cannot hold what arrives. */
  private static void errors() {
    Throwable t = fails(() -> c.Send_object(new ObjectTestHelp.Wrapper(new ObjectTestHelp.Opaque(1)), rank, 5),
                        "a graph with an object that is not serializable", "is not serializable",
                        "ObjectTestHelp$Opaque", "nothing was sent");
    Check.isTrue(t.getCause() instanceof java.io.NotSerializableException, "cause: NotSerializableException");
    fails(() -> c.Isend_object(new ObjectTestHelp.Opaque(2), rank, 5), "Isend of an object not serializable",
          "is not serializable");
    c.Send_object("next", rank, 5);
    Check.eq("next", c.Recv_object(rank, 5), "nothing was sent before");

    Request q = c.Isend(new int[] {1, 2, 3}, 0, 3, MPI.INT, rank, 6);
    fails(() -> c.Recv_object(rank, 6), "ints received as objects", "is not an object message", "12 bytes",
          "the message from rank " + rank + " with tag 6");
    q.Wait();
    Check.isTrue(c.Iprobe(rank, 6) == null, "nothing left queued");
    byte[] bytes = ObjectTestHelp.encoded("x");
    bytes[ObjectCodec.HEADER + 6] ^= 0x55;  // corrupt the stream
    q = c.Isend(bytes, 0, bytes.length, MPI.BYTE, rank, 6);
    Object[] into = {"untouched"};
    fails(() -> c.Irecv(into, 0, 1, MPI.OBJECT, rank, 6).Wait(), "a corrupt stream", "does not deserialize",
          "received and dropped");
    Check.eq("untouched", into[0], "nothing stored");
    q.Wait();

    String[] strings = {"untouched"};
    c.Send_object(42, rank, 7);
    fails(() -> c.Recv(strings, 0, 1, MPI.OBJECT, rank, 7), "an Integer for a String[]", "cannot hold");
    Check.eq("untouched", strings[0], "nothing stored");
    c.Send_object("fits", rank, 7);
    c.Recv(strings, 0, 1, MPI.OBJECT, rank, 7);
    Check.eq("fits", strings[0], "a String into a String[]");

    Check.throwsExactly(IllegalArgumentException.class, null,
        () -> c.Send(new int[] {1}, 0, 1, MPI.OBJECT, rank, 8), "an int[] with MPI.OBJECT");
    Check.throwsExactly(IllegalArgumentException.class, null,
        () -> c.Send(new Object[] {1}, 0, 1, MPI.INT, rank, 8), "an Object[] with MPI.INT");
    Check.throwsExactly(ArrayIndexOutOfBoundsException.class, null,
        () -> c.Recv(new Object[2], 1, 2, MPI.OBJECT, rank, 8), "items beyond the array");

    // Isend serializes at once: a change right after the call does not travel.
    List<String> changing = new ArrayList<>(Arrays.asList("as", "sent"));
    q = c.Isend_object(changing, rank, 9);
    changing.add("later");
    Check.eq(Arrays.asList("as", "sent"), c.Recv_object(rank, 9), "what was sent is what Isend saw");
    q.Wait();
  }

  /** Object messages on an intercommunicator: the ranks of even and of odd rank, each to the other group's first. */
  private static void intercomm() {
    if (size < 2) {
      return;
    }
    int color = rank % 2;
    Intracomm half = c.Split(color, rank);
    Intercomm inter = half.Intercomm_create(0, c, 1 - color, 77);  // the other group's leader: rank 1 - color of c
    int local = half.Rank(), remote = inter.Remote_size();
    Request q = inter.Isend_object(List.of(color, local), 0, 5);
    if (local == 0) {
      Set<Integer> seen = new HashSet<>();
      for (int k = 0; k < remote; k++) {
        Status s = new Status();
        Object o = inter.Recv_object(MPI.ANY_SOURCE, 5, s);
        same(List.of(1 - color, s.source), o, "from rank " + s.source + " of the other group");
        seen.add(s.source);
      }
      Check.eq(remote, seen.size(), "one from each rank of the other group");
    }
    q.Wait();
    inter.Free();
    half.Free();
  }

  /** An object whose serialization sends an object message itself. */
  private static void nested() {
    c.Send_object(new ObjectTestHelp.Chatty("outer"), rank, 11);
    Object got = c.Recv_object(rank, 11);
    Check.eq("outer", ((ObjectTestHelp.Chatty) got).text, "the outer message");
    Check.eq("inner of outer", MPI.COMM_SELF.Recv_object(0, 99), "the message sent while serializing");
  }
}
