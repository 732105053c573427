package mpi;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.atomic.AtomicInteger;
import testkit.Check;

/**
 * Matched probes (Mprobe, Improbe) and their receives (Mrecv, Imrecv), at 1
 * rank and more: the cases of mpi4py's test_p2p_buf_matched on COMM_SELF,
 * its duplicate and the world; messages from several senders probed with
 * ANY_SOURCE and sized from the probe's status; threads of one rank that
 * probe the same senders at once, each receiving exactly the message it
 * probed; MESSAGE_NO_PROC; mistakes and MPI's truncation error.
 */
public class MatchedProbeTest {
  static int rank, size;

  public static void main(String[] args) {
    int level = MPI.Init_thread(args, MPI.THREAD_MULTIPLE);
    rank = MPI.COMM_WORLD.Rank();
    size = MPI.COMM_WORLD.Size();
    Check.rank(rank);
    int before = P2PTestHelp.recordsAlive();
    onSelf(MPI.COMM_SELF);
    Intracomm dup = MPI.COMM_SELF.Dup();
    onSelf(dup);
    dup.Free();
    if (size > 1) {
      pairs(MPI.COMM_WORLD);
      severalSenders(MPI.COMM_WORLD);
      if (level == MPI.THREAD_MULTIPLE) {
        threads();
      } else {
        System.out.println("MatchedProbeTest: MPI gives no THREAD_MULTIPLE; the threaded case is left out");
      }
    }
    noProc();
    mistakes();
    Check.eq(before, P2PTestHelp.recordsAlive(), "records alive at the end");
    MPI.Finalize();
    Check.done("MatchedProbeTest");
  }

  /** mpi4py's testIMProbe and the size 1 branch of testProbeRecv, on a communicator of one process. */
  static void onSelf(Intracomm comm) {
    Check.isTrue(comm.Improbe(MPI.ANY_SOURCE, MPI.ANY_TAG) == null, "Improbe with nothing sent: null");
    Status untouched = new Status();
    untouched.source = -77;
    Check.isTrue(comm.Improbe(MPI.ANY_SOURCE, MPI.ANY_TAG, untouched) == null, "Improbe with a status: null");
    Check.eq(-77, untouched.source, "Improbe that finds nothing leaves the status");
    for (int n = 0; n <= 3; n++) {
      int[] send = new int[n];
      Arrays.fill(send, n);
      // Isend, Mprobe, Imrecv, Waitall.
      int[] got = filled(n, -1);
      Request s = comm.Isend(send, 0, n, MPI.INT, 0, 0);
      Message m = comm.Mprobe(0, 0);
      Check.isTrue(!m.Is_null() && !m.Is_no_proc(), "Mprobe: a message");
      Check.eq(4 * n, m.Get_status().elements, "Mprobe: the status's bytes");
      Request r = m.Imrecv(got, 0, n, MPI.INT);
      Check.isTrue(m.Is_null(), "Imrecv: the message is null at once");
      Check.isTrue(!s.Is_null() && !r.Is_null(), "requests pending before Waitall");
      Request.Waitall(new Request[] {s, r});
      Check.isTrue(s.Is_null() && r.Is_null(), "requests null after Waitall");
      Check.eq(send, got, "Imrecv of " + n + " ints");
      // Isend, Mprobe with a status, Mrecv.
      Check.isTrue(comm.Improbe(0, 0) == null, "Improbe between messages: null");
      got = filled(n, -1);
      s = comm.Isend(send, 0, n, MPI.INT, 0, 0);
      Status probed = new Status();
      m = comm.Mprobe(0, 0, probed);
      Check.isTrue(m.Get_status() == probed, "Mprobe fills and keeps the status given");
      Check.eq(n, probed.Get_count(MPI.INT), "Mprobe: Get_count");
      Status st = m.Mrecv(got, 0, n, MPI.INT);
      Check.isTrue(m.Is_null(), "Mrecv: the message is null afterwards");
      Check.eq(0, st.source, "Mrecv: source");
      Check.eq(n, st.Get_count(MPI.INT), "Mrecv: count");
      s.Wait();
      Check.eq(send, got, "Mrecv of " + n + " ints");
      // Probe first, then Improbe finds it.
      s = comm.Isend(send, 0, n, MPI.INT, 0, 0);
      comm.Probe(0, 0);
      m = comm.Improbe(0, 0);
      Check.isTrue(m != null, "Improbe after Probe: the message");
      got = filled(n, -1);
      m.Mrecv(got, 0, n, MPI.INT);
      s.Wait();
      Check.eq(send, got, "Improbe, Mrecv of " + n + " ints");
    }
  }

  static int[] filled(int n, int v) {
    int[] a = new int[n];
    Arrays.fill(a, v);
    return a;
  }

  /** mpi4py's world branch of testProbeRecv: ranks 0 and 1 exchange, Mprobe and Improbe; a direct buffer too. */
  static void pairs(Intracomm comm) {
    for (int n = 0; n <= size; n++) {
      int[] send = filled(n, n);
      ByteBuffer direct = ByteBuffer.allocateDirect(4 * n + 4).order(ByteOrder.nativeOrder());
      if (rank == 0) {
        Check.isTrue(comm.Improbe(0, 0) == null, "rank 0: nothing to probe");
        comm.Send(send, 0, n, MPI.INT, 1, 0);
        int[] got = filled(n, -1);
        comm.Mprobe(1, 0).Mrecv(got, 0, n, MPI.INT);
        Check.eq(send, got, "rank 0: Mprobe, Mrecv from rank 1");
        comm.Send(send, 0, n, MPI.INT, 1, 1);
        Message m = null;
        while (m == null) m = comm.Improbe(1, 1);
        m.Imrecv(direct, 1, n, MPI.INT).Wait();
        for (int i = 0; i < n; i++) Check.eq(n, direct.getInt(4 + 4 * i), "rank 0: Imrecv into a direct buffer");
      } else if (rank == 1) {
        Check.isTrue(comm.Improbe(1, 0) == null, "rank 1: nothing to probe");
        int[] got = filled(n, -1);
        Message m = comm.Mprobe(0, 0);
        m.Mrecv(got, 0, n, MPI.INT);
        Check.eq(send, got, "rank 1: Mprobe, Mrecv from rank 0");
        comm.Send(send, 0, n, MPI.INT, 0, 0);
        m = null;
        while (m == null) m = comm.Improbe(0, 1);
        got = filled(n, -1);
        m.Imrecv(got, 0, n, MPI.INT).Wait();
        Check.eq(send, got, "rank 1: Improbe, Imrecv");
        comm.Send(send, 0, n, MPI.INT, 0, 1);
      }
    }
    comm.Barrier();
  }

  /** The length of message j of sender r, and its element i. */
  static int length(int r, int j) {
    return 1 + (r * 7 + j * 3) % 11;
  }

  static long element(int r, int j, int i) {
    return 1_000_000L * r + 1000L * j + i;
  }

  /**
   * Every other rank sends rank 0 twelve messages of lengths of their own,
   * on tags 0 to 2; rank 0 probes ANY_SOURCE and ANY_TAG, sizes each receive
   * from the probe's status, and receives with Mrecv or Imrecv, by Mprobe or
   * by an Improbe loop in turn. Each sender's messages arrive in its order.
   */
  static void severalSenders(Intracomm comm) {
    int per = 12;
    if (rank != 0) {
      List<Request> sends = new ArrayList<>();
      for (int j = 0; j < per; j++) {
        long[] msg = new long[length(rank, j)];
        for (int i = 0; i < msg.length; i++) msg[i] = element(rank, j, i);
        sends.add(comm.Isend(msg, 0, msg.length, MPI.LONG, 0, j % 3));
      }
      Request.Waitall(sends.toArray(new Request[0]));
    } else {
      int[] nextOf = new int[size];
      for (int k = 0; k < per * (size - 1); k++) {
        Message m;
        if (k % 2 == 0) {
          m = comm.Mprobe(MPI.ANY_SOURCE, MPI.ANY_TAG);
        } else {
          while ((m = comm.Improbe(MPI.ANY_SOURCE, MPI.ANY_TAG)) == null) Thread.yield();
        }
        Status probed = m.Get_status();
        int from = probed.source;
        int j = nextOf[from]++;
        Check.eq(j % 3, probed.tag, "message " + j + " of rank " + from + ": tag");
        int n = probed.Get_count(MPI.LONG);
        Check.eq(length(from, j), n, "message " + j + " of rank " + from + ": length from the probe");
        long[] got = new long[n + 2];
        Status st;
        if (k % 3 == 0) {
          st = m.Imrecv(got, 1, n, MPI.LONG).Wait();
        } else {
          st = m.Mrecv(got, 1, n, MPI.LONG);
        }
        Check.eq(from, st.source, "the receive gives the probed message's source");
        boolean ok = got[0] == 0 && got[n + 1] == 0;
        for (int i = 0; i < n; i++) ok &= got[1 + i] == element(from, j, i);
        Check.isTrue(ok, "message " + j + " of rank " + from + ": its elements");
      }
      for (int r = 1; r < size; r++) Check.eq(per, nextOf[r], "every message of rank " + r);
    }
    comm.Barrier();
  }

  /**
   * At THREAD_MULTIPLE: rank 0 runs three threads that each Mprobe
   * ANY_SOURCE and Mrecv exactly the probed length, while the other ranks
   * send messages whose length differs from message to message. A message
   * taken by another thread between one thread's probe and its receive (as
   * Probe and Recv allow) would come out with the wrong length; each must
   * arrive whole, once.
   */
  static void threads() {
    Intracomm comm = MPI.COMM_WORLD.Dup();
    int per = 40;
    int total = per * (size - 1);
    if (rank != 0) {
      for (int j = 0; j < per; j++) {
        int[] msg = new int[length(rank, j) + 1];
        msg[0] = j;
        for (int i = 1; i < msg.length; i++) msg[i] = rank;
        comm.Send(msg, 0, msg.length, MPI.INT, 0, 5);
      }
    } else {
      AtomicInteger taken = new AtomicInteger();
      ConcurrentHashMap<Long, Boolean> seen = new ConcurrentHashMap<>();
      List<String> wrong = java.util.Collections.synchronizedList(new ArrayList<>());
      Thread[] workers = new Thread[3];
      for (int t = 0; t < workers.length; t++) {
        workers[t] = new Thread(() -> {
          while (taken.getAndIncrement() < total) {
            Message m = comm.Mprobe(MPI.ANY_SOURCE, 5);
            int n = m.Get_status().Get_count(MPI.INT);
            int from = m.Get_status().source;
            int[] got = new int[n];
            Status st = m.Mrecv(got, 0, n, MPI.INT);
            if (st.source != from || n != length(from, got[0]) + 1) {
              wrong.add("from " + from + ": " + n + " ints, message " + got[0]);
            }
            if (seen.put(((long) from << 32) | got[0], Boolean.TRUE) != null) {
              wrong.add("message " + got[0] + " of rank " + from + " twice");
            }
          }
        }, "prober-" + t);
        workers[t].start();
      }
      for (Thread w : workers) {
        try {
          w.join();
        } catch (InterruptedException e) {
          Check.fail("interrupted");
        }
      }
      Check.eq(0, wrong.size(), "threads' matched receives: " + wrong);
      Check.eq(total, seen.size(), "threads' matched receives: every message once");
    }
    comm.Barrier();
    comm.Free();
  }

  /** MESSAGE_NO_PROC: what a probe of PROC_NULL gives; receiving it returns at once, any number of times. */
  static void noProc() {
    Intracomm comm = MPI.COMM_WORLD;
    Message m = comm.Mprobe(MPI.PROC_NULL, 3);
    Check.isTrue(m == MPI.MESSAGE_NO_PROC, "Mprobe of PROC_NULL: MESSAGE_NO_PROC");
    Check.isTrue(m.Is_no_proc() && !m.Is_null(), "MESSAGE_NO_PROC: not null");
    Check.isTrue(comm.Improbe(MPI.PROC_NULL, MPI.ANY_TAG) == MPI.MESSAGE_NO_PROC, "Improbe of PROC_NULL");
    Status probed = new Status();
    comm.Mprobe(MPI.PROC_NULL, 0, probed);
    Check.eq(MPI.PROC_NULL, probed.source, "Mprobe of PROC_NULL: source");
    Check.eq(MPI.ANY_TAG, probed.tag, "Mprobe of PROC_NULL: tag");
    Status s1 = m.Get_status(), s2 = m.Get_status();
    Check.isTrue(s1 != s2, "MESSAGE_NO_PROC: a new status each time");
    Check.eq(MPI.PROC_NULL, s1.source, "MESSAGE_NO_PROC status: source");
    Check.eq(0, s1.Get_count(MPI.INT), "MESSAGE_NO_PROC status: count");
    int[] buf = {4, 5};
    for (int i = 0; i < 2; i++) {
      Status st = MPI.MESSAGE_NO_PROC.Mrecv(buf, 0, 2, MPI.INT);
      Check.eq(MPI.PROC_NULL, st.source, "Mrecv of MESSAGE_NO_PROC: source");
      Check.eq(0, st.Get_count(MPI.INT), "Mrecv of MESSAGE_NO_PROC: count");
      st = MPI.MESSAGE_NO_PROC.Imrecv(buf, 0, 2, MPI.INT).Wait();
      Check.eq(MPI.PROC_NULL, st.source, "Imrecv of MESSAGE_NO_PROC: source");
    }
    Check.eq(new int[] {4, 5}, buf, "MESSAGE_NO_PROC writes nothing");
    Check.isTrue(MPI.MESSAGE_NO_PROC.Is_no_proc(), "MESSAGE_NO_PROC stays itself");
  }

  /** A message received twice, bad arguments, and a receive too short under ERRORS_RETURN. */
  static void mistakes() {
    Intracomm comm = MPI.COMM_SELF.Dup();
    comm.Set_errhandler(MPI.ERRORS_RETURN);
    int[] buf = new int[4];
    Request s = comm.Isend(new int[] {1, 2, 3}, 0, 3, MPI.INT, 0, 9);
    Message m = comm.Mprobe(0, 9);
    Check.throwsExactly(java.nio.ReadOnlyBufferException.class, null,
        () -> m.Mrecv(ByteBuffer.allocateDirect(16).asReadOnlyBuffer(), 0, 3, MPI.INT), "Mrecv into a read-only buffer");
    Check.throwsExactly(ArrayIndexOutOfBoundsException.class, null, () -> m.Mrecv(buf, 2, 3, MPI.INT),
        "Mrecv beyond the array");
    Check.isTrue(!m.Is_null(), "a refused Mrecv leaves the message to receive");
    m.Mrecv(buf, 0, 3, MPI.INT);
    s.Wait();
    Check.eq(new int[] {1, 2, 3, 0}, buf, "the message after refused receives");
    Check.throwsExactly(IllegalStateException.class, "the message was received already",
        () -> m.Mrecv(buf, 0, 3, MPI.INT), "Mrecv twice");
    Check.throwsExactly(IllegalStateException.class, "the message was received already",
        () -> m.Imrecv(buf, 0, 3, MPI.INT), "Imrecv after Mrecv");
    Check.throwsExactly(IllegalArgumentException.class, null, () -> comm.Mprobe(1, 0), "Mprobe of a rank outside");
    Check.throwsExactly(IllegalArgumentException.class, null, () -> comm.Improbe(0, -5), "Improbe of a bad tag");
    Check.throwsExactly(NullPointerException.class, "status", () -> comm.Mprobe(0, 0, null), "Mprobe(null status)");

    // MPI's truncation error: an exception, the part MPI wrote stored, the message gone.
    s = comm.Isend(new int[] {7, 8, 9}, 0, 3, MPI.INT, 0, 10);
    Message t = comm.Mprobe(0, 10);
    int[] small = new int[3];
    Status st = new Status();
    MPIException e = (MPIException) Check.throwsExactly(MPIException.class, null,
        () -> t.Mrecv(small, 0, 2, MPI.INT, st), "Mrecv of a longer message");
    Check.eq(MPI.ERR_TRUNCATE, e.getErrorClass(), "Mrecv of a longer message: ERR_TRUNCATE");
    Check.isTrue(e.getMessage().startsWith("MPI_Mrecv in Message.Mrecv: "), "the message names the call");
    Check.isTrue(t.Is_null(), "a failed Mrecv has taken the message");
    s.Wait();
    comm.Free();
  }
}
