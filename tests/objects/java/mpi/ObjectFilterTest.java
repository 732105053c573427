package mpi;

import static mpi.ObjectTestHelp.fails;

import java.io.ObjectInputFilter;
import testkit.Check;

/**
 * Serialization filters on received objects. args[0] "binding": the
 * binding's filter (MPI.Set_object_filter) rejects a class, and limits
 * arrays, out of band ones included (the filter sees their true length);
 * without it the same messages pass. "jvm": the JVM's filter
 * (-Djdk.serialFilter=maxarray=100000, set on the command line) rejects a
 * byte[] of 200 000 bytes that travels out of band and passes one of 50 000.
 * Rank 0 sends, rank 1 receives; the sender is never affected.
 */
public class ObjectFilterTest {
  public static void main(String[] args) {
    ObjectTestHelp.start(args);
    Intracomm w = MPI.COMM_WORLD;
    int rank = w.Rank();
    boolean binding = args[0].equals("binding");
    Object[] sent = binding
        ? new Object[] {new ObjectTestHelp.Point(1, 2), new double[2000], new double[500], "text"}
        : new Object[] {new byte[200000], new byte[50000]};
    if (rank == 0) {
      for (int round = 0; round < 2; round++) {
        for (int k = 0; k < sent.length; k++) {
          w.Send_object(sent[k], 1, k);
        }
      }
    } else {
      if (binding) {
        Check.isTrue(MPI.Get_object_filter() == null, "no filter at first");
        ObjectInputFilter f = ObjectInputFilter.Config.createFilter("!mpi.ObjectTestHelp$Point;maxarray=1000");
        MPI.Set_object_filter(f);
        Check.isTrue(MPI.Get_object_filter() == f, "the filter set");
        fails(() -> w.Recv_object(0, 0), "a class the filter rejects", "serialization filter", "REJECTED");
        fails(() -> w.Recv_object(0, 1), "an array of 2000 out of band, maxarray 1000", "serialization filter");
        Check.eq(500, ((double[]) w.Recv_object(0, 2)).length, "an array of 500 passes");
        Check.eq("text", w.Recv_object(0, 3), "a string passes");
        MPI.Set_object_filter(null);
        Check.eq(new ObjectTestHelp.Point(1, 2), w.Recv_object(0, 0), "no filter: the class passes");
        Check.eq(2000, ((double[]) w.Recv_object(0, 1)).length, "no filter: the array passes");
        w.Recv_object(0, 2);
        w.Recv_object(0, 3);
      } else {
        Check.isTrue(ObjectInputFilter.Config.getSerialFilter() != null, "the JVM's filter is set");
        fails(() -> w.Recv_object(0, 0), "200 000 bytes out of band, maxarray 100000", "serialization filter");
        Check.eq(50000, ((byte[]) w.Recv_object(0, 1)).length, "50 000 bytes pass");
        fails(() -> w.Recv_object(0, 0), "the same again", "serialization filter");
        w.Recv_object(0, 1);
      }
    }
    w.Barrier();
    MPI.Finalize();
    Check.done("ObjectFilterTest " + args[0]);
  }
}
