package mpi;

/**
 * An object message that could not be sent or received: an object that is
 * not serializable, objects that serialize to more than an object message
 * holds (sent: nothing was sent), or a message received with
 * {@link MPI#OBJECT} whose bytes are not an object message, do not
 * deserialize, name a class that the receiver cannot load, or hold an object
 * that a serialization filter rejects (received: the message was taken from
 * MPI and dropped, nothing is left queued or pending, and nothing was stored
 * into the receive buffer). The message says which call, which message and
 * why; the cause, when there is one, is java.io's exception
 * ({@link java.io.NotSerializableException},
 * {@link ClassNotFoundException}, {@link java.io.InvalidClassException},
 * ...). A reduction of objects throws it on every process but the one
 * that combines the objects when the combination fails there: the message
 * names that process and quotes its exception (see
 * {@link Intracomm#Reduce}).
 *
 * <p>A receive whose message holds more objects than the receive has room
 * for is MPI's truncation error instead, handled by the communicator's error
 * handler (see {@link MPI#OBJECT}).
 */
public class ObjectMessageException extends RuntimeException {
  private static final long serialVersionUID = 1L;

  /**
   * An exception with its text and cause; the binding makes them.
   *
   * @param message what failed and why
   * @param cause java.io's exception, or null
   */
  protected ObjectMessageException(String message, Throwable cause) {
    super(message, cause);
  }
}
