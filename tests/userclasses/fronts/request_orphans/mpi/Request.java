package mpi;

/** A request without its count of orphans. */
public class Request {
  long record;
}
