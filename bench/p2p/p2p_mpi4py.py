"""The mpi4py side of the point-to-point benchmark: the loops of
java/p2pbench/P2PBench.java with numpy arrays and the buffer-based calls
(comm.Send, comm.Recv, comm.Isend, comm.Irecv, MPI.Request.Waitall,
comm.Send_init, comm.Recv_init, Start, Wait, comm.Allreduce, comm.Bcast,
comm.Alltoall, comm.Iallreduce, each given [array, MPI.INT]), the
same row labels, call counts and rounds. Each round is paired with the same
loop in plain C MPI in the same processes (the C loops of the Java job, from
libp2pbench.so through ctypes), so that the report can compare Java and
mpi4py through their ratios to C in their own jobs, apart from where the two
jobs ran. Rank 0 appends every round to the raw file, in the format of the
Java job, with impl "mpi4py" and "c-py".

    mpirun ... python3 p2p_mpi4py.py SECTION RAW RUN REPS SCALE ONLY CPUS [CLIB]

SECTION is p2p, large or threshold (2 ranks), coll, ring or user (4 ranks). ONLY: rows whose label contains
it (may be empty). CPUS, a list "a,b,..." (may be empty), binds the main
thread of rank r to CPU number r of the list (counted round), as the Java
job binds its main threads. CLIB: the path of libp2pbench.so (no C rounds
without it).
"""
import ctypes
import os
import sys

import numpy as np
from mpi4py import MPI

TAG = 7
comm = MPI.COMM_WORLD
rank = comm.Get_rank()
size = comm.Get_size()
section, raw_path, run, reps, scale = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5])
only = sys.argv[6] if len(sys.argv) > 6 else ""
cpus = sys.argv[7] if len(sys.argv) > 7 else ""
clib = None
if len(sys.argv) > 8 and sys.argv[8]:
    clib = ctypes.CDLL(sys.argv[8])
    for name in ("p2pbench_ping_pong", "p2pbench_exchange", "p2pbench_allreduce", "p2pbench_bcast",
                 "p2pbench_alltoall", "p2pbench_persistent", "p2pbench_iallreduce", "p2pbench_gather",
                 "p2pbench_ring", "p2pbench_allgather", "p2pbench_alltoallv"):
        getattr(clib, name).restype = ctypes.c_double
        getattr(clib, name).argtypes = [ctypes.c_int, ctypes.c_int]
bound = "(not bound)"
if cpus:
    cpu_list = [int(c) for c in cpus.split(",")]
    os.sched_setaffinity(0, {cpu_list[rank % len(cpu_list)]})  # 0: the calling thread, as in the Java job
    bound = ",".join(str(cpu_list[r % len(cpu_list)]) for r in range(size))
raw = open(raw_path, "a") if rank == 0 else None


def median(a):
    s = sorted(a)
    n = len(s)
    return s[n // 2] if n % 2 else (s[n // 2 - 1] + s[n // 2]) / 2


def timed(iters, body):
    """Seconds for iters calls of body, between two barriers."""
    comm.Barrier()
    t0 = MPI.Wtime()
    for _ in range(iters):
        body()
    comm.Barrier()
    return MPI.Wtime() - t0


def row(sec, op, label, nbytes, iters, ops, loop, check, c_loop, c_arg):
    """Warm-up and check, then reps rounds of mpi4py and C in turn; seconds per operation."""
    if only not in label:
        return
    c = getattr(clib, c_loop) if clib else None
    loop(iters)
    check()
    if c:
        c(c_arg, iters)
    t, tc = [], []
    for r in range(reps):
        # mpi4py first in even rounds, C first in odd ones, as the Java job rotates its order
        if c and r % 2:
            tc.append(c(c_arg, iters) / (iters * ops))
        t.append(loop(iters) / (iters * ops))
        if c and r % 2 == 0:
            tc.append(c(c_arg, iters) / (iters * ops))
    if rank != 0:
        return
    for impl, times in (("mpi4py", t), ("c-py", tc)):
        for r, x in enumerate(times):
            raw.write("%d,%s,%s,%d,%d,%s,%d,%.9e,%d\n" % (run, sec, op, nbytes, size, impl, r, x, iters))
    raw.flush()
    line = "%-20s %7d   mpi4py %.3f" % (label, iters, median(t) * 1e6)
    if tc:
        line += " (%.2fx)   c %.3f" % (median(t) / median(tc), median(tc) * 1e6)
    print(line, flush=True)


def expect(ok, what):
    if not ok:
        raise SystemExit("p2p_mpi4py: %s arrived wrong on rank %d" % (what, rank))


def ping_pong(buf):
    message = [buf, MPI.INT]

    def loop(iters):
        comm.Barrier()
        t0 = MPI.Wtime()
        if rank == 0:
            for _ in range(iters):
                comm.Send(message, dest=1, tag=TAG)
                comm.Recv(message, source=1, tag=TAG)
        elif rank == 1:
            for _ in range(iters):
                comm.Recv(message, source=0, tag=TAG)
                comm.Send(message, dest=0, tag=TAG)
        comm.Barrier()
        return MPI.Wtime() - t0
    return loop


def point_to_point():
    for count, name, base in ((1, "1 int", 20000), (256, "1 KiB", 20000), (16 << 10, "64 KiB", 2000),
                              (256 << 10, "1 MiB", 200)):
        iters = max(1, int(base * scale))
        buf = np.arange(count, dtype=np.intc)
        row("pingpong", "sendrecv", "send/recv " + name, count * 4, iters, 2, ping_pong(buf),
            lambda: expect(buf[-1] == count - 1, "numpy array"), "p2pbench_ping_pong", count)

    iters = max(1, int(20000 * scale))
    peer = 1 - rank
    send = np.array([rank + 100], dtype=np.intc)
    recv = np.zeros(1, dtype=np.intc)
    smessage, rmessage = [send, MPI.INT], [recv, MPI.INT]
    waitall = MPI.Request.Waitall

    def exchange():
        waitall([comm.Irecv(rmessage, source=peer, tag=TAG), comm.Isend(smessage, dest=peer, tag=TAG)])

    row("isend", "exchange", "isend/irecv 1 int", 4, iters, 1,
        lambda it: timed(0 if rank > 1 else it, exchange),
        lambda: expect(rank > 1 or recv[0] == peer + 100, "exchanged array"), "p2pbench_exchange", 1)

    for count, name in ((1, "1 int"), (256, "1 KiB")):
        buf = np.arange(count, dtype=np.intc)
        row("persistent", "pingpong", "persistent " + name, count * 4, iters, 2, persistent_ping_pong(buf),
            lambda: expect(buf[-1] == count - 1, "numpy array through persistent requests"), "p2pbench_persistent",
            count)


def persistent_ping_pong(buf):
    """The ping-pong through persistent requests made once per round (Send_init, Recv_init; Start, Wait)."""
    message = [buf, MPI.INT]

    def loop(iters):
        peer = 1 - rank
        send = comm.Send_init(message, dest=peer, tag=TAG) if rank <= 1 else None
        recv = comm.Recv_init(message, source=peer, tag=TAG) if rank <= 1 else None
        comm.Barrier()
        t0 = MPI.Wtime()
        if rank == 0:
            for _ in range(iters):
                send.Start()
                send.Wait()
                recv.Start()
                recv.Wait()
        elif rank == 1:
            for _ in range(iters):
                recv.Start()
                recv.Wait()
                send.Start()
                send.Wait()
        comm.Barrier()
        t = MPI.Wtime() - t0
        if send is not None:
            send.Free()
            recv.Free()
        return t
    return loop


def collectives():
    count = 1 << 20
    iters = max(1, int(20 * scale))
    per = count // size
    send = np.arange(count, dtype=np.intc)
    recv = np.zeros(count, dtype=np.intc)
    smessage, rmessage = [send, MPI.INT], [recv, MPI.INT]
    at = count - 1
    row("collective", "allreduce", "allreduce 1Mi", count * 4, iters, 1,
        lambda it: timed(it, lambda: comm.Allreduce(smessage, rmessage, op=MPI.SUM)),
        lambda: expect(recv[at] == at * size, "allreduce"), "p2pbench_allreduce", count)
    row("collective", "bcast", "bcast 1Mi", count * 4, iters, 1,
        lambda it: timed(it, lambda: comm.Bcast(smessage, root=0)),
        lambda: expect(send[at] == at, "bcast"), "p2pbench_bcast", count)
    a2s, a2r = [send, per, MPI.INT], [recv, per, MPI.INT]
    last_block = (size - 1) * per
    row("collective", "alltoall", "alltoall 1Mi", count * 4, iters, 1,
        lambda it: timed(it, lambda: comm.Alltoall(a2s, a2r)),
        lambda: expect(recv[last_block] == rank * per, "alltoall"), "p2pbench_alltoall", per)
    for n, name, calls in ((1, "1 int", 20000), (count, "1Mi", 20)):
        s_n, r_n = [send, n, MPI.INT], [recv, n, MPI.INT]
        row("nonblocking", "iallreduce", "iallreduce " + name, n * 4, max(1, int(calls * scale)), 1,
            lambda it, s_n=s_n, r_n=r_n: timed(it, lambda: comm.Iallreduce(s_n, r_n, op=MPI.SUM).Wait()),
            lambda n=n: expect(recv[n - 1] == (n - 1) * size, "iallreduce"), "p2pbench_iallreduce", n)


def large():
    """Ping-pong of 1, 8 and 64 MiB of float64 (MPI.DOUBLE)."""
    for mib, base in ((1, 100), (8, 20), (64, 4)):
        nbytes = mib << 20
        count = nbytes // 8
        iters = max(1, int(base * scale))
        buf = np.zeros(count, dtype=np.float64)
        buf[-1] = count - 1
        message = [buf, MPI.DOUBLE]

        def loop(iters, message=message):
            comm.Barrier()
            t0 = MPI.Wtime()
            if rank == 0:
                for _ in range(iters):
                    comm.Send(message, dest=1, tag=TAG)
                    comm.Recv(message, source=1, tag=TAG)
            elif rank == 1:
                for _ in range(iters):
                    comm.Recv(message, source=0, tag=TAG)
                    comm.Send(message, dest=0, tag=TAG)
            comm.Barrier()
            return MPI.Wtime() - t0
        row("large", "sendrecv", "send/recv %d MiB" % mib, nbytes, iters, 2, loop,
            lambda buf=buf, count=count: expect(buf[-1] == count - 1, "numpy array"), "p2pbench_ping_pong",
            count * 2)


def threshold():
    """Ping-pong of numpy int arrays from 64 B to 1 MiB, as the Java job's rows of its threshold section."""
    for count in (16, 64, 256, 1024, 4096, 16384, 65536, 262144):
        nbytes = count * 4
        iters = max(1, int(min(20000, (40 << 20) // max(nbytes, 4096)) * scale))
        buf = np.arange(count, dtype=np.intc)
        row("threshold", "sendrecv", "send/recv %d B" % nbytes, nbytes, iters, 2, ping_pong(buf),
            lambda buf=buf, count=count: expect(buf[-1] == count - 1, "numpy array"), "p2pbench_ping_pong", count)


def ring_section():
    """A ring of blocks of 1 Mi float64 with Sendrecv, as the Java job's."""
    count = 1 << 20
    iters = max(1, int(20 * scale))
    nxt, prev = (rank + 1) % size, (rank + size - 1) % size
    blocks = [np.zeros(count, dtype=np.float64), np.zeros(count, dtype=np.float64)]
    blocks[0][-1] = rank
    steps = [0]

    def loop(iters):
        comm.Barrier()
        t0 = MPI.Wtime()
        for _ in range(iters):
            comm.Sendrecv([blocks[0], MPI.DOUBLE], dest=nxt, sendtag=TAG, recvbuf=[blocks[1], MPI.DOUBLE],
                          source=prev, recvtag=TAG)
            blocks[0], blocks[1] = blocks[1], blocks[0]
        comm.Barrier()
        steps[0] += iters
        return MPI.Wtime() - t0
    row("ring", "sendrecv", "ring 8 MiB", count * 8, iters, 1, loop,
        lambda: expect(blocks[0][-1] == (rank - steps[0]) % size, "ring"), "p2pbench_ring", count)


def user_view():
    """Allreduce, Bcast, Alltoall, Allgather and Alltoallv of 1, 1 Ki and 1 Mi ints per process."""
    for n, name, base in ((1, "1", 10000), (1 << 10, "1Ki", 2000), (1 << 20, "1Mi", 10)):
        iters = max(1, int(base * scale))
        everything = n * size
        send = np.arange(everything, dtype=np.intc)
        recv = np.zeros(everything, dtype=np.intc)
        top, last_block = n - 1, (size - 1) * n
        counts = [n] * size
        displs = [k * n for k in range(size)]
        one_s, one_r = [send, n, MPI.INT], [recv, n, MPI.INT]
        each_s, each_r = [send, n, MPI.INT], [recv, n, MPI.INT]
        v_s, v_r = [send, (counts, displs), MPI.INT], [recv, (counts, displs), MPI.INT]
        row("user", "allreduce", "allreduce " + name, n * 4, iters, 1,
            lambda it: timed(it, lambda: comm.Allreduce(one_s, one_r, op=MPI.SUM)),
            lambda: expect(recv[top] == top * size, "allreduce"), "p2pbench_allreduce", n)
        row("user", "bcast", "bcast " + name, n * 4, iters, 1,
            lambda it: timed(it, lambda: comm.Bcast(one_s, root=0)),
            lambda: expect(send[top] == top, "bcast"), "p2pbench_bcast", n)
        row("user", "alltoall", "alltoall " + name, n * 4, iters, 1,
            lambda it: timed(it, lambda: comm.Alltoall(each_s, each_r)),
            lambda: expect(recv[last_block] == rank * n, "alltoall"), "p2pbench_alltoall", n)
        row("user", "allgather", "allgather " + name, n * 4, iters, 1,
            lambda it: timed(it, lambda: comm.Allgather(one_s, each_r)),
            lambda: expect(recv[last_block + top] == top, "allgather"), "p2pbench_allgather", n)
        row("user", "alltoallv", "alltoallv " + name, n * 4, iters, 1,
            lambda it: timed(it, lambda: comm.Alltoallv(v_s, v_r)),
            lambda: expect(recv[last_block] == rank * n, "alltoallv"), "p2pbench_alltoallv", n)


# ---- Object messages: comm.send/comm.recv, comm.bcast, comm.gather (pickle protocol 5) ----
#
# The rows of java/p2pbench/ObjectRows.java with the same data in Python: a
# short str, a dict of 1 000 entries, a list of 10^4 small objects (an int
# and a float each), an object holding 1 MiB of float64 (a numpy array, as a
# Python program holds such data); the same labels, call counts and C loops.

STRING_INTS, MAP_INTS, LIST_INTS, HOLDER_INTS = 16, 5000, 45000, 262208
if hasattr(MPI, "pickle") and hasattr(MPI.pickle, "PROTOCOL"):
    MPI.pickle.PROTOCOL = 5


class Item:
    def __init__(self, i):
        self.id = i
        self.weight = i * 0.25


class Holder:
    def __init__(self, n):
        self.name = "values"
        self.values = np.arange(n, dtype=np.float64) * 0.5


def object_ping_pong(obj, got):
    def loop(iters):
        comm.Barrier()
        t0 = MPI.Wtime()
        if rank == 0:
            for _ in range(iters):
                comm.send(obj, dest=1, tag=TAG)
                got[0] = comm.recv(source=1, tag=TAG)
        elif rank == 1:
            for _ in range(iters):
                comm.send(comm.recv(source=0, tag=TAG), dest=0, tag=TAG)
        comm.Barrier()
        return MPI.Wtime() - t0
    return loop


def same(a, b):
    if isinstance(a, Holder):
        return isinstance(b, Holder) and bool(np.array_equal(a.values, b.values))
    if isinstance(a, list):
        return len(a) == len(b) and a[-1].id == b[-1].id
    return a == b


def object_rows():
    the_map = {"key%d" % i: i for i in range(1000)}
    for op, obj, ints, base in (("string", "hello, world", STRING_INTS, 20000), ("hashmap", the_map, MAP_INTS, 400),
                                ("arraylist", [Item(i) for i in range(10000)], LIST_INTS, 40),
                                ("double-holder", Holder(131072), HOLDER_INTS, 100)):
        got = [None]
        row("object", op, "object " + op, ints * 4, max(1, int(base * scale)), 2, object_ping_pong(obj, got),
            lambda: expect(rank != 0 or same(obj, got[0]), "object " + op), "p2pbench_ping_pong", ints)


def object_collectives():
    the_map = {"key%d" % i: i for i in range(1000)}
    got = [None]

    def bcast():
        got[0] = comm.bcast(the_map, root=0)

    def gather():
        got[0] = comm.gather(the_map, root=0)
    row("object-coll", "bcast", "object bcast hashmap", MAP_INTS * 4, max(1, int(200 * scale)), 1,
        lambda it: timed(it, bcast), lambda: expect(got[0] == the_map, "bcast of a dict"), "p2pbench_bcast", MAP_INTS)
    row("object-coll", "gather", "object gather hashmap", MAP_INTS * 4, max(1, int(100 * scale)), 1,
        lambda it: timed(it, gather), lambda: expect(rank != 0 or got[0][1] == the_map, "gather of dicts"),
        "p2pbench_gather", MAP_INTS)


if rank == 0:
    print("mpi4py %s with numpy %s and C in the same %d processes, %d rounds, main threads on CPUs %s;"
          " medians in us per operation (x C: mpi4py / C)"
          % (__import__("mpi4py").__version__, np.__version__, size, reps, bound), flush=True)
if section == "p2p":
    point_to_point()
    object_rows()
elif section == "coll":
    collectives()
    object_collectives()
elif section == "large":
    large()
elif section == "threshold":
    threshold()
elif section == "ring":
    ring_section()
elif section == "user":
    user_view()
else:
    raise SystemExit("p2p_mpi4py: unknown section " + section)
if raw:
    raw.close()
comm.Barrier()
