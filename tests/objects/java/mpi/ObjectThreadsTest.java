package mpi;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.atomic.AtomicReference;
import testkit.Check;

/**
 * Object messages from several threads. args[0] "multiple": at
 * THREAD_MULTIPLE four threads of each of two ranks ping-pong objects of
 * different sizes at once, each on its own tag, with blocking and
 * non-blocking calls; a receive posted on one thread is completed on
 * another; a broadcast runs on a duplicate meanwhile. "funneled": at
 * THREAD_FUNNELED an object send from another thread than the main one is
 * refused before anything is serialized or sent.
 */
public class ObjectThreadsTest {
  public static void main(String[] args) throws Exception {
    boolean multiple = args[0].equals("multiple");
    int level = MPI.Init_thread(args, multiple ? MPI.THREAD_MULTIPLE : MPI.THREAD_FUNNELED);
    Intracomm w = MPI.COMM_WORLD;
    int rank = w.Rank(), peer = 1 - rank;
    testkit.Check.rank(rank);
    if (multiple) {
      Check.eq(MPI.THREAD_MULTIPLE, level, "THREAD_MULTIPLE provided");
      AtomicReference<Throwable> failed = new AtomicReference<>();
      List<Thread> threads = new ArrayList<>();
      for (int t = 0; t < 4; t++) {
        int tag = 10 + t;
        Thread th = new Thread(() -> {
          try {
            for (int i = 0; i < 40; i++) {
              Object m = t(tag, i);
              if (rank == 0) {
                w.Send_object(m, peer, tag);
                Object[] b = new Object[1];
                w.Irecv(b, 0, 1, MPI.OBJECT, peer, tag).Wait();
                ObjectTestHelp.same(m, b[0], "thread " + tag + " round " + i);
              } else {
                Object got = w.Recv_object(peer, tag);
                w.Isend_object(got, peer, tag).Wait();
              }
            }
          } catch (Throwable e) {
            failed.compareAndSet(null, e);
          }
        });
        threads.add(th);
        th.start();
      }
      Intracomm d = w.Dup();
      for (int i = 0; i < 20; i++) {
        ObjectTestHelp.same(t(0, i), d.Bcast_object(rank == 0 ? t(0, i) : null, 0), "broadcast meanwhile");
      }
      for (Thread th : threads) {
        th.join();
      }
      if (failed.get() != null) {
        failed.get().printStackTrace(System.out);
        Check.fail("a thread failed: " + failed.get());
      }
      // Posted here, completed by another thread.
      Object[] b = new Object[1];
      Request q = w.Irecv(b, 0, 1, MPI.OBJECT, peer, 30);
      w.Send_object("across threads " + rank, peer, 30);
      Thread other = new Thread(() -> q.Wait());
      other.start();
      other.join();
      Check.eq("across threads " + peer, b[0], "a receive completed by another thread");
      d.Free();
    } else {
      Check.eq(MPI.THREAD_FUNNELED, level, "THREAD_FUNNELED provided");
      AtomicReference<Throwable> thrown = new AtomicReference<>();
      boolean[] serialized = {false};
      Object watched = new java.io.Serializable() {
        private static final long serialVersionUID = 1L;

        private void writeObject(java.io.ObjectOutputStream out) {
          serialized[0] = true;
        }
      };
      Thread th = new Thread(() -> {
        try {
          w.Send_object(watched, peer, 1);
        } catch (Throwable e) {
          thrown.set(e);
        }
      });
      th.start();
      th.join();
      Check.isTrue(thrown.get() instanceof IllegalStateException, "refused on another thread: " + thrown.get());
      Check.isTrue(!serialized[0], "nothing was serialized");
      w.Barrier();
      Check.isTrue(w.Iprobe(peer, 1) == null, "nothing was sent");
      w.Send_object("main thread", peer, 2);
      Check.eq("main thread", w.Recv_object(peer, 2), "the main thread sends");
    }
    w.Barrier();
    MPI.Finalize();
    Check.done("ObjectThreadsTest " + args[0]);
  }

  /** The i-th message of a thread: small or large in turn. */
  private static Object t(int tag, int i) {
    if (i % 3 == 2) {
      return new ObjectTestHelp.Holder(tag + "/" + i, 20000 + i);
    }
    List<Object> l = new ArrayList<>();
    for (int k = 0; k < (i % 3) * 500 + 1; k++) {
      l.add(tag * 1000 + k);
    }
    return l;
  }
}
