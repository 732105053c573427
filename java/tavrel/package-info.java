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
 * <li>Two receives pending at once that can match frames of the same sender
 * may take the second message of a two-message frame as a frame of their
 * own: keep one such receive pending at a time.</li>
 * <li>A two-message send of large dynamic bytes completes only once the
 * receiver has taken them: complete receives before waiting on such sends,
 * or wait on both with {@link tavrel.Request#iwaitany}.</li>
 * </ul>
 *
 * <p>The device's own checks raise Java exceptions
 * ({@link tavrel.TypeMismatchException},
 * {@link tavrel.SectionSizeMismatchException},
 * {@link java.lang.ArrayIndexOutOfBoundsException},
 * {@link java.lang.IllegalArgumentException}); MPI's errors go to the
 * communicator's error handler, which aborts the job by default.
 */
package tavrel;
