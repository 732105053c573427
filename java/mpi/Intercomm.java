package mpi;

/** An intercommunicator: a local and a remote group of processes. */
public class Intercomm extends Comm {
  /** Wraps an MPI_Comm handle. */
  protected Intercomm(long handle) {
    super(handle);
  }

  /** An Intercomm around h, or null for COMM_NULL. */
  static Intercomm wrap(long h) {
    return h == Intracomm.nullHandle() ? null : new Intercomm(h);
  }

  /** A duplicate of this intercommunicator (MPI_Comm_dup). Collective. */
  @Override
  public Intercomm Dup() {
    return (Intercomm) super.Dup();
  }

  @Override
  Comm sameKind(long h) {
    return new Intercomm(h);
  }

  /** Point-to-point calls on an intercommunicator name ranks of the remote group. */
  private int remotePeers = -1;

  @Override
  int peers() {
    if (remotePeers < 0) {
      remotePeers = Remote_size();
    }
    return remotePeers;
  }

  /** The number of processes of the remote group. */
  public native int Remote_size();

  /** The remote group. */
  public Group Remote_group() {
    return new Group(remote_group());
  }

  /**
   * The intracommunicator of both groups: the group whose processes pass
   * high false comes first.
   */
  public Intracomm Merge(boolean high) {
    return Intracomm.wrap(merge(high));
  }

  native long remote_group();

  native long merge(boolean high);
}
