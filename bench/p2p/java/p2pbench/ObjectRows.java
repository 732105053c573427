package p2pbench;

import java.io.Serializable;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import mpi.MPI;

/**
 * The rows of object messages (MPI.OBJECT), beside mpi4py's lowercase calls
 * of the same data (p2p_mpi4py.py, pickle protocol 5):
 *
 * <ul>
 *   <li>section "object", 2 ranks: a ping-pong of Send_object/Recv_object
 *       (one-way time) of a short String, a HashMap of 1 000 entries
 *       ("key" + i to i), an ArrayList of 10^4 small objects (an int and a
 *       double each), and an object holding a 1 MiB double[] (with its name);
 *       for that one also the ping-pong of the double[] itself with
 *       MPI.DOUBLE, the aim's measure;
 *   <li>section "object-coll", 4 ranks: Bcast_object of the HashMap from
 *       rank 0, and Gather_object of one HashMap per rank at rank 0.
 * </ul>
 *
 * <p>Each row's C loop moves a fixed number of bytes, about the Java
 * message's size, in plain MPI in the same processes (a ping-pong, MPI_Bcast,
 * MPI_Gather): a yardstick of the transport, which the report uses to set
 * the Java and mpi4py jobs side by side. The row's bytes are those of the C
 * loop, the same in both jobs.
 */
final class ObjectRows {
  private ObjectRows() {}

  /** Ints of the C loop of each row: about the Java message's bytes / 4. */
  static final int STRING_INTS = 16, MAP_INTS = 5000, LIST_INTS = 45000, HOLDER_INTS = 262208;

  /** A small object of the list row. */
  static final class Item implements Serializable {
    private static final long serialVersionUID = 1L;
    final int id;
    final double weight;

    Item(int id) {
      this.id = id;
      this.weight = id * 0.25;
    }
  }

  /** The object of the double[] row: a name and 1 MiB of doubles. */
  static final class Holder implements Serializable {
    private static final long serialVersionUID = 1L;
    final String name = "values";
    final double[] values;

    Holder(int n) {
      values = new double[n];
      for (int i = 0; i < n; i++) {
        values[i] = i * 0.5;
      }
    }
  }

  static Map<String, Integer> map() {
    Map<String, Integer> m = new HashMap<>();
    for (int i = 0; i < 1000; i++) {
      m.put("key" + i, i);
    }
    return m;
  }

  /** A ping-pong of one object between ranks 0 and 1; got[0] holds the last object rank 0 received. */
  private static P2PBench.Loop pingPong(Object o, Object[] got) {
    return iters -> {
      CLoops.barrier();
      long t0 = System.nanoTime();
      if (P2PBench.rank == 0) {
        for (int i = 0; i < iters; i++) {
          P2PBench.world.Send_object(o, 1, 7);
          got[0] = P2PBench.world.Recv_object(1, 7);
        }
      } else if (P2PBench.rank == 1) {
        for (int i = 0; i < iters; i++) {
          P2PBench.world.Send_object(P2PBench.world.Recv_object(0, 7), 0, 7);
        }
      }
      CLoops.barrier();
      return (System.nanoTime() - t0) * 1e-9;
    };
  }

  /** A ping-pong of the array itself, with its own datatype. */
  private static P2PBench.Loop pingPong(double[] a) {
    return iters -> {
      CLoops.barrier();
      long t0 = System.nanoTime();
      if (P2PBench.rank == 0) {
        for (int i = 0; i < iters; i++) {
          P2PBench.world.Send(a, 0, a.length, MPI.DOUBLE, 1, 7);
          P2PBench.world.Recv(a, 0, a.length, MPI.DOUBLE, 1, 7);
        }
      } else if (P2PBench.rank == 1) {
        for (int i = 0; i < iters; i++) {
          P2PBench.world.Recv(a, 0, a.length, MPI.DOUBLE, 0, 7);
          P2PBench.world.Send(a, 0, a.length, MPI.DOUBLE, 0, 7);
        }
      }
      CLoops.barrier();
      return (System.nanoTime() - t0) * 1e-9;
    };
  }

  private static int iters(int base) {
    return (int) Math.max(1, base * P2PBench.scale);
  }

  static void pointToPoint() {
    List<Item> list = new ArrayList<>();
    for (int i = 0; i < 10000; i++) {
      list.add(new Item(i));
    }
    Holder holder = new Holder(131072);
    Object[][] rows = {
      {"string", "hello, world", STRING_INTS, 20000},
      {"hashmap", map(), MAP_INTS, 400},
      {"arraylist", list, LIST_INTS, 40},
      {"double-holder", holder, HOLDER_INTS, 100},
    };
    for (Object[] r : rows) {
      String op = (String) r[0];
      Object o = r[1];
      int ints = (Integer) r[2];
      int iters = iters((Integer) r[3]);
      Object[] got = new Object[1];
      List<P2PBench.Variant> v = new ArrayList<>();
      v.add(new P2PBench.Variant("java-object", pingPong(o, got),
                                 () -> P2PBench.expect(P2PBench.rank != 0 || same(o, got[0]), "object " + op)));
      if (o instanceof Holder) {
        double[] copy = holder.values.clone();
        v.add(new P2PBench.Variant("java-array", pingPong(copy),
                                   () -> P2PBench.expect(copy[copy.length - 1] == holder.values[copy.length - 1],
                                                         "the double[] itself")));
      }
      v.add(new P2PBench.Variant("c", it -> CLoops.pingPong(ints, it), () -> {}));
      P2PBench.row("object", op, "object " + op, ints * 4L, iters, 2, v);
    }
  }

  static void collectives() {
    Map<String, Integer> map = map();
    Object[] got = new Object[1];
    List<P2PBench.Variant> v = new ArrayList<>();
    v.add(new P2PBench.Variant("java-object",
                               it -> P2PBench.timed(it, () -> got[0] = P2PBench.world.Bcast_object(map, 0)),
                               () -> P2PBench.expect(map.equals(got[0]), "Bcast of a HashMap")));
    v.add(new P2PBench.Variant("c", it -> CLoops.bcast(MAP_INTS, it), () -> {}));
    P2PBench.row("object-coll", "bcast", "object bcast hashmap", MAP_INTS * 4L, iters(200), 1, v);

    v = new ArrayList<>();
    v.add(new P2PBench.Variant("java-object",
                               it -> P2PBench.timed(it, () -> got[0] = P2PBench.world.Gather_object(map, 0)),
                               () -> P2PBench.expect(P2PBench.rank != 0 || map.equals(((Object[]) got[0])[1]),
                                                     "Gather of HashMaps")));
    v.add(new P2PBench.Variant("c", it -> CLoops.gather(MAP_INTS, it), () -> {}));
    P2PBench.row("object-coll", "gather", "object gather hashmap", MAP_INTS * 4L, iters(100), 1, v);
  }

  private static boolean same(Object a, Object b) {
    if (a instanceof Holder) {
      return b instanceof Holder && java.util.Arrays.equals(((Holder) a).values, ((Holder) b).values);
    }
    if (a instanceof List) {
      List<?> x = (List<?>) a, y = (List<?>) b;
      return x.size() == y.size() && ((Item) y.get(x.size() - 1)).id == ((Item) x.get(x.size() - 1)).id;
    }
    return a.equals(b);
  }
}
