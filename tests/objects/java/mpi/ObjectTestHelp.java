package mpi;

import java.io.File;
import java.io.IOException;
import java.io.ObjectInputStream;
import java.io.ObjectOutputStream;
import java.io.Serializable;
import java.lang.reflect.Array;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.HashMap;
import java.util.HashSet;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Objects;
import java.util.Set;
import testkit.Check;
import testkit.Job;

/**
 * Support of the object message tests: start-up, the communicator a test
 * runs on, the messages they send (those of mpi4py's test_p2p_obj.py and
 * test_cco_obj.py in Java, and graphs of their own), a comparison that
 * looks into arrays, collections and maps, small serializable classes, and
 * the natives of the test-only helper library.
 */
final class ObjectTestHelp {
  private ObjectTestHelp() {}

  static {
    System.load(new File(System.getProperty("tavrel.library.path"), "libobjtesthelp.so").getAbsolutePath());
  }

  /** The native records of non-blocking operations alive in libmpibind. */
  static native int recordsAlive();

  /** Starts MPI and names this rank in the checks' messages. */
  static void start(String[] args) {
    Job.start(args);
  }

  /**
   * The communicator a test runs on: "world", "self", "dup" (a duplicate of
   * the world), "selfdup" (one of COMM_SELF), or "reversed" (the world's
   * processes in the opposite order).
   */
  static Intracomm comm(String which) {
    return Job.comm(which);
  }

  /**
   * Collects and drains the free list until libmpibind holds at most
   * records native records (the dropped requests' released, the freed sends
   * gone), for at most a few seconds; returns the records left.
   */
  static int awaitRecords(int records) {
    for (int i = 0; i < 100 && recordsAlive() > records; i++) {
      collect();
      MPI.COMM_SELF.Barrier();  // a call of the binding: drains the free list
    }
    return recordsAlive();
  }

  /** Runs the collector until the queued phantom references have surely been found. */
  static void collect() {
    Job.collect();
  }

  // ---- Serializable classes of the tests ----

  /** A value with equals: a point, or mpi4py's complex numbers. */
  static final class Point implements Serializable {
    private static final long serialVersionUID = 1L;
    final double x, y;

    Point(double x, double y) {
      this.x = x;
      this.y = y;
    }

    @Override
    public boolean equals(Object o) {
      return o instanceof Point && ((Point) o).x == x && ((Point) o).y == y;
    }

    @Override
    public int hashCode() {
      return Double.hashCode(x) * 31 + Double.hashCode(y);
    }

    @Override
    public String toString() {
      return "(" + x + ", " + y + ")";
    }
  }

  /** A node of a graph, for cycles and shared references. */
  static final class Node implements Serializable {
    private static final long serialVersionUID = 1L;
    final String name;
    Node next;
    final List<Node> links = new ArrayList<>();

    Node(String name) {
      this.name = name;
    }
  }

  /** An object holding a large primitive array, and a name. */
  static final class Holder implements Serializable {
    private static final long serialVersionUID = 1L;
    final String name;
    final double[] values;
    final double[] same;  // the same array once more: it must arrive shared

    Holder(String name, int n) {
      this.name = name;
      values = new double[n];
      for (int i = 0; i < n; i++) {
        values[i] = i * 0.5 - 3;
      }
      same = values;
    }
  }

  /** Arrays of every primitive type, large and empty ones mixed, to check their order out of band. */
  static final class Arrays7 implements Serializable {
    private static final long serialVersionUID = 1L;
    final Object[] arrays;

    Arrays7(int n) {
      byte[] b = new byte[4 * n];
      short[] s = new short[n];
      char[] c = new char[n];
      int[] i = new int[n];
      long[] l = new long[n];
      float[] f = new float[n];
      double[] d = new double[n];
      boolean[] z = new boolean[4 * n];
      for (int k = 0; k < n; k++) {
        b[k] = (byte) k;
        s[k] = (short) (k * 3);
        c[k] = (char) ('a' + k % 26);
        i[k] = k * 7;
        l[k] = (long) k << 35;
        f[k] = k / 4f;
        d[k] = k / 8.0;
        z[k] = k % 3 == 0;
      }
      arrays = new Object[] {b, new int[0], s, c, new double[0], i, new int[] {1, 2, 3}, l, f, new byte[0], d, z, i};
    }
  }

  /** Not serializable: its objects cannot be sent. */
  static final class Opaque {
    final int value;

    Opaque(int value) {
      this.value = value;
    }
  }

  /** A serializable object that refers to one that is not. */
  static final class Wrapper implements Serializable {
    private static final long serialVersionUID = 1L;
    final Object inside;

    Wrapper(Object inside) {
      this.inside = inside;
    }
  }

  /**
   * An object whose serialization sends an object message itself (to this
   * process, tag 99): the nested send must not disturb the outer one.
   */
  static final class Chatty implements Serializable {
    private static final long serialVersionUID = 1L;
    final String text;

    Chatty(String text) {
      this.text = text;
    }

    private void writeObject(ObjectOutputStream out) throws IOException {
      MPI.COMM_SELF.Isend_object("inner of " + text, 0, 99).Free();
      out.defaultWriteObject();
    }

    private void readObject(ObjectInputStream in) throws IOException, ClassNotFoundException {
      in.defaultReadObject();
    }
  }

  // ---- The messages ----

  /** The basic values of mpi4py's tests, in Java. */
  static List<Object> basics() {
    return Arrays.asList(null, true, false, -7, 0, 7, 1L << 31, Long.MIN_VALUE + 1, Long.MAX_VALUE, -2.17, 0.0, 1.62,
                         new Point(1, 2), new Point(2, -3), "mpi4py");
  }

  /** mpi4py's messages: the basics, and a list, a tuple (an Object[]), a set, a frozen set and a map of them. */
  static List<Object> messages() {
    List<Object> basics = basics();
    List<Object> all = new ArrayList<>(basics);
    all.add(new ArrayList<>(basics));
    all.add(basics.toArray());
    all.add(new HashSet<>(basics));
    all.add(Collections.unmodifiableSet(new HashSet<>(basics)));
    Map<String, Object> map = new LinkedHashMap<>();
    for (int k = 0; k < basics.size(); k++) {
      map.put("k" + k, basics.get(k));
    }
    all.add(map);
    return all;
  }

  /** Graphs of this binding's own: nested, with large arrays, and a string of every kind of char. */
  static List<Object> graphs() {
    List<Object> all = new ArrayList<>();
    Map<String, List<Point>> nested = new HashMap<>();
    for (int i = 0; i < 5; i++) {
      List<Point> row = new ArrayList<>();
      for (int j = 0; j <= i; j++) {
        row.add(new Point(i, j));
      }
      nested.put("row" + i, row);
    }
    all.add(nested);
    all.add(new Holder("one MiB", 131072));
    all.add(new Arrays7(700));
    all.add(new int[] {4, 5, 6});
    all.add("caf\u00e9 \u65e5\u672c \ud83d\ude00 \u0000 end");
    all.add(new Object[] {null, new Object[] {null, "deep", new Object[] {3}}, null});
    return all;
  }

  // ---- Comparison ----

  /** Whether a and b are equal, looking into arrays, lists, sets and maps (no cycles). */
  static boolean same(Object a, Object b) {
    if (a == null || b == null) {
      return a == b;
    }
    if (a.getClass().isArray()) {
      if (a.getClass() != b.getClass() || Array.getLength(a) != Array.getLength(b)) {
        return false;
      }
      for (int i = 0; i < Array.getLength(a); i++) {
        if (!same(Array.get(a, i), Array.get(b, i))) {
          return false;
        }
      }
      return true;
    }
    if (a instanceof List && b instanceof List) {
      List<?> x = (List<?>) a, y = (List<?>) b;
      if (x.size() != y.size()) {
        return false;
      }
      for (int i = 0; i < x.size(); i++) {
        if (!same(x.get(i), y.get(i))) {
          return false;
        }
      }
      return a.getClass() == b.getClass();
    }
    if (a instanceof Map && b instanceof Map) {
      Map<?, ?> x = (Map<?, ?>) a, y = (Map<?, ?>) b;
      if (x.size() != y.size() || a.getClass() != b.getClass()) {
        return false;
      }
      for (Map.Entry<?, ?> e : x.entrySet()) {
        if (!y.containsKey(e.getKey()) || !same(e.getValue(), y.get(e.getKey()))) {
          return false;
        }
      }
      return true;
    }
    if (a instanceof Holder && b instanceof Holder) {
      Holder x = (Holder) a, y = (Holder) b;
      return x.name.equals(y.name) && Arrays.equals(x.values, y.values) && y.same == y.values;
    }
    if (a instanceof Arrays7 && b instanceof Arrays7) {
      Object[] y = ((Arrays7) b).arrays;
      return same(((Arrays7) a).arrays, y) && y[5] == y[12];
    }
    if (a instanceof Set && b instanceof Set) {
      return a.equals(b) && a.getClass() == b.getClass();
    }
    return a.equals(b) && a.getClass() == b.getClass();
  }

  /** Checks that got is the same as expected (see same). */
  static void same(Object expected, Object got, String what) {
    if (!same(expected, got)) {
      Check.fail(what + ": expected " + show(expected) + ", got " + show(got));
    }
    Check.isTrue(true, what);
  }

  static String show(Object o) {
    if (o instanceof Object[]) {
      return Arrays.deepToString((Object[]) o);
    }
    if (o != null && o.getClass().isArray()) {
      return o.getClass().getSimpleName() + " of " + Array.getLength(o);
    }
    return Objects.toString(o);
  }

  /** An Object[] of n sentinels, distinct strings no transfer writes. */
  static Object[] marked(int n) {
    Object[] a = new Object[n];
    for (int i = 0; i < n; i++) {
      a[i] = "unwritten " + i;
    }
    return a;
  }

  /** Runs body, which must throw ObjectMessageException whose text contains each of the parts; returns it. */
  static ObjectMessageException fails(Runnable body, String what, String... parts) {
    Throwable t = Check.throwsExactly(ObjectMessageException.class, null, body, what);
    for (String p : parts) {
      Check.isTrue(t.getMessage().contains(p), what + ": the message names " + p + ": " + t.getMessage());
    }
    return (ObjectMessageException) t;
  }

  /** The bytes of an object message of objects, as the binding sends it. */
  static byte[] encoded(Object... objects) {
    MessageArea area = MessageArea.take();
    try {
      int n = ObjectCodec.get().encode(objects, objects.length, area, 0, "test");
      byte[] bytes = new byte[n];
      area.buffer.duplicate().get(bytes);
      return bytes;
    } finally {
      area.give();
    }
  }
}
