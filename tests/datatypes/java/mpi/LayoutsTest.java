package mpi;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import testkit.Check;

/**
 * The Java side of a mixed job: the lower half of a world whose upper half
 * runs the plain C program dt_cpeer ("layouts", see peer/dtpeer.c); Java
 * rank j partners C rank J + j. Each layout of the table below, built by
 * every constructor (negative, unsorted and overlapping displacements,
 * nested types, a struct of several base types on direct buffers, items off
 * their elements), goes both ways, from and into arrays and direct buffers:
 * sent and received, packed and unpacked, and broadcast from C. C, which
 * builds the same layouts with MPI_Type_*, checks the bounds Java reports
 * and every byte that moves (what Java received comes back to it whole, so
 * the elements between the items are checked too). Last, Java rank 0 makes
 * the types of mpi4py's loops of constructors and compares their bounds
 * with C's.
 */
public class LayoutsTest {
  static final int CASES = 19;
  /** The element of each case's buffers, as in dtpeer.c. */
  static final char[] ELEMENT = {'I', 'I', 'I', 'D', 'S', 'I', 'J', 'I', 'X', 'I',
                                 'D', 'I', 'F', 'S', 'J', 'I', 'X', 'D', 'D'};
  static final boolean[] OVERLAPS = {false, false, true};

  static int r, n, javaRanks;

  public static void main(String[] args) {
    MPI.Init(args);
    r = MPI.COMM_WORLD.Rank();
    n = MPI.COMM_WORLD.Size();
    javaRanks = n / 2;
    Check.rank(r);
    for (int c = 0; c < CASES; c++) {
      layout(c);
    }
    if (r == 0) {
      mpi4pyLoops();
    }
    MPI.Finalize();
    Check.done("LayoutsTest");
  }

  static Datatype mixedStruct() {
    return Datatype.Struct(new int[] {1, 2}, new long[] {0, 8}, new Datatype[] {MPI.INT, MPI.DOUBLE});
  }

  /** The layout of case c; the types it is built from are freed at once (it stays valid). */
  static Datatype caseType(int c) {
    Datatype inner = null, t;
    switch (c) {
      case 0: t = Datatype.Indexed(new int[] {2, 1, 3}, new int[] {5, 0, 9}, MPI.INT); break;
      case 1: t = Datatype.Indexed(new int[] {1, 2}, new int[] {-2, 3}, MPI.INT); break;
      case 2: t = Datatype.Indexed(new int[] {2, 2}, new int[] {0, 1}, MPI.INT); break;
      case 3: t = Datatype.Indexed_block(2, new int[] {4, 0, 7}, MPI.DOUBLE); break;
      case 4: t = Datatype.Hvector(3, 2, 20, MPI.SHORT); break;
      case 5: t = Datatype.Hvector(3, 1, -12, MPI.INT); break;
      case 6: t = Datatype.Hindexed(new int[] {1, 2}, new long[] {16, -8}, MPI.LONG); break;
      case 7: t = Datatype.Struct(new int[] {2, 1}, new long[] {0, 12}, new Datatype[] {MPI.INT, MPI.INT}); break;
      case 8: t = mixedStruct(); break;
      case 9: t = Datatype.Subarray(new int[] {4, 5}, new int[] {2, 3}, new int[] {1, 1}, MPI.ORDER_C, MPI.INT); break;
      case 10:
        t = Datatype.Subarray(new int[] {3, 2, 4}, new int[] {2, 1, 2}, new int[] {1, 1, 1}, MPI.ORDER_FORTRAN,
                              MPI.DOUBLE);
        break;
      case 11: inner = Datatype.Vector(2, 1, 3, MPI.INT); t = Datatype.Resized(inner, -4, 20); break;
      case 12: inner = Datatype.Vector(3, 1, 2, MPI.FLOAT); t = inner.Dup(); break;
      case 13:
        inner = Datatype.Indexed(new int[] {1, 1}, new int[] {2, 0}, MPI.SHORT);
        t = Datatype.Vector(2, 1, 2, inner);
        break;
      case 14:
        inner = Datatype.Struct(new int[] {1, 1}, new long[] {0, 16}, new Datatype[] {MPI.LONG, MPI.LONG});
        t = Datatype.Hvector(2, 1, 40, inner);
        break;
      case 15: t = Datatype.Hindexed(new int[] {1, 1}, new long[] {2, 9}, MPI.INT); break;
      case 16:
        inner = mixedStruct();
        t = Datatype.Struct(new int[] {1, 1}, new long[] {0, 24}, new Datatype[] {inner, MPI.DOUBLE});
        break;
      case 17: t = Datatype.Contiguous(3, MPI.DOUBLE2); break;
      default: t = Datatype.Vector(3, 2, -3, MPI.DOUBLE2); break;
    }
    if (inner != null) {
      inner.Free();
    }
    return t;
  }

  static int elementBytes(char e) {
    return e == 'S' ? 2 : e == 'I' || e == 'F' ? 4 : e == 'J' || e == 'D' ? 8 : 1;
  }

  static Datatype basicOf(char e) {
    return e == 'S' ? MPI.SHORT : e == 'I' ? MPI.INT : e == 'J' ? MPI.LONG : e == 'F' ? MPI.FLOAT
        : e == 'D' ? MPI.DOUBLE : MPI.BYTE;
  }

  /** A buffer of length elements of kind e with pattern p (as dtpeer.c's fill): an array, or a direct buffer. */
  static Object buffer(char e, int length, int p, boolean direct) {
    ByteBuffer b = ByteBuffer.allocateDirect(length * elementBytes(e)).order(ByteOrder.nativeOrder());
    Object a = direct || e == 'X' ? null : java.lang.reflect.Array.newInstance(basicOf(e) == MPI.SHORT ? short.class
        : e == 'I' ? int.class : e == 'J' ? long.class : e == 'F' ? float.class : double.class, length);
    for (int i = 0; i < length; i++) {
      long v = i + 1000L * p;
      switch (e) {
        case 'S': { short x = (short) (v * 5 + 2 - 3 * p); if (a != null) ((short[]) a)[i] = x; else b.putShort(2 * i, x); break; }
        case 'I': { int x = (int) (v * 7 + 1); if (a != null) ((int[]) a)[i] = x; else b.putInt(4 * i, x); break; }
        case 'J': { long x = v * 1000003L + 5; if (a != null) ((long[]) a)[i] = x; else b.putLong(8 * i, x); break; }
        case 'F': { float x = (float) v * 0.25f + 1; if (a != null) ((float[]) a)[i] = x; else b.putFloat(4 * i, x); break; }
        case 'D': { double x = (double) v * 0.5 + 0.25; if (a != null) ((double[]) a)[i] = x; else b.putDouble(8 * i, x); break; }
        default: b.put(i, (byte) (v * 13 + 7)); break;
      }
    }
    return a != null ? a : b;
  }

  /** Sends a whole buffer back to the C partner, as its bytes. */
  static void sendBack(Object buf, char e, int length, int peer, int tag) {
    if (buf instanceof ByteBuffer) {
      MPI.COMM_WORLD.Send(buf, 0, length * elementBytes(e), MPI.BYTE, peer, tag);
    } else {
      MPI.COMM_WORLD.Send(buf, 0, length, basicOf(e), peer, tag);
    }
  }

  /** One layout with the C partner, in the order of dtpeer.c's layout. */
  static void layout(int c) {
    Intracomm w = MPI.COMM_WORLD;
    int peer = r + javaRanks, tag = 100 * c, count = 2;
    char e = ELEMENT[c];
    int esize = elementBytes(e);
    Datatype t = caseType(c);
    // The buffers: room for the items (which may reach below the offset) and two elements either side.
    long last = (count - 1) * t.Extent();
    long lo = t.True_lb() + Math.min(0, last), hi = t.True_lb() + t.True_extent() + Math.max(0, last);
    int offset = (int) ((Math.max(0, -lo) + esize - 1) / esize) + 2;
    int length = offset + (int) ((Math.max(0, hi) + esize - 1) / esize) + 2;
    w.Send(new long[] {t.Lb(), t.Extent(), t.True_lb(), t.True_extent(), t.Size(), offset, length}, 0, 7, MPI.LONG,
           peer, tag);
    Check.eq(t.Lb() + t.Extent(), t.Ub(), "Ub of case " + c);
    int packedSize = w.Pack_size(count, t);
    for (int kind = e == 'X' ? 1 : 0; kind < 2; kind++) {
      boolean direct = kind == 1;
      int k = tag + 10 * kind;
      String what = "case " + c + " " + t + (direct ? " (direct)" : " (array)");
      Object src = buffer(e, length, 0, direct);
      if (direct) {
        w.Isend(src, offset, count, t, peer, k + 1).Wait();
      } else {
        w.Send(src, offset, count, t, peer, k + 1);
      }
      byte[] packed = new byte[packedSize + 5];
      int end = w.Pack(src, offset, count, t, packed, 3);
      Check.eq(3 + packedSize, end, "Pack's position, " + what);
      w.Send(packed, 3, packedSize, MPI.PACKED, peer, k + 2);
      if (OVERLAPS.length > c && OVERLAPS[c]) {
        continue;
      }
      Object dst = buffer(e, length, 2, direct);
      if (direct) {
        Status s = w.Recv(dst, offset, count, t, peer, k + 3);
        Check.eq(count, s.Get_count(t), "items received, " + what);
      } else {
        w.Irecv(dst, offset, count, t, peer, k + 3).Wait();
      }
      sendBack(dst, e, length, peer, k + 4);
      byte[] theirs = new byte[packedSize];
      w.Recv(theirs, 0, packedSize, MPI.PACKED, peer, k + 5);
      Object unpacked = buffer(e, length, 2, direct);
      Check.eq(packedSize, w.Unpack(theirs, 0, unpacked, offset, count, t), "Unpack's position, " + what);
      sendBack(unpacked, e, length, peer, k + 6);
      Object bcast = buffer(e, length, 2, direct);
      w.Bcast(bcast, offset, count, t, javaRanks);
      sendBack(bcast, e, length, peer, k + 7);
    }
    t.Free();
  }

  static final Datatype[] BASIC = {MPI.BYTE, MPI.CHAR, MPI.SHORT, MPI.BOOLEAN, MPI.INT, MPI.LONG, MPI.FLOAT,
                                   MPI.DOUBLE, MPI.PACKED, MPI.INT2, MPI.SHORT2, MPI.LONG2, MPI.FLOAT2, MPI.DOUBLE2};

  static long[] bounds = new long[4096];
  static int nbounds;
  static java.util.List<String> names = new java.util.ArrayList<>();

  static void note(Datatype t) {
    if (nbounds + 5 > bounds.length) {
      bounds = java.util.Arrays.copyOf(bounds, 2 * bounds.length);
    }
    bounds[nbounds++] = t.Lb();
    bounds[nbounds++] = t.Extent();
    bounds[nbounds++] = t.True_lb();
    bounds[nbounds++] = t.True_extent();
    bounds[nbounds++] = t.Size();
    names.add(t.toString());
    t.Free();
  }

  /** The loops of mpi4py's test_datatype.py, as dtpeer.c's mpi4pyLoops makes them. */
  static void mpi4pyLoops() {
    for (Datatype d : BASIC) {
      long ext = d.Extent();
      note(d.Dup());
      for (int count = 0; count < 5; count++) {
        note(Datatype.Contiguous(count, d));
      }
      for (int count = 0; count < 5; count++) {
        for (int bl = 0; bl < 5; bl++) {
          for (int stride = 0; stride < 5; stride++) {
            note(Datatype.Vector(count, bl, stride, d));
            note(Datatype.Hvector(count, bl, stride, d));
          }
        }
      }
      for (int block = 0; block < 5; block++) {
        int[] bls = new int[5], displs = new int[5];
        long[] hdispls = new long[5];
        for (int i = 0; i < 5; i++) {
          bls[i] = block + i;
        }
        for (int i = 1; i < 5; i++) {
          displs[i] = displs[i - 1] + bls[i - 1] * (int) ext + 1;
        }
        for (int i = 0; i < 5; i++) {
          hdispls[i] = displs[i];
        }
        note(Datatype.Indexed(bls, displs, d));
        note(Datatype.Indexed_block(block, displs, d));
        note(Datatype.Hindexed(bls, hdispls, d));
      }
      for (Datatype d2 : BASIC) {
        note(Datatype.Struct(new int[] {2, 3}, new long[] {0, ext}, new Datatype[] {d, d2}));
      }
      for (int ndim = 1; ndim < 5; ndim++) {
        for (int sz = 1; sz < 5; sz++) {
          for (int sub = 1; sub < sz; sub++) {
            for (int start = 0; start < sz - sub; start++) {
              for (int order : new int[] {MPI.ORDER_C, MPI.ORDER_FORTRAN}) {
                int[] sizes = new int[ndim], subs = new int[ndim], starts = new int[ndim];
                java.util.Arrays.fill(sizes, sz);
                java.util.Arrays.fill(subs, sub);
                java.util.Arrays.fill(starts, start);
                note(Datatype.Subarray(sizes, subs, starts, order, d));
              }
            }
          }
        }
      }
      for (int lb = -10; lb < 10; lb++) {
        for (int extent = 1; extent < 10; extent++) {
          note(Datatype.Resized(d, lb, extent));
        }
      }
      // Duplicates, contiguous, struct and resized types built on one another; a struct of two of each.
      Datatype[] chain = new Datatype[7];
      chain[0] = d.Dup();
      chain[1] = Datatype.Contiguous(2, chain[0]);
      chain[2] = chain[1].Dup();
      chain[3] = Datatype.Struct(new int[] {1}, new long[] {0}, new Datatype[] {chain[2]});
      chain[4] = chain[3].Dup();
      chain[5] = Datatype.Resized(chain[4], 0, chain[4].Extent());
      chain[6] = chain[5].Dup();
      for (Datatype dt : chain) {
        note(Datatype.Struct(new int[] {1, 1}, new long[] {0, dt.Extent() * 2}, new Datatype[] {dt, dt}));
      }
      for (Datatype dt : chain) {
        dt.Free();
      }
    }
    long[] theirs = new long[1];
    MPI.COMM_WORLD.Recv(theirs, 0, 1, MPI.LONG, javaRanks, 9000);
    Check.eq(nbounds, theirs[0], "the types of mpi4py's loops");
    long[] c = new long[nbounds];
    MPI.COMM_WORLD.Recv(c, 0, nbounds, MPI.LONG, javaRanks, 9001);
    String[] fields = {"Lb", "Extent", "True_lb", "True_extent", "Size"};
    for (int i = 0; i < nbounds; i++) {
      if (bounds[i] != c[i]) {
        Check.fail(fields[i % 5] + " of " + names.get(i / 5) + ": Java " + bounds[i] + ", C " + c[i]);
      }
    }
    Check.isTrue(true, nbounds / 5 + " types of mpi4py's loops match C's bounds");
  }
}
