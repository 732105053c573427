package mpi;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.ArrayBlockingQueue;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.atomic.AtomicBoolean;
import testkit.Check;

/**
 * THREAD_MULTIPLE, what threads share: requests, statuses, the free list.
 * Two ranks, which do the same. args[0]:
 *
 * <ul>
 *   <li>"handoff": one thread posts receives and sends, another completes
 *       them (Waitall, Waitany, Wait, or Free for a send) and checks what
 *       arrived in the poster's arrays.
 *   <li>"held": a request that one thread waits on in Waitany counts as the
 *       null request to another thread's Waitall or Test (which MPI does not
 *       allow), and stays whole: once the Waitany returns with another
 *       request, it is pending again, and dropping it cancels its receive
 *       (the message then goes to a later receive) and frees its record.
 *   <li>"statuses": a million statuses made by eight threads at once, from
 *       receives from PROC_NULL and real ones on COMM_SELF; the real ones are
 *       kept and read at the end.
 *   <li>"collect": threads drop pending receives, sends in flight, statuses,
 *       datatypes and groups while another thread forces collections; every
 *       message still arrives whole, every record is freed, and no MPI call
 *       runs on the JVM's own threads (collector, reference handler).
 * </ul>
 */
public class CrossThreadTest {
  public static void main(String[] args) throws Exception {
    ThreadsTestHelp.markCaller();
    ThreadsTestHelp.start(args, "multiple");
    int records = ThreadsTestHelp.recordsAlive();
    switch (args[0]) {
      case "handoff": handoff(); break;
      case "held": held(); break;
      case "statuses": statuses(); break;
      case "collect": collect(); break;
      default: throw new IllegalArgumentException(args[0]);
    }
    ThreadsTestHelp.collectUntilRecords(records, 30);
    Check.eq(0L, ThreadsTestHelp.unmarkedCalls(), "no MPI call on the JVM's own threads");
    MPI.COMM_WORLD.Barrier();
    MPI.Finalize();
    Check.done("CrossThreadTest " + args[0]);
  }

  // ---- handoff ----

  static final int BATCHES = 300;

  /** What the poster hands over: its requests, the receive's array, the batch number. */
  static final class Batch {
    final Request[] requests;
    final int[] into;
    final int number;

    Batch(Request[] requests, int[] into, int number) {
      this.requests = requests;
      this.into = into;
      this.number = number;
    }
  }

  static void handoff() throws Exception {
    Intracomm world = MPI.COMM_WORLD;
    int rank = world.Rank(), peer = 1 - rank;
    BlockingQueue<Batch> queue = new ArrayBlockingQueue<>(16);
    ThreadsTestHelp.together("handoff", 2, 90, id -> {
      if (id == 0) {
        for (int b = 0; b < BATCHES; b++) {
          int n = 1 + b % 13;
          int[] into = new int[n + 1];
          into[n] = -5;
          int[] out = new int[n];
          for (int i = 0; i < n; i++) out[i] = rank * 100_000 + b * 100 + i;
          Request recv = world.Irecv(into, 0, n, MPI.INT, peer, b);
          Request send = world.Isend(out, 0, n, MPI.INT, peer, b);
          queue.put(new Batch(new Request[] {recv, send}, into, b));
        }
      } else {
        for (int k = 0; k < BATCHES; k++) {
          Batch batch = queue.take();
          int b = batch.number, n = 1 + b % 13;
          Request[] reqs = batch.requests;
          Status st;
          switch (b % 4) {
            case 0:
              st = Request.Waitall(reqs)[0];
              break;
            case 1:
              Status first = Request.Waitany(reqs), second = Request.Waitany(reqs);
              st = first.index == 0 ? first : second;
              Check.eq(1, first.index + second.index, "Waitany gives both requests of batch " + b);
              break;
            case 2:
              st = reqs[0].Wait();
              reqs[1].Wait();
              break;
            default:
              reqs[1].Free();  // the send goes out all the same
              while ((st = reqs[0].Test()) == null) {
                Thread.yield();
              }
              break;
          }
          for (int i = 0; i < n; i++) {
            Check.eq(peer * 100_000 + b * 100 + i, batch.into[i], "batch " + b + " item " + i
                + ", posted on one thread, completed on another");
          }
          Check.eq(-5, batch.into[n], "batch " + b + ": nothing past its items");
          Check.eq(peer, st.source, "batch " + b + ": source");
          Check.eq(b, st.tag, "batch " + b + ": tag");
          Check.eq(n, st.Get_count(MPI.INT), "batch " + b + ": count");
          Check.isTrue(reqs[0].Is_null() && reqs[1].Is_null(), "batch " + b + ": both requests done");
        }
      }
    });
  }

  // ---- held ----

  static void held() throws Exception {
    Intracomm world = MPI.COMM_WORLD;
    int rank = world.Rank();
    int base = ThreadsTestHelp.recordsAlive();
    if (rank == 1) {
      // Helper: send q's message when told, r's only once rank 0 has dropped r.
      world.Recv(new int[1], 0, 1, MPI.INT, 0, 902);
      world.Send(new int[] {901}, 0, 1, MPI.INT, 0, 901);
      world.Send(new int[] {777}, 0, 1, MPI.INT, 0, 800);
      world.Recv(new int[1], 0, 1, MPI.INT, 0, 903);
      world.Send(new int[] {900, 42}, 0, 2, MPI.INT, 0, 900);
      return;
    }
    int[] a = {-1, -1}, bq = {-1};
    // r and q: only in this array, so that r can be dropped below.
    Request[] rq = {world.Irecv(a, 0, 2, MPI.INT, 1, 900), world.Irecv(bq, 0, 1, MPI.INT, 1, 901)};
    int[] index = {-2};
    Thread waiter = new Thread(() -> {
      ThreadsTestHelp.markCaller();
      index[0] = Request.Waitany(rq).index;
    }, "waiter");
    waiter.start();
    ThreadsTestHelp.await(() -> ThreadsTestHelp.inNative(waiter, "waitany"), 30, "the waiter inside Waitany");
    // r is the waiter's now: to this thread it is the null request.
    Status[] st = Request.Waitall(new Request[] {rq[0]});
    Check.eq(MPI.ANY_SOURCE, st[0].source, "Waitall on a request held by another thread: the empty status");
    Check.eq(MPI.ANY_TAG, st[0].tag, "its tag");
    // The same for the calls on one request: a request held elsewhere is null here.
    int[] c = {-1};
    Request s = world.Irecv(c, 0, 1, MPI.INT, 1, 800);
    Thread single = new Thread(() -> {
      ThreadsTestHelp.markCaller();
      s.Wait();
    }, "single");
    single.start();
    ThreadsTestHelp.await(() -> ThreadsTestHelp.inNative(single, "waitFor"), 30, "the other thread inside Wait");
    Status t = s.Test();
    Check.isTrue(t != null && t.source == MPI.ANY_SOURCE, "Test of a request held by another thread: null request");
    s.Free();  // nothing to free here: the other thread holds it
    world.Send(new int[] {1}, 0, 1, MPI.INT, 1, 902);
    waiter.join(30_000);
    single.join(30_000);
    Check.isTrue(!waiter.isAlive() && !single.isAlive(), "both waits returned");
    Check.eq(1, index[0], "Waitany completed q");
    Check.eq(901, bq[0], "q's message");
    Check.eq(777, c[0], "the single wait got its message");
    Check.isTrue(rq[1].Is_null() && s.Is_null(), "q and s complete");
    Check.isTrue(!rq[0].Is_null(), "r is pending again after the Waitany");
    Check.eq(base + 1, ThreadsTestHelp.recordsAlive(), "r's record alone is alive");
    // Dropped now, r's receive is cancelled and its record freed (it kept its free-list entry).
    rq[0] = null;
    ThreadsTestHelp.collectUntilRecords(base, 30);
    world.Send(new int[] {1}, 0, 1, MPI.INT, 1, 903);
    int[] late = new int[2];
    world.Recv(late, 0, 2, MPI.INT, 1, 900);
    Check.eq(new int[] {900, 42}, late, "the message of the dropped receive goes to a later one");
    Check.eq(new int[] {-1, -1}, a, "the dropped receive stored nothing");
  }

  // ---- statuses ----

  static final int STATUS_THREADS = 8, PER_THREAD = 125_000, KEEP_EVERY = 64;

  static void statuses() throws Exception {
    Intracomm self = MPI.COMM_SELF, world = MPI.COMM_WORLD;
    ThreadsTestHelp.together("statuses", STATUS_THREADS, 120, t -> {
      List<Status> kept = new ArrayList<>();
      int[] buf = new int[8], in = new int[8];
      for (int i = 0; i < PER_THREAD; i++) {
        if (i % KEEP_EVERY == 0) {
          int n = (i / KEEP_EVERY) % 6;
          buf[0] = i;
          Status s = self.Sendrecv(buf, 0, n, MPI.INT, 0, t, in, 0, 8, MPI.INT, 0, t);
          kept.add(s);
        } else {
          Status s = world.Recv(buf, 0, 1, MPI.INT, MPI.PROC_NULL, t);
          if (s.source != MPI.PROC_NULL || s.tag != MPI.ANY_TAG || s.elements != 0
              || (i % 4096 == 1 && s.Get_count(MPI.INT) != 0)) {
            Check.fail("status " + i + " of thread " + t + " from PROC_NULL: source " + s.source + ", tag " + s.tag
                + ", bytes " + s.elements);
          }
        }
      }
      for (int k = 0; k < kept.size(); k++) {
        Status s = kept.get(k);
        if (s.source != 0 || s.tag != t || s.Get_count(MPI.INT) != k % 6) {
          Check.fail("kept status " + k + " of thread " + t + ": source " + s.source + ", tag " + s.tag + ", count "
              + s.Get_count(MPI.INT) + ", expected 0, " + t + ", " + k % 6);
        }
      }
      Check.isTrue(true, "thread " + t + ": " + PER_THREAD + " statuses");
    });
  }

  // ---- collect ----

  static final int DROPPERS = 4, DROP_ROUNDS = 300;

  static void collect() throws Exception {
    Intracomm world = MPI.COMM_WORLD;
    int rank = world.Rank(), peer = 1 - rank;
    AtomicBoolean running = new AtomicBoolean(true);
    Thread collector = new Thread(() -> {
      // This thread never calls the binding: it makes garbage and collects it.
      List<byte[]> junk = new ArrayList<>();
      while (running.get()) {
        for (int i = 0; i < 8; i++) junk.add(new byte[64 * 1024]);
        junk.clear();
        System.gc();
        try {
          Thread.sleep(3);
        } catch (InterruptedException e) {
          return;
        }
      }
    }, "collector");
    collector.start();
    ThreadsTestHelp.together("dropper", DROPPERS, 120, t -> {
      for (int r = 0; r < DROP_ROUNDS; r++) {
        // A receive that no message matches, dropped: cancelled when collected.
        world.Irecv(new int[4], 0, 4, MPI.INT, peer, 2000 + t);
        // A send dropped while it may be in flight: it still arrives, and its memory is freed.
        int[] out = new int[64 + r % 32];
        for (int i = 0; i < out.length; i++) out[i] = rank * 1_000_000 + t * 10_000 + r * 10 + i % 10;
        world.Isend(out, 0, out.length, MPI.INT, peer, 3000 + t);
        new Status();
        Datatype.Contiguous(1 + r % 4, MPI.INT);
        world.Group();
        int[] in = new int[96];
        Status s = world.Recv(in, 0, 96, MPI.INT, peer, 3000 + t);
        int n = s.Get_count(MPI.INT);
        Check.eq(64 + r % 32, n, "dropper " + t + " round " + r + ": count of the dropped send");
        for (int i = 0; i < n; i++) {
          if (in[i] != peer * 1_000_000 + t * 10_000 + r * 10 + i % 10) {
            Check.fail("dropper " + t + " round " + r + ": element " + i + " of the dropped send is " + in[i]);
          }
        }
        int[] echo = new int[2];
        world.Sendrecv(new int[] {r, t}, 0, 2, MPI.INT, peer, 4000 + t, echo, 0, 2, MPI.INT, peer, 4000 + t);
        Check.eq(new int[] {r, t}, echo, "dropper " + t + " round " + r + ": exchange beside the collections");
      }
    });
    running.set(false);
    collector.join(30_000);
    Check.isTrue(!collector.isAlive(), "the collector thread ended");
  }
}
