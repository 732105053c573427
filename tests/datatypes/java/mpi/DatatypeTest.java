package mpi;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import testkit.Check;

/**
 * The datatypes of one process: the queries of the basic datatypes and
 * their names, names of derived ones, the constructors' argument checks,
 * packing (mpi4py's test_pack.py, on COMM_SELF and the world) and its
 * checks, and Java arrays refused for a type of several base types.
 */
public class DatatypeTest {
  static final Class<NullPointerException> NPE = NullPointerException.class;
  static final Class<IllegalArgumentException> IAE = IllegalArgumentException.class;
  static final Class<IllegalStateException> ISE = IllegalStateException.class;
  static final Class<ArrayIndexOutOfBoundsException> AIOOBE = ArrayIndexOutOfBoundsException.class;

  static final Datatype[] BASIC = {MPI.BYTE, MPI.CHAR, MPI.SHORT, MPI.BOOLEAN, MPI.INT, MPI.LONG, MPI.FLOAT,
                                   MPI.DOUBLE, MPI.PACKED, MPI.INT2, MPI.SHORT2, MPI.LONG2, MPI.FLOAT2, MPI.DOUBLE2};

  public static void main(String[] args) {
    MPI.Init(args);
    Check.rank(MPI.COMM_WORLD.Rank());
    basicQueries();
    names();
    argumentChecks();
    for (Intracomm comm : new Intracomm[] {MPI.COMM_SELF, MPI.COMM_WORLD}) {
      mpi4pyPackSize(comm);
      mpi4pyPackUnpack(comm);
    }
    packChecks();
    mixedOnArrays();
    MPI.Finalize();
    Check.done("DatatypeTest");
  }

  /** Bytes of one item of each basic datatype, and MPI's names of them. */
  static final long[] BYTES = {1, 2, 2, 1, 4, 8, 4, 8, 1, 8, 4, 16, 8, 16};
  static final String[] MPI_NAMES = {"MPI_SIGNED_CHAR", "MPI_UNSIGNED_SHORT", "MPI_SHORT", "MPI_C_BOOL", "MPI_INT",
                                     "MPI_INT64_T", "MPI_FLOAT", "MPI_DOUBLE", "MPI_PACKED", "MPI_2INT", "MPI_2SHORT",
                                     "MPI_2INT64_T", "MPI_2REAL", "MPI_2DOUBLE_PRECISION"};

  static void basicQueries() {
    for (int i = 0; i < BASIC.length; i++) {
      Datatype t = BASIC[i];
      Check.eq(0, t.Lb(), "Lb of " + t);
      Check.eq(BYTES[i], t.Extent(), "Extent of " + t);
      Check.eq(BYTES[i], t.Ub(), "Ub of " + t);
      Check.eq(BYTES[i], t.Size(), "Size of " + t);
      Check.eq(0, t.True_lb(), "True_lb of " + t);
      Check.eq(BYTES[i], t.True_extent(), "True_extent of " + t);
      Check.eq(i, t.baseType, "base type of " + t);
      t.Free();  // does nothing to a basic datatype
      Check.eq(BYTES[i], t.Extent(), "a basic datatype after Free");
    }
    // A derived type's queries, by hand: Vector(3, 2, -4, INT) has blocks at 0, -16 and -32 bytes.
    Datatype v = Datatype.Vector(3, 2, -4, MPI.INT);
    Check.eq(new long[] {-32, 40, 8, 24, -32, 40}, new long[] {v.Lb(), v.Extent(), v.Ub(), v.Size(), v.True_lb(),
                                                             v.True_extent()}, "queries of a vector of negative stride");
    Datatype r = Datatype.Resized(v, 4, 12);
    Check.eq(new long[] {4, 12, 16, 24, -32, 40}, new long[] {r.Lb(), r.Extent(), r.Ub(), r.Size(), r.True_lb(),
                                                            r.True_extent()}, "queries of a resized vector");
    // mpi4py's testContiguousBigMPI: Integer.MAX_VALUE bytes in one type.
    Datatype big = Datatype.Contiguous(Integer.MAX_VALUE, MPI.BYTE);
    Check.eq(Integer.MAX_VALUE, big.Size(), "Size of a Contiguous of Integer.MAX_VALUE bytes");
    Datatype bigger = Datatype.Contiguous(2, big);
    Check.eq(MPI.UNDEFINED, bigger.Size(), "Size of more than Integer.MAX_VALUE bytes");
    Check.eq(2L * Integer.MAX_VALUE, bigger.Extent(), "Extent of more than Integer.MAX_VALUE bytes");
    bigger.Free();
    big.Free();
    Datatype empty = Datatype.Contiguous(0, MPI.DOUBLE);
    Check.eq(new long[] {0, 0, 0}, new long[] {empty.Extent(), empty.Size(), empty.True_extent()}, "an empty type");
    r.Free();
    v.Free();
    Check.throwsExactly(ISE, null, () -> v.Extent(), "Extent of a freed type");
    Check.throwsExactly(ISE, null, () -> v.Get_name(), "Get_name of a freed type");
    Check.throwsExactly(ISE, null, () -> v.Dup(), "Dup of a freed type");
    Check.throwsExactly(ISE, null, () -> Datatype.Resized(v, 0, 4), "Resized of a freed type");
    empty.Free();
  }

  static void names() {
    for (int i = 0; i < BASIC.length; i++) {
      Check.eq(MPI_NAMES[i], BASIC[i].Get_name(), "MPI's name of " + BASIC[i]);
    }
    Check.eq("INT", MPI.INT.toString(), "a basic type as a program writes it");
    Datatype v = Datatype.Indexed(new int[] {1, 2}, new int[] {4, 0}, MPI.DOUBLE);
    Check.eq("Indexed([1, 2], [4, 0], DOUBLE)", v.toString(), "a derived type as a program writes it");
    v.Set_name("my indexed doubles");
    Check.eq("my indexed doubles", v.Get_name(), "Set_name, then Get_name");
    Datatype d = v.Dup();
    Check.eq("Dup(Indexed([1, 2], [4, 0], DOUBLE))", d.toString(), "a duplicate as a program writes it");
    String longName = "x".repeat(200);
    d.Set_name(longName);
    Check.isTrue(longName.startsWith(d.Get_name()) && d.Get_name().length() < 64, "MPI keeps the start of a long name");
    MPI.INT.Set_name("MPI_INT");  // mpi4py's testGetSetName: a predefined type renamed as it is
    Check.eq("MPI_INT", MPI.INT.Get_name(), "a predefined type renamed as it is");
    Check.throwsExactly(NPE, "name", () -> v.Set_name(null), "Set_name(null)");
    d.Free();
    v.Free();
  }

  static void argumentChecks() {
    Datatype gone = Datatype.Contiguous(2, MPI.INT);
    gone.Free();
    int[] two = {1, 1};
    Object[][] cases = {
      {"Indexed null blocklengths", NPE, (Runnable) () -> Datatype.Indexed(null, two, MPI.INT)},
      {"Indexed null displacements", NPE, (Runnable) () -> Datatype.Indexed(two, null, MPI.INT)},
      {"Indexed null oldtype", NPE, (Runnable) () -> Datatype.Indexed(two, two, null)},
      {"Indexed arrays of two lengths", IAE, (Runnable) () -> Datatype.Indexed(two, new int[1], MPI.INT)},
      {"Indexed negative block", IAE, (Runnable) () -> Datatype.Indexed(new int[] {1, -1}, two, MPI.INT)},
      {"Indexed freed oldtype", ISE, (Runnable) () -> Datatype.Indexed(two, two, gone)},
      {"Indexed_block negative block", IAE, (Runnable) () -> Datatype.Indexed_block(-1, two, MPI.INT)},
      {"Indexed_block null displacements", NPE, (Runnable) () -> Datatype.Indexed_block(1, null, MPI.INT)},
      {"Hvector negative count", IAE, (Runnable) () -> Datatype.Hvector(-1, 1, 8, MPI.INT)},
      {"Hvector negative block", IAE, (Runnable) () -> Datatype.Hvector(1, -1, 8, MPI.INT)},
      {"Hvector freed oldtype", ISE, (Runnable) () -> Datatype.Hvector(1, 1, 8, gone)},
      {"Hindexed arrays of two lengths", IAE, (Runnable) () -> Datatype.Hindexed(two, new long[3], MPI.INT)},
      {"Hindexed null displacements", NPE, (Runnable) () -> Datatype.Hindexed(two, null, MPI.INT)},
      {"Struct null types", NPE, (Runnable) () -> Datatype.Struct(two, new long[2], null)},
      {"Struct a null type", NPE, (Runnable) () -> Datatype.Struct(two, new long[2], new Datatype[] {MPI.INT, null})},
      {"Struct a freed type", ISE, (Runnable) () -> Datatype.Struct(two, new long[2], new Datatype[] {gone, MPI.INT})},
      {"Struct types of another length", IAE, (Runnable) () -> Datatype.Struct(two, new long[2], new Datatype[] {MPI.INT})},
      {"Struct negative block", IAE, (Runnable) () -> Datatype.Struct(new int[] {-2}, new long[1],
                                                                      new Datatype[] {MPI.INT})},
      {"Subarray no dimension", IAE, (Runnable) () -> Datatype.Subarray(new int[0], new int[0], new int[0],
                                                                        MPI.ORDER_C, MPI.INT)},
      {"Subarray subsize above size", IAE, (Runnable) () -> Datatype.Subarray(new int[] {4}, new int[] {5},
                                                                              new int[] {0}, MPI.ORDER_C, MPI.INT)},
      {"Subarray subsize 0", IAE, (Runnable) () -> Datatype.Subarray(new int[] {4}, new int[] {0}, new int[] {0},
                                                                     MPI.ORDER_C, MPI.INT)},
      {"Subarray start past the end", IAE, (Runnable) () -> Datatype.Subarray(new int[] {4}, new int[] {2},
                                                                              new int[] {3}, MPI.ORDER_C, MPI.INT)},
      {"Subarray negative start", IAE, (Runnable) () -> Datatype.Subarray(new int[] {4}, new int[] {2},
                                                                          new int[] {-1}, MPI.ORDER_C, MPI.INT)},
      {"Subarray no such order", IAE, (Runnable) () -> Datatype.Subarray(new int[] {4}, new int[] {2}, new int[] {1},
                                                                         MPI.ORDER_C + MPI.ORDER_FORTRAN + 1, MPI.INT)},
      {"Subarray arrays of two lengths", IAE, (Runnable) () -> Datatype.Subarray(new int[] {4, 4}, new int[] {2},
                                                                                 new int[] {1, 1}, MPI.ORDER_C, MPI.INT)},
      {"Resized null oldtype", NPE, (Runnable) () -> Datatype.Resized(null, 0, 4)},
    };
    for (Object[] c : cases) {
      @SuppressWarnings("unchecked")
      Class<? extends Throwable> cls = (Class<? extends Throwable>) c[1];
      Check.throwsExactly(cls, null, (Runnable) c[2], (String) c[0]);
    }
  }

  /** mpi4py's testPackSize: Pack_size(count) - Pack_size(0) = count * Size(). */
  static void mpi4pyPackSize(Intracomm comm) {
    for (Datatype t : BASIC) {
      int overhead = comm.Pack_size(0, t);
      for (int count = 0; count < 10; count++) {
        Check.eq((long) count * t.Size(), comm.Pack_size(count, t) - overhead, "Pack_size of " + count + " " + t);
      }
    }
  }

  /** count elements 0, 1, 2, ... of basic type t (as mpi4py's arrays of range(count)). */
  static Object range(Datatype t, int count, int fill) {
    Object a = java.lang.reflect.Array.newInstance(CommArgs.arrayClass(t.baseType).getComponentType(),
                                                   count * (int) (t.Extent() / Datatype.elementBytes(t.baseType)));
    for (int i = 0; i < java.lang.reflect.Array.getLength(a); i++) {
      int v = fill >= 0 ? fill : i;
      if (a instanceof byte[]) ((byte[]) a)[i] = (byte) v;
      else if (a instanceof char[]) ((char[]) a)[i] = (char) v;
      else if (a instanceof short[]) ((short[]) a)[i] = (short) v;
      else if (a instanceof boolean[]) ((boolean[]) a)[i] = v % 2 == 1;
      else if (a instanceof int[]) ((int[]) a)[i] = v;
      else if (a instanceof long[]) ((long[]) a)[i] = v;
      else if (a instanceof float[]) ((float[]) a)[i] = v;
      else ((double[]) a)[i] = v;
    }
    return a;
  }

  /** mpi4py's testPackUnpack: two arrays packed one after the other, unpacked the same way. */
  static void mpi4pyPackUnpack(Intracomm comm) {
    for (Datatype t1 : BASIC) {
      for (Datatype t2 : BASIC) {
        for (int count = 0; count < 10; count++) {
          Object in1 = range(t1, count, -1), in2 = range(t2, count, -1);
          Object out1 = range(t1, count, count), out2 = range(t2, count, count);
          int size1 = comm.Pack_size(count, t1), size2 = comm.Pack_size(count, t2);
          byte[] tmp = new byte[size1 + size2 + 1];
          int p1 = comm.Pack(in1, 0, count, t1, tmp, 0);
          int p2 = comm.Pack(in2, 0, count, t2, tmp, p1);
          String what = count + " " + t1 + " and " + t2;
          Check.isTrue(count == 0 ? p1 == 0 && p2 == 0 : 0 < p1 && p1 < p2, "positions of Pack of " + what);
          int q1 = comm.Unpack(tmp, 0, out1, 0, count, t1);
          int q2 = comm.Unpack(tmp, q1, out2, 0, count, t2);
          Check.isTrue(q1 == p1 && q2 == p2, "positions of Unpack of " + what);
          Check.eq(in1, out1, "Unpack of " + what + ": the first");
          Check.eq(in2, out2, "Unpack of " + what + ": the second");
        }
      }
    }
  }

  static void packChecks() {
    Intracomm w = MPI.COMM_WORLD;
    int[] a = {1, 2, 3, 4, 5, 6, 7, 8};
    byte[] packed = new byte[16];
    Datatype pair = Datatype.Vector(2, 1, 2, MPI.INT);  // elements 0 and 2
    Check.eq(8, w.Pack_size(1, pair), "Pack_size of a vector");
    Object[][] cases = {
      {"Pack null inbuf", NPE, (Runnable) () -> w.Pack(null, 0, 1, MPI.INT, packed, 0)},
      {"Pack null outbuf", NPE, (Runnable) () -> w.Pack(a, 0, 1, MPI.INT, null, 0)},
      {"Pack items outside inbuf", AIOOBE, (Runnable) () -> w.Pack(a, 4, 2, pair, packed, 0)},
      {"Pack position past outbuf", AIOOBE, (Runnable) () -> w.Pack(a, 0, 1, MPI.INT, packed, 17)},
      {"Pack negative position", AIOOBE, (Runnable) () -> w.Pack(a, 0, 1, MPI.INT, packed, -1)},
      {"Pack no room in outbuf", AIOOBE, (Runnable) () -> w.Pack(a, 0, 5, MPI.INT, packed, 0)},
      {"Pack no room after position", AIOOBE, (Runnable) () -> w.Pack(a, 0, 2, MPI.INT, packed, 12)},
      {"Pack negative count", IAE, (Runnable) () -> w.Pack(a, 0, -1, MPI.INT, packed, 0)},
      {"Pack inbuf of another type", IAE, (Runnable) () -> w.Pack(new long[4], 0, 1, MPI.INT, packed, 0)},
      {"Unpack inbuf too short", AIOOBE, (Runnable) () -> w.Unpack(packed, 12, a, 0, 2, MPI.INT)},
      {"Unpack items outside outbuf", AIOOBE, (Runnable) () -> w.Unpack(packed, 0, a, 6, 1, pair)},
      {"Unpack into a read-only buffer", java.nio.ReadOnlyBufferException.class,
       (Runnable) () -> w.Unpack(packed, 0, ByteBuffer.allocateDirect(8).asReadOnlyBuffer(), 0, 1, MPI.INT)},
      {"Unpack null type", NPE, (Runnable) () -> w.Unpack(packed, 0, a, 0, 1, null)},
      {"Pack_size negative count", IAE, (Runnable) () -> w.Pack_size(-1, MPI.INT)},
      {"Pack_size null type", NPE, (Runnable) () -> w.Pack_size(1, null)},
    };
    for (Object[] c : cases) {
      @SuppressWarnings("unchecked")
      Class<? extends Throwable> cls = (Class<? extends Throwable>) c[1];
      Check.throwsExactly(cls, null, (Runnable) c[2], (String) c[0]);
    }
    Check.eq(new byte[16], packed, "nothing packed by the refused calls");
    // A vector packs its items; unpacked at another offset, the elements between them keep their values.
    int end = w.Pack(a, 1, 2, pair, packed, 0);
    Check.eq(16, end, "Pack of two vectors");
    int[] b = {-1, -1, -1, -1, -1, -1, -1, -1};
    Check.eq(16, w.Unpack(packed, 0, b, 2, 2, pair), "Unpack of two vectors");
    Check.eq(new int[] {-1, -1, 2, -1, 4, 5, -1, 7}, b, "two vectors unpacked over the holes");
    // Into a direct buffer, from one.
    ByteBuffer d = ByteBuffer.allocateDirect(32).order(ByteOrder.nativeOrder());
    w.Unpack(packed, 0, d, 1, 2, pair);
    Check.eq(new int[] {0, 2, 0, 4, 5, 0, 7, 0}, ints(d, 8), "two vectors unpacked into a direct buffer");
    byte[] again = new byte[20];
    Check.eq(19, w.Pack(d, 1, 2, pair, again, 3), "Pack from a direct buffer");
    Check.eq(java.util.Arrays.copyOfRange(packed, 0, 16), java.util.Arrays.copyOfRange(again, 3, 19),
             "the bytes packed from a direct buffer");
    pair.Free();
    Check.throwsExactly(ISE, null, () -> w.Pack(a, 0, 1, pair, packed, 0), "Pack of a freed type");
  }

  static int[] ints(ByteBuffer b, int n) {
    int[] v = new int[n];
    for (int i = 0; i < n; i++) {
      v[i] = b.getInt(4 * i);
    }
    return v;
  }

  /** A struct of several base types takes direct buffers, and says so for an array. */
  static void mixedOnArrays() {
    Datatype rec = Datatype.Struct(new int[] {1, 1}, new long[] {0, 8}, new Datatype[] {MPI.INT, MPI.DOUBLE});
    Check.eq(Datatype.MIXED, rec.baseType, "a struct of INT and DOUBLE");
    Throwable t = Check.throwsExactly(IAE, null, () -> MPI.COMM_WORLD.Send(new int[8], 0, 1, rec, MPI.PROC_NULL, 0),
                                      "Send of a struct of several base types from an array");
    Check.isTrue(t.getMessage().contains("direct ByteBuffer"), "the message says what to pass: " + t.getMessage());
    Check.throwsExactly(IAE, null, () -> MPI.COMM_WORLD.Pack(new byte[16], 0, 1, rec, new byte[16], 0),
                        "Pack of a struct of several base types from an array");
    // A struct of one base type keeps it, and takes its arrays.
    Datatype ints = Datatype.Struct(new int[] {1, 2}, new long[] {8, 0}, new Datatype[] {MPI.INT, MPI.INT});
    Check.eq(Datatype.INT, ints.baseType, "a struct of INTs");
    Datatype pairs = Datatype.Struct(new int[] {1, 1}, new long[] {0, 8}, new Datatype[] {MPI.INT2, MPI.INT});
    Check.eq(Datatype.INT, pairs.baseType, "a struct of INT2 and INT: ints");
    ByteBuffer b = ByteBuffer.allocateDirect(64).order(ByteOrder.nativeOrder());
    b.putInt(3, 77);
    b.putDouble(11, 2.5);
    byte[] packed = new byte[12];
    MPI.COMM_WORLD.Pack(b, 3, 1, rec, packed, 0);
    ByteBuffer p = ByteBuffer.wrap(packed).order(ByteOrder.nativeOrder());
    Check.isTrue(p.getInt(0) == 77 && p.getDouble(4) == 2.5, "a struct packed from a direct buffer at byte 3");
    for (Datatype x : new Datatype[] {rec, ints, pairs}) {
      x.Free();
    }
  }
}
