package mpi;

import testkit.Check;

/**
 * Run by the plain java command, without the launcher (no_launcher.sh): the
 * first use of the binding throws UnsatisfiedLinkError whose message names
 * the launcher and the property that gives the library folder, with the
 * JVM's own error as its cause. No MPI job: the libraries never load.
 */
public class NoLauncherProbe {
  public static void main(String[] args) {
    Check.isTrue(System.getProperty("tavrel.library.path") == null, "started without -Dtavrel.library.path");
    UnsatisfiedLinkError e = (UnsatisfiedLinkError) Check.throwsExactly(UnsatisfiedLinkError.class, null,
        () -> MPI.Init(args), "MPI.Init without the launcher");
    String m = e.getMessage();
    Check.isTrue(m.contains("tavrel-java"), "the message names the launcher: " + m);
    Check.isTrue(m.contains("-Dtavrel.library.path"), "the message names the property: " + m);
    Check.isTrue(e.getCause() instanceof UnsatisfiedLinkError, "the JVM's error is the cause");
    System.out.println(m);
    Check.done("NoLauncherProbe");
  }
}
