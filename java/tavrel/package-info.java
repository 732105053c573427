/**
 * A message device: it moves frames between the processes of an MPI job.
 *
 * <p>A frame is what a {@link tavrel.Buffer} holds: a static section of
 * typed sections, each opened by an 8-byte section header (object sections
 * here: {@link tavrel.ObjectWriteBuffer#writeObjectHeader},
 * {@link tavrel.ObjectReadBuffer#readObjectHeader}), and a dynamic section of
 * bytes ({@link tavrel.Buffer#setObjectBytes},
 * {@link tavrel.Buffer#receivedBytes}). {@link tavrel.Comm} sends and
 * receives frames, blocking or not; {@link tavrel.Request} completes the
 * non-blocking ones. Every size counts bytes.
 *
 * <p>The rules of the device:
 * <ul>
 * <li>A frame of S static and L dynamic bytes from a buffer of capacity C
 * travels as one MPI message when S + L &lt; C, else as two: the frame, then
 * the L bytes, from the same sender with the same tag.</li>
 * <li>A receiving buffer needs a capacity at least the sender's.</li>
 * <li>Empty a buffer with {@link tavrel.Buffer#ensureCapacity} or
 * {@link tavrel.Buffer#restoreCapacity} before writing a new frame into it
 * or reading the next received frame from it.</li>
 * <li>After each receive, {@link tavrel.Buffer#receivedBytes} holds that
 * frame's dynamic bytes, or null for a frame with L = 0 (the sender set
 * none, or an empty array): never an earlier frame's.</li>
 * <li>Two receives pending at once that can match frames of the same sender
 * may take the second message of a two-message frame as a frame of their
 * own: keep one such receive pending at a time.</li>
 * <li>A two-message send of large dynamic bytes completes only once the
 * receiver has taken them: complete receives before waiting on such sends,
 * or wait on both with {@link tavrel.Request#iwaitany}.</li>
 * </ul>
 *
 * <p>Threads. The device serves one thread at a time, at every thread level
 * of MPI: its natives take no lock, and what they keep across calls (the
 * dynamic bytes of pending two-message sends, the one status that
 * {@link tavrel.Request#iwaitany} returns, the buffers and requests) is not
 * guarded. Which threads may call it is MPI's thread level, which the front
 * end that started MPI chose:
 * <ul>
 * <li>{@link tavrel.Comm#initNative} starts MPI with {@code MPI_Init}, the
 * single-thread level, and so does the binding's {@link mpi.MPI#Init}: make
 * every device call from the thread that started MPI. The device does not
 * check which thread calls it. A binding's {@link mpi.MPI#Init_thread} after
 * the device's start starts nothing and keeps that level: to use threads,
 * start MPI with {@link mpi.MPI#Init_thread} first, then call
 * {@link tavrel.Comm#initNative}.</li>
 * <li>When the binding started MPI with {@link mpi.MPI#Init_thread},
 * {@link tavrel.Comm#initNative} starts nothing and leaves that level as it
 * is. At {@link mpi.MPI#THREAD_FUNNELED} only the thread that started MPI
 * calls the device. At {@link mpi.MPI#THREAD_SERIALIZED} and
 * {@link mpi.MPI#THREAD_MULTIPLE} any thread may, one at a time: a program
 * whose threads use the device serializes its device calls itself, with
 * one lock held around every device call and around the use of what it
 * returns (the shared status of iwaitany), or by handing all device work to
 * one thread. Every wait of the device blocks ({@code recv}, {@code iwait},
 * {@code iwaitany}, a large {@code send}) and holds that lock while it
 * waits: a thread must not wait there for a frame that a peer sends only
 * after another thread's call, held up by the lock, has reached it. Threads
 * that take turns in the same order on every rank, or one thread that owns
 * the device, keep clear of that.</li>
 * <li>At {@link mpi.MPI#THREAD_SERIALIZED} the binding's calls count among
 * the calls to serialize; at {@link mpi.MPI#THREAD_MULTIPLE} they may run on
 * other threads meanwhile. The binding's {@code COMM_WORLD} and the device's
 * {@link tavrel.Comm#WORLD} are one MPI communicator: when both front ends
 * receive on it, give the device its own with {@link tavrel.Comm#dup}.</li>
 * </ul>
 *
 * <p>The device's own checks raise Java exceptions
 * ({@link tavrel.TypeMismatchException},
 * {@link tavrel.SectionSizeMismatchException},
 * {@link java.lang.ArrayIndexOutOfBoundsException},
 * {@link java.lang.IllegalArgumentException}); MPI's errors go to the
 * communicator's error handler, which aborts the job by default. When memory
 * runs out, the device raises {@link java.lang.OutOfMemoryError} before its
 * MPI call where it can (nothing is then sent, received, posted or waited
 * for, and the call may be made again); where the error can only come after
 * MPI has started the transfer (the array for a received frame's dynamic
 * bytes), the frame is taken whole first, so the stream stays in step. A
 * device class that lacks a member the device needs fails its
 * initialisation with the member named.
 */
package tavrel;
