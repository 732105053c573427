/**
 * Prints what the launcher gave the JVM: the program's arguments (escaped,
 * one per line), the class path, the library folder, the JVM's home, the
 * property probe.words, the versions in the manifests of both jars, and the
 * JVM's options in order (one "jvmarg" line each). It loads no native
 * library and starts no MPI.
 */
public final class LauncherProbe {
  public static void main(String[] args) throws Exception {
    System.out.println("args " + args.length);
    for (int i = 0; i < args.length; i++) {
      System.out.println("arg " + i + " [" + args[i].replace("\\", "\\\\").replace("\n", "\\n").replace("\t", "\\t")
          + "]");
    }
    System.out.println("cp " + System.getProperty("java.class.path"));
    System.out.println("lib " + System.getProperty("tavrel.library.path"));
    System.out.println("java.home " + System.getProperty("java.home"));
    System.out.println("words [" + System.getProperty("probe.words") + "]");
    ClassLoader loader = LauncherProbe.class.getClassLoader();
    // Loaded, not initialised: no library is loaded.
    System.out.println("tavrel.jar " + Class.forName("tavrel.Comm", false, loader).getPackage()
        .getImplementationVersion());
    System.out.println("mpibind.jar " + Class.forName("mpi.MPI", false, loader).getPackage()
        .getImplementationVersion());
    for (String option : java.lang.management.ManagementFactory.getRuntimeMXBean().getInputArguments()) {
      System.out.println("jvmarg " + option);
    }
  }
}
