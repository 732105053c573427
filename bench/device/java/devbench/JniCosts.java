package devbench;

import java.util.Arrays;
import java.util.Locale;
import tavrel.Buffer;

/**
 * The cost of each JNI operation that the device's transfer natives make per
 * frame, in nanoseconds per call on this machine, for dynamic arrays of 0 B,
 * 1 KiB, 64 KiB and 1 MiB (median of 7 runs). With the per-frame call counts
 * of the natives, it tells what the device spends outside MPI. Needs no MPI
 * start; run it on one process.
 */
public final class JniCosts {
  static final String[] NAMES = {
    "FindClass(\"tavrel/Status\")",
    "NewObject(Status)",
    "SetIntField",
    "GetLongField",
    "CallObjectMethod(getObjectByteArray)+ExceptionCheck",
    "GetByteArrayElements+Release(JNI_ABORT)",
    "NewByteArray(L)",
    "GetByteArrayRegion(L) (a copy, for comparison)",
    "NewGlobalRef+DeleteGlobalRef",
  };

  public static void main(String[] args) {
    int[] sizes = {0, 1024, 64 * 1024, 1024 * 1024};
    Buffer buffer = new Buffer(64);
    double[][] ns = new double[sizes.length][];
    for (int k = 0; k < sizes.length; k++) {
      byte[] array = new byte[sizes[k]];
      buffer.setObjectBytes(array);
      int iters = sizes[k] >= 1024 * 1024 ? 300 : sizes[k] >= 64 * 1024 ? 3000 : 200000;
      CMpi.jniCosts(buffer, array, iters); // warm-up
      long[][] runs = new long[7][];
      for (int r = 0; r < runs.length; r++) {
        runs[r] = CMpi.jniCosts(buffer, array, iters);
      }
      ns[k] = new double[NAMES.length];
      for (int op = 0; op < NAMES.length; op++) {
        double[] v = new double[runs.length];
        for (int r = 0; r < runs.length; r++) {
          v[r] = runs[r][op] / 1000.0;
        }
        Arrays.sort(v);
        ns[k][op] = v[v.length / 2];
      }
    }
    buffer.free();
    System.out.println("JNI operations of the device, ns per call (median of 7 runs):");
    System.out.printf(Locale.ROOT, "%-52s %10s %10s %10s %10s%n", "operation", "L=0", "L=1KiB", "L=64KiB", "L=1MiB");
    for (int op = 0; op < NAMES.length; op++) {
      System.out.printf(Locale.ROOT, "%-52s %10.1f %10.1f %10.1f %10.1f%n", NAMES[op], ns[0][op], ns[1][op],
          ns[2][op], ns[3][op]);
    }
  }
}
