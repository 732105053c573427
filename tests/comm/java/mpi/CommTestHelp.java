package mpi;

import java.io.File;
import testkit.Job;

/**
 * Support of the communicator tests: start-up, the communicators a test runs
 * on, typed arrays for every element type, the counting and throwing hook of
 * clearFreeList, and the natives of the test-only helper library.
 */
final class CommTestHelp {
  private CommTestHelp() {}

  static {
    System.load(new File(System.getProperty("tavrel.library.path"), "libcommtesthelp.so").getAbsolutePath());
  }

  static native void setErrorsReturn(long comm);

  static native long groupNull();

  static native int groupSize(long group);

  /** Starts MPI and names this rank in the checks' messages. */
  static void start(String[] args) {
    Job.start(args);
  }

  /**
   * The communicator a test runs on: "world", or "reversed" (the world's
   * processes in the opposite order); see testkit.Job.comm.
   */
  static Intracomm comm(String which) {
    return Job.comm(which);
  }

  // ---- clearFreeList hook ----

  static int freeListCalls;

  /** Counts the calls of clearFreeList from now on. */
  static void countFreeList() {
    freeListCalls = 0;
    MPI.clearFreeListHook = () -> freeListCalls++;
  }

  /** Makes every clearFreeList call throw the given exception. */
  static void throwFromFreeList(RuntimeException e) {
    MPI.clearFreeListHook = () -> {
      throw e;
    };
  }

  static void quietFreeList() {
    MPI.clearFreeListHook = null;
  }

  // ---- Typed arrays: one element kind per datatype, values given as double ----

  /** An element kind: its datatype and how to build, write and read its arrays. */
  abstract static class Kind {
    final String name;
    final Datatype type;

    Kind(String name, Datatype type) {
      this.name = name;
      this.type = type;
    }

    abstract Object make(int n);

    abstract void set(Object a, int i, double v);

    abstract double get(Object a, int i);

    /** A value of this kind derived from an integer seed (distinct seeds, distinct values). */
    abstract double value(int seed);

    Object filled(int n, double v) {
      Object a = make(n);
      for (int i = 0; i < n; i++) {
        set(a, i, v);
      }
      return a;
    }

    @Override
    public String toString() {
      return name;
    }
  }

  static final Kind INT = new Kind("int", null) {
    Object make(int n) { return new int[n]; }
    void set(Object a, int i, double v) { ((int[]) a)[i] = (int) v; }
    double get(Object a, int i) { return ((int[]) a)[i]; }
    double value(int seed) { return seed * 7 - 3; }
  };

  static final Kind LONG = new Kind("long", null) {
    Object make(int n) { return new long[n]; }
    void set(Object a, int i, double v) { ((long[]) a)[i] = (long) v; }
    double get(Object a, int i) { return ((long[]) a)[i]; }
    double value(int seed) { return (1L << 40) + seed; }
  };

  static final Kind DOUBLE = new Kind("double", null) {
    Object make(int n) { return new double[n]; }
    void set(Object a, int i, double v) { ((double[]) a)[i] = v; }
    double get(Object a, int i) { return ((double[]) a)[i]; }
    double value(int seed) { return seed + 0.25; }
  };

  static final Kind FLOAT = new Kind("float", null) {
    Object make(int n) { return new float[n]; }
    void set(Object a, int i, double v) { ((float[]) a)[i] = (float) v; }
    double get(Object a, int i) { return ((float[]) a)[i]; }
    double value(int seed) { return seed - 0.5; }
  };

  static final Kind SHORT = new Kind("short", null) {
    Object make(int n) { return new short[n]; }
    void set(Object a, int i, double v) { ((short[]) a)[i] = (short) v; }
    double get(Object a, int i) { return ((short[]) a)[i]; }
    double value(int seed) { return (short) (seed * 3 - 1000); }
  };

  static final Kind BYTE = new Kind("byte", null) {
    Object make(int n) { return new byte[n]; }
    void set(Object a, int i, double v) { ((byte[]) a)[i] = (byte) v; }
    double get(Object a, int i) { return ((byte[]) a)[i]; }
    double value(int seed) { return (byte) (seed - 100); }
  };

  static final Kind CHAR = new Kind("char", null) {
    Object make(int n) { return new char[n]; }
    void set(Object a, int i, double v) { ((char[]) a)[i] = (char) v; }
    double get(Object a, int i) { return ((char[]) a)[i]; }
    double value(int seed) { return (char) (60000 + seed); }
  };

  static final Kind BOOLEAN = new Kind("boolean", null) {
    Object make(int n) { return new boolean[n]; }
    void set(Object a, int i, double v) { ((boolean[]) a)[i] = v != 0; }
    double get(Object a, int i) { return ((boolean[]) a)[i] ? 1 : 0; }
    double value(int seed) { return (seed & 1); }
  };

  /** The kind of the same element type with the datatype filled in (after Init). */
  static Kind withType(Kind k) {
    Datatype t;
    switch (k.name) {
      case "int": t = MPI.INT; break;
      case "long": t = MPI.LONG; break;
      case "double": t = MPI.DOUBLE; break;
      case "float": t = MPI.FLOAT; break;
      case "short": t = MPI.SHORT; break;
      case "byte": t = MPI.BYTE; break;
      case "char": t = MPI.CHAR; break;
      default: t = MPI.BOOLEAN; break;
    }
    Kind base = k;
    return new Kind(k.name, t) {
      Object make(int n) { return base.make(n); }
      void set(Object a, int i, double v) { base.set(a, i, v); }
      double get(Object a, int i) { return base.get(a, i); }
      double value(int seed) { return base.value(seed); }
    };
  }

  /** Every element kind with its datatype (after Init). */
  static Kind[] allKinds() {
    Kind[] ks = {INT, LONG, DOUBLE, FLOAT, SHORT, BYTE, CHAR, BOOLEAN};
    for (int i = 0; i < ks.length; i++) {
      ks[i] = withType(ks[i]);
    }
    return ks;
  }

  /** int, double and long with their datatypes (after Init). */
  static Kind[] mainKinds() {
    return new Kind[] {withType(INT), withType(DOUBLE), withType(LONG)};
  }
}
