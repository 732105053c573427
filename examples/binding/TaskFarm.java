import mpi.Intracomm;
import mpi.MPI;
import mpi.Status;

/**
 * A task farm: rank 0 hands out tasks, the other ranks work them off and
 * send their results back, and get a new task each time until none is left.
 * The master does not know which worker answers next: it polls with Iprobe
 * for a result from any source, then receives from the source the status
 * names. A worker learns from Probe whether the next message is a task or
 * the order to stop, and how long a task is, before it receives it.
 *
 * <p>A task is a run of integers; its result is the sum of their squares.
 * At the end the master checks every result.
 *
 * <pre>
 *   mpirun -np 4 tavrel-java -cp binding_examples.jar TaskFarm [tasks]
 * </pre>
 */
public final class TaskFarm {
  static final int TASK = 1, RESULT = 2, STOP = 3;

  public static void main(String[] args) {
    String[] rest = MPI.Init(args);
    Intracomm world = MPI.COMM_WORLD;
    int tasks = rest.length > 0 ? Integer.parseInt(rest[0]) : 200;
    boolean ok = world.Rank() == 0 ? master(world, tasks) : work(world);
    MPI.Finalize();
    if (!ok) {
      System.exit(1);
    }
  }

  /** Task t: the integers t, t + 1, ..., t + (t % 7) * 100. */
  static long[] task(int t) {
    long[] run = new long[1 + (t % 7) * 100];
    for (int i = 0; i < run.length; i++) run[i] = t + i;
    return run;
  }

  static boolean master(Intracomm world, int tasks) {
    int workers = world.Size() - 1;
    long[] results = new long[tasks];
    int[] working = new int[workers + 1];  // the task each worker has, -1 for none
    int sent = 0, done = 0, polls = 0;
    for (int w = 1; w <= workers; w++) {
      working[w] = sent < tasks ? give(world, w, sent++) : stop(world, w);
    }
    long[] answer = new long[2];
    while (done < tasks) {
      Status s = world.Iprobe(MPI.ANY_SOURCE, RESULT);
      if (s == null) {
        polls++;  // free to do other work here
        Thread.yield();
        continue;
      }
      world.Recv(answer, 0, 2, MPI.LONG, s.source, RESULT);
      results[(int) answer[0]] = answer[1];
      done++;
      working[s.source] = sent < tasks ? give(world, s.source, sent++) : stop(world, s.source);
    }
    boolean ok = true;
    for (int t = 0; t < tasks; t++) {
      long want = 0;
      for (long v : task(t)) want += v * v;
      ok &= results[t] == want;
    }
    System.out.printf("task farm: %d tasks on %d workers, %s (%d empty polls)%n", tasks, workers,
                      ok ? "every result right" : "WRONG results", polls);
    return ok;
  }

  static int give(Intracomm world, int worker, int t) {
    long[] run = task(t);
    long[] message = new long[run.length + 1];
    message[0] = t;
    System.arraycopy(run, 0, message, 1, run.length);
    world.Send(message, 0, message.length, MPI.LONG, worker, TASK);
    return t;
  }

  static int stop(Intracomm world, int worker) {
    world.Send(new long[0], 0, 0, MPI.LONG, worker, STOP);
    return -1;
  }

  static boolean work(Intracomm world) {
    while (true) {
      Status s = world.Probe(0, MPI.ANY_TAG);
      int n = s.Get_count(MPI.LONG);
      long[] message = new long[n];
      world.Recv(message, 0, n, MPI.LONG, 0, s.tag);
      if (s.tag == STOP) {
        return true;
      }
      long sum = 0;
      for (int i = 1; i < n; i++) sum += message[i] * message[i];
      world.Send(new long[] {message[0], sum}, 0, 2, MPI.LONG, 0, RESULT);
    }
  }
}
