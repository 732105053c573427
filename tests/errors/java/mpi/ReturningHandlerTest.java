package mpi;

import java.util.Arrays;
import testkit.Check;

/**
 * Errors that MPI returns, on the world, on a duplicate and on COMM_SELF
 * under MPI.ERRORS_RETURN, beside a C peer (ranks 2 and 3, tests/errors/
 * peer/errpeer.c) making the same calls in the same order: a truncation in
 * Recv, Irecv and Wait, Waitall (ERR_IN_STATUS, each status's error) and
 * Sendrecv (which Open MPI 4.1 does not report on COMM_SELF, where a receive
 * posted before the longer message takes it truncated: the C peer sees the
 * same); a Gatherv whose root expects fewer items than come; a buffered
 * send too large without an attached buffer (ERR_BUFFER); a rank outside
 * the group passed to MPI. Each call throws MPIException of the class that
 * the C peer got for the same call (the table of both is gathered at the
 * end), with its message, its status, nothing held by libmpibind
 * afterwards, and the next call working. Beside them, Java only: the forms
 * of the request sets that fill statuses given, and a Waitall that leaves a
 * request pending (ERR_PENDING, through the helper's MPI_Waitall), which
 * stays active and completes later. Two Java ranks, two C ranks.
 */
public class ReturningHandlerTest {
  static final int CASES = 7;
  static final int SLOTS = 25;
  static final int[] classes = new int[SLOTS];
  static int rank, size;

  public static void main(String[] args) {
    ErrTestHelp.start(args);
    rank = MPI.COMM_WORLD.Rank();
    size = MPI.COMM_WORLD.Size();
    Check.eq(4, size, "two Java ranks and two C ranks");
    MPI.COMM_WORLD.Set_errhandler(MPI.ERRORS_RETURN);
    MPI.COMM_SELF.Set_errhandler(MPI.ERRORS_RETURN);
    Intracomm report = MPI.COMM_WORLD.Dup();
    Intracomm dup = MPI.COMM_WORLD.Dup();
    Intracomm bdup = MPI.COMM_WORLD.Dup();
    Intracomm bself = MPI.COMM_SELF.Dup();
    Check.isTrue(dup.Get_errhandler() == MPI.ERRORS_RETURN, "a duplicate starts with the world's handler");
    Check.isTrue(bself.Get_errhandler() == MPI.ERRORS_RETURN, "a duplicate of self starts with self's handler");

    pairCases(MPI.COMM_WORLD, 0, "world");
    pairCases(dup, CASES, "duplicate");
    selfCases(2 * CASES);
    setForms(dup);
    pendingRequest(dup);

    // Bsend of 1 MiB with no buffer attached (more than Open MPI sends at
    // once over shared memory or TCP): fails at the sender; the
    // other way between the same pair still works.
    byte[] large = new byte[1 << 20];
    int partner = rank ^ 1;
    if (rank % 2 == 0) {
      long[] held = ErrTestHelp.held();
      classes[21] = fails(() -> bdup.Bsend(large, 0, large.length, MPI.BYTE, partner, 1), "MPI_Bsend in Comm.Bsend",
                          "Bsend without a buffer");
      ErrTestHelp.nothingLeft(held, "Bsend without a buffer");
      int[] x = new int[1];
      bdup.Recv(x, 0, 1, MPI.INT, partner, 2);
      Check.eq(100 + partner, x[0], "the other way after a failed Bsend");
    } else {
      bdup.Send(new int[] {100 + rank}, 0, 1, MPI.INT, partner, 2);
    }
    classes[22] = fails(() -> bself.Bsend(large, 0, large.length, MPI.BYTE, 0, 1), "MPI_Bsend in Comm.Bsend",
                        "Bsend without a buffer on a duplicate of self");

    // A rank outside the group, passed to MPI through the native (the front
    // refuses it in Group.Incl): the world's handler takes group errors.
    Group world = MPI.COMM_WORLD.Group();
    classes[23] = fails(() -> world.incl(new int[] {99}), "MPI_Group_incl in Group.Incl", "a rank outside the group");
    Check.throwsExactly(IllegalArgumentException.class, "ranks[0] is 99, not a rank of this group of 4 processes",
        () -> world.Incl(new int[] {99}), "the same rank, refused by the front");
    Check.eq(1, world.Incl(new int[] {0}).Size(), "Incl after the refused one");

    // Bsend on the world itself, last: that pair's later messages on the
    // world are lost (see Comm.Bsend).
    if (rank % 2 == 0) {
      classes[24] = fails(() -> MPI.COMM_WORLD.Bsend(large, 0, large.length, MPI.BYTE, partner, 3),
                          "MPI_Bsend in Comm.Bsend", "Bsend without a buffer on the world");
      int[] x = new int[1];
      MPI.COMM_WORLD.Recv(x, 0, 1, MPI.INT, partner, 4);
      Check.eq(200 + partner, x[0], "the other way after a failed Bsend on the world");
    } else {
      MPI.COMM_WORLD.Send(new int[] {200 + rank}, 0, 1, MPI.INT, partner, 4);
    }

    int[] all = new int[4 * SLOTS];
    report.Allgather(classes, 0, SLOTS, MPI.INT, all, 0, SLOTS, MPI.INT);
    int[] c = Arrays.copyOfRange(all, (rank + 2) * SLOTS, (rank + 3) * SLOTS);
    Check.eq(c, classes.clone(), "the error classes of the C peer's same calls");
    expectClasses();
    report.Barrier();
    report.Free();
    dup.Free();
    Check.done("errors that return, beside C");
    MPI.Finalize();
  }

  /** The classes known beforehand: every slot but those of calls that succeed at this rank. */
  static void expectClasses() {
    for (int base : new int[] {0, CASES, 2 * CASES}) {
      Check.eq(MPI.ERR_TRUNCATE, classes[base], "Recv");
      Check.eq(MPI.ERR_TRUNCATE, classes[base + 1], "Wait");
      Check.eq(MPI.ERR_IN_STATUS, classes[base + 2], "Waitall");
      Check.eq(MPI.SUCCESS, classes[base + 3], "Waitall, the receive that fits");
      Check.eq(MPI.ERR_TRUNCATE, classes[base + 4], "Waitall, the receive that does not");
      Check.eq(base == 2 * CASES ? MPI.SUCCESS : MPI.ERR_TRUNCATE, classes[base + 5], "Sendrecv");
      Check.eq(base != 2 * CASES && rank != 0 ? MPI.SUCCESS : MPI.ERR_TRUNCATE, classes[base + 6], "Gatherv");
    }
    Check.eq(rank % 2 == 0 ? MPI.ERR_BUFFER : MPI.SUCCESS, classes[21], "Bsend");
    Check.eq(MPI.ERR_BUFFER, classes[22], "Bsend on self");
    Check.eq(MPI.ERR_RANK, classes[23], "Group_incl");
    Check.eq(rank % 2 == 0 ? MPI.ERR_BUFFER : MPI.SUCCESS, classes[24], "Bsend on the world");
  }

  /**
   * Runs call, which must throw MPIException whose message starts with
   * prefix (the MPI function and the Java call) and goes on with MPI's text
   * of the code; returns its class, checked against the code's.
   */
  static int fails(Runnable call, String prefix, String what) {
    MPIException e = (MPIException) Check.throwsExactly(MPIException.class, null, call, what);
    Check.eq(prefix + ": " + MPI.Error_string(e.getErrorCode()), e.getMessage(), what + ": message");
    Check.eq(MPI.Error_class(e.getErrorCode()), e.getErrorClass(), what + ": the class of the code");
    return e.getErrorClass();
  }

  /** A correct exchange with partner on comm: the call after an error works. */
  static void exchange(Comm comm, int partner, int tag) {
    int[] got = {-1};
    comm.Sendrecv(new int[] {1000 + comm.Rank()}, 0, 1, MPI.INT, partner, tag, got, 0, 1, MPI.INT, partner, tag);
    Check.eq(1000 + partner, got[0], "exchange after an error");
  }

  /** The status of a failed receive: what MPI reported, and the error of the exception. */
  static void failedStatus(Status s, int source, int tag, int errorClass, String what) {
    Check.eq(source, s.source, what + ": the status's source");
    Check.eq(tag, s.tag, what + ": the status's tag");
    Check.eq(errorClass, MPI.Error_class(s.Get_error()), what + ": the status's error");
  }

  static final int[] SIX = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

  /** The cases on a communicator of every process, with the partner rank ^ 1, from slot base on. */
  static void pairCases(Intracomm comm, int base, String name) {
    int me = comm.Rank(), partner = me ^ 1;
    long[] held = ErrTestHelp.held();
    int[] two = {-7, -7, -7, -7}, five = new int[5];
    Status s = new Status();

    comm.Send(SIX, 0, 6, MPI.INT, partner, 1);
    classes[base] = fails(() -> comm.Recv(two, 1, 2, MPI.INT, partner, 1, s), "MPI_Recv in Comm.Recv", name + " Recv");
    failedStatus(s, partner, 1, MPI.ERR_TRUNCATE, name + " Recv");
    Check.eq(new int[] {-7, 1, 2, -7}, two, name + " Recv: what fits is stored, nothing beside it");
    ErrTestHelp.nothingLeft(held, name + " Recv");
    exchange(comm, partner, 11);

    int[] into = {-7, -7, -7, -7};
    Request r = comm.Irecv(into, 2, 2, MPI.INT, partner, 2);
    comm.Send(SIX, 0, 6, MPI.INT, partner, 2);
    classes[base + 1] = fails(() -> r.Wait(s), "MPI_Wait in Request.Wait", name + " Irecv and Wait");
    Check.isTrue(r.Is_null(), name + " Wait: the request is complete");
    failedStatus(s, partner, 2, MPI.ERR_TRUNCATE, name + " Wait");
    Check.eq(new int[] {-7, -7, 1, 2}, into, name + " Wait: what fits is stored");
    ErrTestHelp.nothingLeft(held, name + " Wait");
    exchange(comm, partner, 12);

    Request[] rs = {comm.Irecv(five, 0, 5, MPI.INT, partner, 3), comm.Irecv(two, 0, 2, MPI.INT, partner, 4)};
    comm.Send(SIX, 0, 5, MPI.INT, partner, 3);
    comm.Send(SIX, 0, 10, MPI.INT, partner, 4);
    Status[] sts = {new Status(), new Status()};
    classes[base + 2] = fails(() -> Request.Waitall(rs, sts), "MPI_Waitall in Request.Waitall", name + " Waitall");
    classes[base + 3] = MPI.Error_class(sts[0].Get_error());
    classes[base + 4] = MPI.Error_class(sts[1].Get_error());
    Check.isTrue(rs[0].Is_null() && rs[1].Is_null(), name + " Waitall: both requests complete");
    Check.eq(new int[] {1, 2, 3, 4, 5}, five, name + " Waitall: the receive that fits");
    Check.eq(5 * 4, sts[0].elements, name + " Waitall: its bytes");
    Check.eq(0, sts[0].index, name + " Waitall: the first status's index");
    Check.eq(1, sts[1].index, name + " Waitall: the second status's index");
    ErrTestHelp.nothingLeft(held, name + " Waitall");
    exchange(comm, partner, 13);

    classes[base + 5] = fails(() -> comm.Sendrecv(SIX, 0, 10, MPI.INT, partner, 5, two, 0, 2, MPI.INT, partner, 5),
                              "MPI_Sendrecv in Comm.Sendrecv", name + " Sendrecv");
    ErrTestHelp.nothingLeft(held, name + " Sendrecv");
    exchange(comm, partner, 14);

    // Gatherv whose root expects 1 int of each other process, which sends
    // 3: root 0 (a Java rank), then root 2 (a C rank).
    int[] counts = new int[size], displs = new int[size];
    int[] got = new int[3 * size];
    int[] cls = new int[2];
    for (int round = 0; round < 2; round++) {
      int root = round == 0 ? 0 : 2;
      for (int i = 0; i < size; i++) {
        counts[i] = i == root ? 3 : 1;
        displs[i] = 3 * i;
      }
      Arrays.fill(got, -7);
      if (me == root) {
        cls[round] = fails(() -> comm.Gatherv(SIX, 0, 3, MPI.INT, got, 0, counts, displs, MPI.INT, root),
                           "MPI_Gatherv in Intracomm.Gatherv", name + " Gatherv at the root");
        int[] untouched = new int[3 * size];
        Arrays.fill(untouched, -7);
        Check.eq(untouched, got, name + " Gatherv: nothing is stored into the array after the failure");
      } else {
        comm.Gatherv(SIX, 0, 3, MPI.INT, got, 0, counts, displs, MPI.INT, root);
        cls[round] = MPI.SUCCESS;
      }
    }
    classes[base + 6] = cls[0];
    ErrTestHelp.nothingLeft(held, name + " Gatherv");
    int[] sum = new int[1];
    comm.Allreduce(new int[] {1}, 0, sum, 0, 1, MPI.INT, MPI.SUM);
    Check.eq(size, sum[0], name + ": a collective after a failed one");
    s.Free();
  }

  /** The same cases on MPI.COMM_SELF, from slot base on. */
  static void selfCases(int base) {
    Intracomm self = MPI.COMM_SELF;
    long[] held = ErrTestHelp.held();
    int[] two = new int[2], five = new int[5];

    Request s0 = self.Isend(SIX, 0, 6, MPI.INT, 0, 1);
    classes[base] = fails(() -> self.Recv(two, 0, 2, MPI.INT, 0, 1), "MPI_Recv in Comm.Recv", "self Recv");
    s0.Wait();

    // The send first: Open MPI 4.1 truncates a longer message into a receive
    // posted before it on COMM_SELF without reporting an error (the C peer
    // sees the same), so the error is shown on a message already there.
    Request s1 = self.Isend(SIX, 0, 6, MPI.INT, 0, 2);
    Request r = self.Irecv(two, 0, 2, MPI.INT, 0, 2);
    classes[base + 1] = fails(r::Wait, "MPI_Wait in Request.Wait", "self Irecv and Wait");
    s1.Wait();

    Request[] ss = {self.Isend(SIX, 0, 5, MPI.INT, 0, 3), self.Isend(SIX, 0, 10, MPI.INT, 0, 4)};
    Request[] rs = {self.Irecv(five, 0, 5, MPI.INT, 0, 3), self.Irecv(two, 0, 2, MPI.INT, 0, 4)};
    Status[] sts = {new Status(), new Status()};
    classes[base + 2] = fails(() -> Request.Waitall(rs, sts), "MPI_Waitall in Request.Waitall", "self Waitall");
    Request.Waitall(ss);
    classes[base + 3] = MPI.Error_class(sts[0].Get_error());
    classes[base + 4] = MPI.Error_class(sts[1].Get_error());

    // Sendrecv posts its receive before its send: on COMM_SELF Open MPI 4.1
    // then truncates without an error, for the C peer too (its class is
    // compared all the same).
    Status st = self.Sendrecv(SIX, 0, 10, MPI.INT, 0, 5, two, 0, 2, MPI.INT, 0, 5);
    classes[base + 5] = MPI.Error_class(st.Get_error());
    Check.eq(new int[] {1, 2}, two, "self Sendrecv: what fits");
    classes[base + 6] = fails(() -> self.Gatherv(SIX, 0, 3, MPI.INT, five, 0, new int[] {1}, new int[] {0}, MPI.INT, 0),
                              "MPI_Gatherv in Intracomm.Gatherv", "self Gatherv");
    ErrTestHelp.nothingLeft(held, "self");

    int[] got = new int[1];
    self.Sendrecv(new int[] {7}, 0, 1, MPI.INT, 0, 6, got, 0, 1, MPI.INT, 0, 6);
    Check.eq(7, got[0], "self after its errors");
  }

  /**
   * The other set calls with statuses given, under ERR_IN_STATUS: Testall,
   * Waitsome, Testsome (each status tells its request by index and its
   * outcome by error), Waitany and Testany (the error of the one request).
   */
  static void setForms(Intracomm comm) {
    int me = comm.Rank(), partner = me ^ 1;
    long[] held = ErrTestHelp.held();
    int[] two = new int[2], five = new int[5];
    Status[] sts = {new Status(), new Status(), new Status()};

    // Testall once both messages are in: every status filled, then thrown.
    Request[] rs = {comm.Irecv(two, 0, 2, MPI.INT, partner, 21), comm.Irecv(five, 0, 5, MPI.INT, partner, 22)};
    comm.Send(SIX, 0, 10, MPI.INT, partner, 21);
    comm.Send(SIX, 0, 5, MPI.INT, partner, 22);
    MPIException e = (MPIException) Check.throwsExactly(MPIException.class, null, () -> {
      while (Request.Testall(rs, sts) == null) {
        Thread.yield();
      }
    }, "Testall with a truncated receive");
    Check.eq(MPI.ERR_IN_STATUS, e.getErrorClass(), "Testall: class");
    Check.eq(MPI.ERR_TRUNCATE, MPI.Error_class(sts[0].Get_error()), "Testall: the truncated one");
    Check.eq(MPI.SUCCESS, sts[1].Get_error(), "Testall: the one that fits");
    Check.eq(MPI.ANY_SOURCE, sts[2].source, "Testall: the status beyond the requests is left alone");
    Check.isTrue(rs[0].Is_null() && rs[1].Is_null(), "Testall: both complete");

    // Waitsome with the truncated message alone in: one status, its index 1.
    Request[] ws = {comm.Irecv(five, 0, 5, MPI.INT, partner, 23), comm.Irecv(two, 0, 2, MPI.INT, partner, 24)};
    comm.Send(SIX, 0, 10, MPI.INT, partner, 24);
    int[] done = {-1};
    e = (MPIException) Check.throwsExactly(MPIException.class, null, () -> done[0] = Request.Waitsome(ws, sts),
        "Waitsome with a truncated receive");
    Check.eq(MPI.ERR_IN_STATUS, e.getErrorClass(), "Waitsome: class");
    Check.eq(1, sts[0].index, "Waitsome: the status names the request that failed");
    Check.eq(MPI.ERR_TRUNCATE, MPI.Error_class(sts[0].Get_error()), "Waitsome: its error");
    Check.isTrue(!ws[0].Is_null() && ws[1].Is_null(), "Waitsome: the other request is still active");
    exchange(comm, partner, 29);  // the partner's Waitsome has returned too: now its other message
    comm.Send(SIX, 0, 5, MPI.INT, partner, 23);
    Check.eq(1, Request.Waitsome(ws, sts), "Waitsome: the other completes later");
    Check.eq(0, sts[0].index, "Waitsome: its index");
    Check.eq(MPI.SUCCESS, sts[0].Get_error(), "Waitsome: no error");

    // Testsome, and Waitany and Testany, with a truncated receive.
    Request[] ts = {comm.Irecv(two, 0, 2, MPI.INT, partner, 25)};
    comm.Send(SIX, 0, 10, MPI.INT, partner, 25);
    e = (MPIException) Check.throwsExactly(MPIException.class, null, () -> {
      while (Request.Testsome(ts, sts) == 0) {
        Thread.yield();
      }
    }, "Testsome with a truncated receive");
    Check.eq(MPI.ERR_IN_STATUS, e.getErrorClass(), "Testsome: class");
    Check.eq(MPI.ERR_TRUNCATE, MPI.Error_class(sts[0].Get_error()), "Testsome: its error");
    Request[] as = {null, comm.Irecv(two, 0, 2, MPI.INT, partner, 26)};
    comm.Send(SIX, 0, 10, MPI.INT, partner, 26);
    e = (MPIException) Check.throwsExactly(MPIException.class, null, () -> Request.Waitany(as, sts[2]),
        "Waitany with a truncated receive");
    Check.eq(MPI.ERR_TRUNCATE, e.getErrorClass(), "Waitany: class");
    Check.eq(1, sts[2].index, "Waitany: the index");
    Check.eq(e.getErrorCode(), sts[2].Get_error(), "Waitany: the status's error");
    Request[] ys = {comm.Irecv(two, 0, 2, MPI.INT, partner, 27)};
    comm.Send(SIX, 0, 10, MPI.INT, partner, 27);
    e = (MPIException) Check.throwsExactly(MPIException.class, null, () -> {
      while (Request.Testany(ys, sts[1]) == null) {
        Thread.yield();
      }
    }, "Testany with a truncated receive");
    Check.eq(MPI.ERR_TRUNCATE, e.getErrorClass(), "Testany: class");
    Check.eq(0, sts[1].index, "Testany: the index");
    Check.isTrue(ys[0].Is_null(), "Testany: complete");
    ErrTestHelp.nothingLeft(held, "the set calls with statuses given");
    exchange(comm, partner, 28);
  }

  /**
   * A Waitall that leaves a request pending (the helper's MPI_Waitall
   * completes only the first request, as an MPI that returns at the first
   * error does): the first fails, the second's status says ERR_PENDING, its
   * request stays active and completes later with its data.
   */
  static void pendingRequest(Intracomm comm) {
    int me = comm.Rank(), partner = me ^ 1;
    int records = ErrTestHelp.recordsAlive();
    int[] two = new int[2], three = {-7, -7, -7};
    Request[] rs = {comm.Irecv(two, 0, 2, MPI.INT, partner, 31), comm.Irecv(three, 0, 3, MPI.INT, partner, 32)};
    comm.Send(SIX, 0, 10, MPI.INT, partner, 31);
    Status[] sts = {new Status(), new Status()};
    ErrTestHelp.leavePendingAfter(1);
    MPIException e = (MPIException) Check.throwsExactly(MPIException.class, null, () -> Request.Waitall(rs, sts),
        "Waitall that leaves a request pending");
    Check.eq(MPI.ERR_IN_STATUS, e.getErrorClass(), "pending: class");
    Check.eq(MPI.ERR_TRUNCATE, MPI.Error_class(sts[0].Get_error()), "pending: the first failed");
    Check.eq(MPI.ERR_PENDING, MPI.Error_class(sts[1].Get_error()), "pending: the second is pending");
    Check.isTrue(rs[0].Is_null(), "pending: the first is complete");
    Check.isTrue(!rs[1].Is_null(), "pending: the second stays active");
    Check.eq(records + 1, ErrTestHelp.recordsAlive(), "pending: its record stays");
    Check.eq(new int[] {-7, -7, -7}, three, "pending: nothing stored into its array yet");
    comm.Send(new int[] {41, 42, 43}, 0, 3, MPI.INT, partner, 32);
    Status s = rs[1].Wait();
    Check.eq(MPI.SUCCESS, s.Get_error(), "pending: it completes later");
    Check.eq(new int[] {41, 42, 43}, three, "pending: its data arrives");
    Check.eq(records, ErrTestHelp.recordsAlive(), "pending: no record stays");
  }
}
