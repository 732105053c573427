package mpi.extra;

import java.io.Serializable;

/** A class that only the sending ranks of the missing-class job have on their class path. */
public class Secret implements Serializable {
  private static final long serialVersionUID = 1L;
  public final String text;

  public Secret(String text) {
    this.text = text;
  }
}
