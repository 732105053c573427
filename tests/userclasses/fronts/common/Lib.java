package mpi;

import java.io.File;

/** Loads libmpibind from the folder the property tavrel.library.path names. */
final class Lib {
  private Lib() {}

  private static boolean loaded;

  static synchronized void load() {
    if (!loaded) {
      loaded = true;
      System.load(new File(System.getProperty("tavrel.library.path"), "libmpibind.so").getAbsolutePath());
    }
  }
}
