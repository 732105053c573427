package mpi;

/** The fields of a status that the point-to-point natives look up. */
public class Status {
  long handle;
  public int source, tag, index, elements;
  int error;
}
