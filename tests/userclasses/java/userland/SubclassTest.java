package userland;

import java.lang.reflect.Constructor;
import java.lang.reflect.Field;
import java.lang.reflect.Modifier;
import mpi.Cartcomm;
import mpi.Comm;
import mpi.Datatype;
import mpi.Distgraphcomm;
import mpi.Errhandler;
import mpi.Graphcomm;
import mpi.Group;
import mpi.Intercomm;
import mpi.Intracomm;
import mpi.MPI;
import mpi.Message;
import mpi.Op;
import mpi.Prequest;
import mpi.Request;
import mpi.Status;
import mpi.Topocomm;
import testkit.Check;

/**
 * A program's own subclasses of the binding's classes, outside package mpi.
 * No public or protected constructor takes a raw handle and no public or
 * protected field holds one, so a subclass cannot hand MPI a made-up value
 * (which crashed the JVM inside MPI); what a subclass needs is there: a
 * communicator of its own class built on one that MPI made (a duplicate,
 * collective), with its topology, and a status of its own class that the
 * calls fill.
 */
public class SubclassTest {
  /** A program's communicator with a method of its own. */
  static final class Ring extends Intracomm {
    Ring(Intracomm base) {
      super(base);
    }

    int next() {
      return (Rank() + 1) % Size();
    }
  }

  static final class Grid extends Cartcomm {
    Grid(Cartcomm base) {
      super(base);
    }
  }

  static final class Net extends Graphcomm {
    Net(Graphcomm base) {
      super(base);
    }
  }

  static final class Spread extends Distgraphcomm {
    Spread(Distgraphcomm base) {
      super(base);
    }
  }

  static final class Bridge extends Intercomm {
    Bridge(Intercomm base) {
      super(base);
    }
  }

  static final class Plain extends Comm {
    Plain(Comm base) {
      super(base);
    }
  }

  static final class MyStatus extends Status {
    int seen;
  }

  /** The public classes of package mpi that hold a native handle or record. */
  static final Class<?>[] HOLDERS = {
    Comm.class, Intracomm.class, Intercomm.class, Topocomm.class, Cartcomm.class, Graphcomm.class,
    Distgraphcomm.class, Status.class, Datatype.class, Group.class, Op.class, Errhandler.class, Request.class,
    Prequest.class, Message.class
  };

  /**
   * No way in for a made-up handle from outside the package: no public or
   * protected constructor takes a long, and no long field is public, nor
   * protected in a class that a program can subclass (one with a public or
   * protected constructor).
   */
  static void noWayIn() {
    for (Class<?> c : HOLDERS) {
      boolean subclassable = false;
      for (Constructor<?> k : c.getDeclaredConstructors()) {
        if (!Modifier.isPublic(k.getModifiers()) && !Modifier.isProtected(k.getModifiers())) {
          continue;
        }
        subclassable = !Modifier.isFinal(c.getModifiers());
        for (Class<?> p : k.getParameterTypes()) {
          Check.isTrue(p != long.class, c.getSimpleName() + ": a " + (Modifier.isPublic(k.getModifiers())
              ? "public" : "protected") + " constructor takes a raw handle: " + k);
        }
      }
      for (Field f : c.getDeclaredFields()) {
        int m = f.getModifiers();
        boolean reachable = Modifier.isPublic(m) || (Modifier.isProtected(m) && subclassable);
        if (reachable && !Modifier.isFinal(m)) {
          Check.isTrue(f.getType() != long.class, c.getSimpleName() + ": field " + f.getName()
              + " holds a native handle that a subclass could write");
        }
      }
    }
  }

  public static void main(String[] args) {
    noWayIn();
    MPI.Init(args);
    Intracomm w = MPI.COMM_WORLD;
    int rank = w.Rank(), size = w.Size();
    Check.rank(rank);

    Ring ring = new Ring(w);
    Check.eq(size, ring.Size(), "a subclass's communicator: size");
    Check.eq((rank + 1) % size, ring.next(), "a subclass's own method");
    int[] sum = new int[1];
    ring.Allreduce(new int[] {rank}, 0, sum, 0, 1, MPI.INT, MPI.SUM);
    Check.eq(size * (size - 1) / 2, sum[0], "Allreduce on a subclass's communicator");
    // A duplicate: a message on it never matches a receive on the world.
    Request r = ring.Isend(new int[] {rank}, 0, 1, MPI.INT, ring.next(), 3);
    Check.isTrue(w.Iprobe(MPI.ANY_SOURCE, 3) == null || size == 1, "the subclass's messages stay on it");
    MyStatus st = new MyStatus();
    int[] got = new int[1];
    ring.Recv(got, 0, 1, MPI.INT, (rank + size - 1) % size, 3, st);
    r.Wait();
    st.seen = 1;
    Check.eq((rank + size - 1) % size, st.source, "a status of a subclass, filled by Recv");
    Check.eq(1, st.Get_count(MPI.INT), "a status of a subclass: count");
    Check.eq(MPI.IDENT, Comm.Compare(ring, ring), "a subclass's communicator compares to itself");
    Check.eq(MPI.CONGRUENT, Comm.Compare(ring, w), "a duplicate of the world");
    Ring again = new Ring(ring);
    Check.eq(MPI.CONGRUENT, Comm.Compare(again, ring), "a subclass built on a subclass");
    again.Free();
    Plain plain = new Plain(ring);
    Check.eq(rank, plain.Rank(), "a subclass of Comm itself");
    plain.Free();
    ring.Free();
    Check.throwsExactly(IllegalStateException.class, null, () -> new Ring(ring), "built on a freed communicator");
    Check.throwsExactly(NullPointerException.class, null, () -> new Ring(null), "built on null");

    Cartcomm cart = w.Create_cart(new int[] {size}, new boolean[] {true}, false);
    Grid grid = new Grid(cart);
    Check.eq(new int[] {size}, grid.Get().dims, "a subclass of Cartcomm keeps the grid");
    Check.eq((rank + 1) % size, grid.Shift(0, 1).rank_dest, "a subclass of Cartcomm shifts on the grid");
    grid.Free();
    cart.Free();

    int[] index = new int[size], edges = new int[size];
    for (int k = 0; k < size; k++) {
      index[k] = k + 1;
      edges[k] = (k + 1) % size;
    }
    Graphcomm graph = w.Create_graph(index, edges, false);
    Net net = new Net(graph);
    Check.eq(new int[] {(rank + 1) % size}, net.Neighbours(rank), "a subclass of Graphcomm keeps the graph");
    net.Free();
    graph.Free();

    int[] next = {(rank + 1) % size};
    Distgraphcomm dist = w.Create_dist_graph_adjacent(new int[] {(rank + size - 1) % size}, null, next, null, false);
    Spread spread = new Spread(dist);
    Check.eq(next, spread.Get().destinations, "a subclass of Distgraphcomm keeps the graph");
    spread.Free();
    dist.Free();

    if (size >= 2) {
      Intracomm half = w.Split(rank % 2, rank);
      Intercomm inter = half.Intercomm_create(0, w, rank % 2 == 0 ? 1 : 0, 9);
      Bridge bridge = new Bridge(inter);
      Check.eq(inter.Remote_size(), bridge.Remote_size(), "a subclass of Intercomm: the remote group");
      bridge.Free();
      inter.Free();
      half.Free();
    }
    MPI.Finalize();
    Check.done("SubclassTest");
  }
}
