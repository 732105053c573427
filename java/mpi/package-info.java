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
 *
 * <h2 id="threads">Threads</h2>
 *
 * <p>{@link mpi.MPI#Init} starts MPI at {@link mpi.MPI#THREAD_SINGLE};
 * {@link mpi.MPI#Init_thread} asks for a level and returns the level that MPI
 * provides (Open MPI 4.1 provides the level asked for).
 * {@link mpi.MPI#Query_thread} and {@link mpi.MPI#Is_thread_main} answer on
 * any thread. The level decides which threads may call the binding:
 *
 * <table class="striped">
 * <caption>Thread levels</caption>
 * <thead><tr><th scope="col">level</th><th scope="col">who calls the binding</th></tr></thead>
 * <tbody>
 * <tr><th scope="row">{@link mpi.MPI#THREAD_SINGLE}</th><td>the thread that started MPI, alone</td></tr>
 * <tr><th scope="row">{@link mpi.MPI#THREAD_FUNNELED}</th><td>the thread that started MPI; other threads
 * may run, but not call</td></tr>
 * <tr><th scope="row">{@link mpi.MPI#THREAD_SERIALIZED}</th><td>any thread, one at a time (the program
 * makes sure of it, with a lock of its own, say)</td></tr>
 * <tr><th scope="row">{@link mpi.MPI#THREAD_MULTIPLE}</th><td>any number of threads at once, blocking
 * calls included</td></tr>
 * </tbody>
 * </table>
 *
 * <ul>
 * <li>At THREAD_SINGLE and THREAD_FUNNELED a call from another thread that
 * would reach MPI throws {@link java.lang.IllegalStateException}, naming the
 * level and the way out ({@code MPI.Init_thread(args, MPI.THREAD_MULTIPLE)}),
 * before any MPI call and with nothing changed. What reaches no MPI call
 * works on any thread: {@code Query_thread}, {@code Is_thread_main}, the
 * {@code Free} of a datatype, group or status (freed at the main thread's
 * next call), the fields of a status.</li>
 * <li>At THREAD_MULTIPLE the binding holds no lock across an MPI call: a
 * thread blocked in {@code Recv} or a collective never stalls another's
 * {@code Send} (only {@link mpi.MPI#Buffer_detach}, while MPI sends the
 * buffered messages, keeps another attach or detach waiting). A request may be posted on one thread and completed,
 * tested or freed on another. MPI matches a message by communicator, source
 * and tag alone, so threads that receive at once should each have a tag or
 * a communicator of their own; and collectives on one communicator must
 * come in the same order on every process, so threads that make collectives
 * at once should each have a communicator of their own
 * ({@link mpi.Comm#Dup}, made by one thread in the same order everywhere).
 * One request in two calls at once, which MPI does not allow, reaches MPI
 * once: the second call sees the null request.</li>
 * <li>Objects that the collector finds unreachable are released by the next
 * call of a thread that may call MPI, never on the collector's own
 * threads.</li>
 * <li>Each thread that calls keeps some memory of its own: the plan of its
 * collectives' loans and the native copies of Java arrays that its calls
 * lend MPI (up to two of 8 MiB each are kept between calls), given back when
 * it ends, and the native blocks of the statuses it is handed, given back
 * once those statuses are unreachable.</li>
 * <li>THREAD_MULTIPLE costs Open MPI locks of its own on every call, also
 * with one thread: measured with one thread on shared memory (Open MPI 4.1),
 * a ping-pong of 1 int took 0.60 instead of 0.46 microseconds one way in C
 * and 1.01 instead of 0.83 through the binding, an Allreduce of 1 int on 4
 * ranks 1.92 instead of 1.53 in C and 2.82 instead of 2.38 through the
 * binding (medians of 5 runs; the README's section on threads has the
 * ranges). Ask for it only where threads call at once.</li>
 * <li>The device of package {@link tavrel} serves one thread at a time at
 * every level; its package description says what that means for a program
 * that uses both.</li>
 * </ul>
 */
package mpi;
