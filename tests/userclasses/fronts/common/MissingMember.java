package mpi;

import java.lang.reflect.InvocationTargetException;

/**
 * Runs against a Java front of the test's own, one member short of what
 * libmpibind needs: loads (and so initialises) a class of that front, and
 * calls one of its static methods when one is named. libmpibind must fail
 * with the error of the missing member, whose message names the class, the
 * member and its signature, and make no other JNI call meanwhile
 * (-Xcheck:jni, whose warnings fail the job).
 *
 * <p>Arguments: the class, the method (or "-"), the error's class, the text
 * its message must hold.
 */
public final class MissingMember {
  private MissingMember() {}

  public static void main(String[] args) throws Exception {
    String cls = args[0], method = args[1], error = args[2], text = args[3];
    Throwable thrown = null;
    try {
      Class<?> c = Class.forName(cls);
      if (!method.equals("-")) {
        c.getDeclaredMethod(method).invoke(null);
      }
    } catch (InvocationTargetException e) {
      thrown = e.getCause();
    } catch (LinkageError e) {
      thrown = e;
    }
    if (thrown == null) {
      fail("nothing was thrown; expected " + error);
    }
    if (!thrown.getClass().getName().equals(error)) {
      thrown.printStackTrace(System.out);
      fail("expected " + error + ", got " + thrown);
    }
    if (thrown.getMessage() == null || !thrown.getMessage().contains(text)) {
      fail("the message of " + thrown.getClass().getName() + " does not name " + text + ": " + thrown.getMessage());
    }
    System.out.println("OK MissingMember: " + thrown);
  }

  private static void fail(String what) {
    System.out.println("FAIL MissingMember: " + what);
    System.out.flush();
    Runtime.getRuntime().halt(1);
  }
}
