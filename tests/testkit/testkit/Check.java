package testkit;

import java.util.Arrays;
import java.util.Objects;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * Assertions for tests that run as MPI processes. A failed check prints what
 * was wrong, with the rank that saw it, and halts the JVM with status 1, so
 * that mpirun ends the whole job instead of leaving the other ranks waiting.
 */
public final class Check {
  private static int rank = -1;
  /** Checks passed, by every thread of the rank (the thread tests check from several at once). */
  private static final AtomicInteger passed = new AtomicInteger();

  private Check() {}

  /** Names the rank that later messages come from. */
  public static void rank(int r) { rank = r; }

  public static void fail(String what) {
    System.out.println("FAIL [rank " + rank + "]: " + what);
    new Throwable("failed check").printStackTrace(System.out);
    System.out.flush();
    Runtime.getRuntime().halt(1);
  }

  public static void isTrue(boolean cond, String what) {
    if (!cond) fail(what);
    passed.incrementAndGet();
  }

  public static void eq(long expected, long actual, String what) {
    if (expected != actual) fail(what + ": expected " + expected + ", got " + actual);
    passed.incrementAndGet();
  }

  public static void eq(double expected, double actual, String what) {
    if (Double.compare(expected, actual) != 0) fail(what + ": expected " + expected + ", got " + actual);
    passed.incrementAndGet();
  }

  public static void eq(Object expected, Object actual, String what) {
    if (!Objects.deepEquals(expected, actual)) {
      fail(what + ": expected " + show(expected) + ", got " + show(actual));
    }
    passed.incrementAndGet();
  }

  /** Runs body and checks that it throws exactly the given class (message checked when not null). */
  public static Throwable throwsExactly(Class<? extends Throwable> cls, String message, Runnable body, String what) {
    try {
      body.run();
    } catch (Throwable t) {
      if (t.getClass() != cls) fail(what + ": expected " + cls.getName() + ", got " + t);
      if (message != null && !message.equals(t.getMessage())) {
        fail(what + ": expected message " + show(message) + ", got " + show(t.getMessage()));
      }
      passed.incrementAndGet();
      return t;
    }
    fail(what + ": expected " + cls.getName() + ", nothing was thrown");
    return null;
  }

  /** Prints the closing line of a rank; call it last. */
  public static void done(String test) {
    System.out.println("OK [rank " + rank + "] " + test + ": " + passed.get() + " checks");
    System.out.flush();
  }

  private static String show(Object o) {
    if (o instanceof String) return "\"" + ((String) o).replace("\n", "\\n") + "\"";
    if (o instanceof int[]) return Arrays.toString((int[]) o);
    if (o instanceof long[]) return Arrays.toString((long[]) o);
    if (o instanceof double[]) return Arrays.toString((double[]) o);
    if (o instanceof byte[]) return Arrays.toString((byte[]) o);
    if (o instanceof boolean[]) return Arrays.toString((boolean[]) o);
    if (o instanceof short[]) return Arrays.toString((short[]) o);
    if (o instanceof char[]) return Arrays.toString((char[]) o);
    if (o instanceof float[]) return Arrays.toString((float[]) o);
    if (o instanceof Object[]) return Arrays.deepToString((Object[]) o);
    return String.valueOf(o);
  }
}
