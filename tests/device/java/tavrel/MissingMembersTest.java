package tavrel;

import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;
import java.util.concurrent.TimeUnit;
import javax.tools.JavaCompiler;
import javax.tools.ToolProvider;
import testkit.Check;

/**
 * Device classes that lack a member the natives look up, one JVM each (no
 * MPI: the look-ups run when the classes are initialised). For each case the
 * test compiles the device class with the member renamed or retyped, runs a
 * checked JVM with that class in front of tavrel.jar, and expects the
 * initialisation of Comm to fail with the error of the missing kind naming
 * the class, the member and its signature, with no JNI warning
 * (-Xcheck:jni) and no crash. A Request native called afterwards raises an
 * exception instead of using IDs that were never cached.
 *
 * args[0]: the folder of the device's Java sources.
 */
public final class MissingMembersTest {
  /** A change to one source file, and the errors the child JVM must print. */
  record Case(String file, String from, String to, String error, String then) {}

  static final String NOT_CACHED = "java.lang.IllegalStateException: tavrel.Comm is not initialised"
      + " (or its initialisation failed): the device's IDs are not cached.";
  static final String BUFFER_BROKEN = "java.lang.NoClassDefFoundError: Could not initialize class tavrel.Buffer";

  static Case field(String file, String from, String to, String name, String sig, String cls, String then) {
    return new Case(file, from, to,
        "java.lang.NoSuchFieldError: libtavrel: no field " + name + " with signature " + sig + " in class " + cls,
        then);
  }

  static Case method(String file, String from, String to, String what, String sig, String cls) {
    return new Case(file, from, to,
        "java.lang.NoSuchMethodError: libtavrel: no " + what + " with signature " + sig + " in class " + cls,
        NOT_CACHED);
  }

  static final Case[] CASES = {
    new Case("Comm.java", "public static final Comm WORLD", "public static final Comm WORLD2",
        "java.lang.NoSuchFieldError: libtavrel: no static field WORLD with signature Ltavrel/Comm; in class tavrel.Comm",
        NOT_CACHED),
    field("Comm.java", "long handle;", "long handle2;", "handle", "J", "tavrel.Comm", NOT_CACHED),
    field("Buffer.java", "buffId", "bufferAddress", "buffId", "J", "tavrel.Buffer", BUFFER_BROKEN),
    field("Buffer.java", "byte_buf", "received", "byte_buf", "[B", "tavrel.Buffer", NOT_CACHED),
    method("Buffer.java", "getObjectByteArray", "objectBytes", "method getObjectByteArray", "()[B", "tavrel.Buffer"),
    field("Status.java", "public int source;", "public long source;", "source", "I", "tavrel.Status", NOT_CACHED),
    field("Status.java", "public int index;", "public int position;", "index", "I", "tavrel.Status", NOT_CACHED),
    method("Status.java", "public Status() {}", "public Status(int unused) {}", "constructor", "()V", "tavrel.Status"),
    method("Request.java", "native Status iwait()", "native Status await()", "method iwait", "()Ltavrel/Status;",
        "tavrel.Request"),
    field("Request.java", "long requestId;", "long id;", "requestId", "J", "tavrel.Request", NOT_CACHED),
    field("Request.java", "Request hdrReq;", "Object hdrReq;", "hdrReq", "Ltavrel/Request;", "tavrel.Request",
        NOT_CACHED),
    new Case("Request.java", "Request MPI_REQUEST_NULL", "Request NULL_REQUEST",
        "java.lang.NoSuchFieldError: libtavrel: no static field MPI_REQUEST_NULL with signature Ltavrel/Request; in"
            + " class tavrel.Request",
        NOT_CACHED),
  };

  public static void main(String[] args) throws Exception {
    Check.rank(0);
    Path sources = Path.of(args[0]);
    Path work = Files.createTempDirectory("tavrel-missing");
    JavaCompiler javac = ToolProvider.getSystemJavaCompiler();
    String classPath = System.getProperty("java.class.path");
    List<Process> children = new ArrayList<>();
    try {
      for (int i = 0; i < CASES.length; i++) {
        Case c = CASES[i];
        Path dir = Files.createDirectories(work.resolve("case" + i));
        String text = Files.readString(sources.resolve(c.file));
        Check.isTrue(text.contains(c.from), c.file + " holds " + c.from);
        Path src = Files.createDirectories(dir.resolve("src/tavrel")).resolve(c.file);
        Files.writeString(src, text.replace(c.from, c.to));
        int rc = javac.run(null, null, null, "-nowarn", "-cp", classPath, "-d", dir.resolve("classes").toString(),
            src.toString());
        Check.eq(0, rc, c.file + " with " + c.to + " compiles");
        children.add(child(dir.resolve("classes") + File.pathSeparator + classPath, dir.resolve("out.txt")));
      }
      children.add(child(classPath, work.resolve("control.txt")));
      for (Process p : children) {
        Check.isTrue(p.waitFor(60, TimeUnit.SECONDS), "a child JVM ends in time");
      }
      for (int i = 0; i < CASES.length; i++) {
        Case c = CASES[i];
        expect(children.get(i), work.resolve("case" + i + "/out.txt"), c.error, c.then, c.file + ", " + c.to);
      }
      expect(children.get(CASES.length), work.resolve("control.txt"), "initialised", "no request", "unchanged classes");
    } finally {
      for (Process p : children) p.destroyForcibly();
      deleteAll(work);
    }
    Check.done("MissingMembersTest");
  }

  /** A checked JVM running Child with the class path, its output into out. */
  static Process child(String classPath, Path out) throws IOException {
    String java = Path.of(System.getProperty("java.home"), "bin", "java").toString();
    List<String> command = List.of(java, "-Xcheck:jni", "-XX:+UseSerialGC", "-XX:TieredStopAtLevel=1",
        "-Dtavrel.library.path=" + System.getProperty("tavrel.library.path"), "-cp", classPath,
        Child.class.getName());
    return new ProcessBuilder(command).redirectErrorStream(true).redirectOutput(out.toFile()).start();
  }

  /** The child's two lines are first and then; it ended normally and printed nothing else. */
  static void expect(Process p, Path out, String first, String then, String what) throws IOException {
    List<String> lines = Files.readAllLines(out, StandardCharsets.UTF_8);
    for (String line : lines) System.out.println("  child: " + line);  // the job runner sees JNI warnings too
    Check.eq(0, p.exitValue(), what + ": the child JVM exits normally");
    Check.eq(List.of(first, then), lines, what + ": the errors");
  }

  static void deleteAll(Path dir) throws IOException {
    try (var paths = Files.walk(dir)) {
      paths.sorted(Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
    }
  }

  /**
   * Initialises Comm and prints what it raised; then, when that failed,
   * calls a Request native and prints what that raised.
   */
  public static final class Child {
    public static void main(String[] args) {
      boolean initialised = false;
      try {
        Class.forName("tavrel.Comm");  // names no member: the case's class may lack any
        initialised = true;
        System.out.println("initialised");
      } catch (Throwable t) {
        System.out.println(t);
      }
      if (initialised) {
        System.out.println("no request");  // a Request native would wait, and MPI has not started
        return;
      }
      try {
        Request.iwaitany(new Request[0]);
        System.out.println("iwaitany returned");
      } catch (Throwable t) {
        System.out.println(t);
      }
    }
  }
}
