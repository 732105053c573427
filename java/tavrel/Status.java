package tavrel;

/** Source and tag of a completed message; index of the completed request in iwaitany. */
public class Status {
  public int source;
  public int tag;
  public int index;

  public Status() {}
}
