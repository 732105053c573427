package mpi;

/**
 * An intercommunicator: a local and a remote group of processes, made by
 * {@link Intracomm#Intercomm_create}. {@link Comm#Size}, {@link Comm#Rank}
 * and {@link Comm#Group} answer for the local group.
 */
public class Intercomm extends Comm {
  /** Wraps an MPI_Comm handle of an intercommunicator that MPI made. */
  Intercomm(long handle) {
    super(handle);
  }

  /**
   * An intercommunicator of a subclass: a duplicate of comm, as
   * {@link Comm#Comm(Comm)} makes it. Collective over both groups.
   *
   * @param comm the intercommunicator to duplicate; not freed
   * @throws NullPointerException if comm is null
   * @throws IllegalStateException if comm was freed, or MPI is not running
   */
  protected Intercomm(Intercomm comm) {
    super(duplicateOf(comm));
  }

  /** An Intercomm around h, or null for COMM_NULL. */
  static Intercomm wrap(long h) {
    return h == Intracomm.nullHandle() ? null : new Intercomm(h);
  }

  /**
   * A duplicate of this intercommunicator (MPI_Comm_dup). Collective over
   * both groups.
   *
   * @return a new Intercomm of the same groups, with a new context
   */
  @Override
  public Intercomm Dup() {
    return (Intercomm) super.Dup();
  }

  @Override
  Comm sameKind(long h) {
    return new Intercomm(h);
  }

  /** Point-to-point calls on an intercommunicator name ranks of the remote group. */
  @Override
  int groupOfPeersSize() {
    return Remote_size();
  }

  /**
   * The number of processes of the remote group.
   *
   * @return the remote group's size
   */
  public native int Remote_size();

  /**
   * The remote group.
   *
   * @return a new group, freed with {@link Group#Free} or once unreachable
   */
  public Group Remote_group() {
    return new Group(remote_group());
  }

  /**
   * The intracommunicator of both groups: the group whose processes pass
   * high false comes first. Collective over both groups.
   *
   * @param high the same value on every process of a group: false to come
   *     first, true to come second
   * @return the new intracommunicator
   */
  public Intracomm Merge(boolean high) {
    return Intracomm.wrap(merge(high));
  }

  native long remote_group();

  native long merge(boolean high);
}
