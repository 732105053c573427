package mpi;

/**
 * The function of a user-defined reduction operation ({@link Op#Op(UserFunction, boolean)}):
 * it combines count items of invec into inoutvec, item by item, so that
 * afterwards item i of inoutvec holds (item i of invec) op (item i of
 * inoutvec), invec being the left operand. A lambda serves:
 *
 * <pre>{@code
 * Op sum = new Op((in, inOff, inout, inoutOff, count, type) -> {
 *   double[] a = (double[]) in, b = (double[]) inout;
 *   for (int i = 0; i < count; i++) b[inoutOff + i] += a[inOff + i];
 * }, true);
 * }</pre>
 *
 * <p>What the function is handed: for a reduction of Java arrays, arrays of
 * the datatype's element type ({@code double[]} for {@link MPI#DOUBLE} and
 * its derived types, {@code int[]} for {@link MPI#INT2}, ...), which hold
 * the items at the offsets given, laid out as the datatype lays them out (a
 * derived datatype's items and the holes between their elements, offsets
 * counting elements); for a reduction of direct ByteBuffers, and for a
 * datatype of several base types ({@link Datatype#MIXED}), ByteBuffers in
 * the platform's byte order, the offsets counting elements of the base type
 * from their byte 0 (bytes, for MIXED). The arrays and buffers are the
 * function's for the length of the call only: their contents are copied out
 * of and back into MPI's memory around it (direct buffers are MPI's memory
 * itself). MPI may call the function several times per reduction, on parts
 * of the items.
 *
 * <p>For a reduction of objects ({@link MPI#OBJECT}, and its Contiguous and
 * Vector), {@code Object[]} arrays (cast them to {@code Object[]}): in
 * {@link Op#Reduce_local} the caller's own arrays, at the caller's offsets;
 * in the reductions of a communicator, copies, deserialized, that hold the
 * items laid out as the datatype lays them out (the holes between its
 * elements null), from the offsets given. count counts items of the
 * datatype: for {@code Contiguous(2, OBJECT)}, count items of two objects
 * each. The function stores its results into the elements of inoutvec (it
 * may replace them, or change the objects they hold, which are copies) and
 * leaves invec's objects as they are. The binding combines objects in Java
 * (MPI cannot run a function on serialized bytes), with all the items at
 * once, once per process after the first, the lower ranks in invec; it
 * runs outside MPI, but may not call MPI either.
 *
 * <p>The function runs on the thread that called the reduction, inside MPI:
 * it may not call MPI itself. An exception it throws stops nothing in MPI
 * (which has no way to stop a reduction): MPI goes on, the function is not
 * called again on this process for that call, and once the collective
 * returns on this process the call throws that exception. The result of
 * the reduction is then undefined, on every process. In a reduction of
 * objects the exception stops the reduction instead: the call throws it on
 * the process that ran the function, every other process throws
 * {@link ObjectMessageException} naming that one, and nothing is stored
 * (see {@link Intracomm#Reduce}).
 */
@FunctionalInterface
public interface UserFunction {
  /**
   * Combines count items of invec into inoutvec.
   *
   * @param invec the left operands: an array of the datatype's element type,
   *     or a ByteBuffer (see above)
   * @param inoffset the element of invec where item 0 starts
   * @param inoutvec the right operands, and where the results go
   * @param inoutoffset the element of inoutvec where item 0 starts
   * @param count the number of items to combine
   * @param datatype the datatype of the items
   */
  void call(Object invec, int inoffset, Object inoutvec, int inoutoffset, int count, Datatype datatype);
}
