/**
 * A Java binding of MPI: start and end of MPI, point-to-point messages
 * (blocking, non-blocking, persistent, and received after a matched probe),
 * groups, communicators with their collective data movement and reductions
 * on Java arrays and direct buffers (blocking, non-blocking and in place),
 * intercommunicators and their collectives, Cartesian, graph and
 * distributed graph topologies with their neighbourhood collectives,
 * datatypes and statuses.
 *
 * <p>A program starts with {@link mpi.MPI#Init}, which builds the
 * convenience objects ({@link mpi.MPI#COMM_WORLD}, the datatypes such as
 * {@link mpi.MPI#INT}, the operations such as {@link mpi.MPI#SUM}), and ends
 * with {@link mpi.MPI#Finalize}:
 *
 * <pre>{@code
 * MPI.Init(args);
 * int rank = MPI.COMM_WORLD.Rank();
 * int[] mine = {rank}, sum = new int[1];
 * MPI.COMM_WORLD.Allreduce(mine, 0, sum, 0, 1, MPI.INT, MPI.SUM);
 * MPI.Finalize();
 * }</pre>
 *
 * <p>Buffers are Java arrays of their datatype's element type. An offset
 * counts elements of the array, a count counts items of the datatype, and a
 * displacement counts extents of the datatype (see {@link mpi.Datatype}).
 * The front checks every argument it can before MPI runs and throws
 * {@link java.lang.NullPointerException},
 * {@link java.lang.IllegalArgumentException},
 * {@link java.lang.ArrayIndexOutOfBoundsException} or
 * {@link java.lang.IllegalStateException} (for a freed object); MPI's own
 * errors go to the communicator's error handler, which aborts the job by
 * default.
 *
 * <p>Objects that own MPI handles (groups, derived datatypes, statuses) are
 * freed with their {@code Free} method or once the garbage collector finds
 * them unreachable; the handle is released at the next call of the binding,
 * on the thread that calls MPI.
 *
 * <p>Every request ({@link mpi.Request}) is completed by the same calls,
 * whatever made it: a non-blocking send or receive, a non-blocking
 * collective such as {@link mpi.Intracomm#Iallreduce}, a matched receive
 * ({@link mpi.Message#Imrecv}), {@link mpi.Comm#Idup}, or a persistent
 * request ({@link mpi.Prequest}). Until then its native record keeps the
 * Java arrays it stores into and the direct buffers it uses from the
 * collector, and holds copies of what MPI reads (the items sent from Java
 * arrays, the count and displacement arrays). {@link mpi.MPI#IN_PLACE}
 * makes a collective work in its receive buffer.
 */
package mpi;
