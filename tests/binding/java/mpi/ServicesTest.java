package mpi;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.Arrays;
import testkit.Check;

/**
 * The datatype and buffer services called directly: loans of every base type
 * from an offset, one array lent twice, three loans at once, and the packed
 * areas of basic, contiguous and vector datatypes, both ways.
 */
public class ServicesTest {
  public static void main(String[] args) {
    TestLib.allCalls();
    MPI.Init(args);
    Check.rank(MPI.COMM_WORLD.Rank());
    loansOfEveryType();
    sameArrayTwice();
    threeLoans();
    packing();
    unpacking();
    MPI.Finalize();
    Check.done("ServicesTest");
  }

  /** Arrays of seven elements 10, 11, ..., 16 of each base type, by code. */
  static Object array(int code) {
    switch (code) {
      case Datatype.BYTE: case Datatype.PACKED: return new byte[] {10, 11, 12, 13, 14, 15, 16};
      case Datatype.CHAR: return new char[] {10, 11, 12, 13, 14, 15, 0xffff};
      case Datatype.SHORT: return new short[] {10, 11, 12, 13, 14, 15, -16};
      case Datatype.BOOLEAN: return new boolean[] {true, false, true, true, false, false, true};
      case Datatype.INT: case Datatype.INT2: return new int[] {10, 11, 12, 13, 14, 15, -16};
      case Datatype.LONG: return new long[] {10, 11, 12, 13, 14, 15, Long.MIN_VALUE};
      case Datatype.FLOAT: return new float[] {10, 11, 12, 13, 14, 15, -16.5f};
      default: return new double[] {10, 11, 12, 13, 14, 15, -16.25};
    }
  }

  /** The elements from..to-1 of an array as native-order bytes. */
  static byte[] bytes(Object a, int from, int to) {
    int size = a instanceof byte[] || a instanceof boolean[] ? 1
        : a instanceof char[] || a instanceof short[] ? 2
        : a instanceof long[] || a instanceof double[] ? 8 : 4;
    ByteBuffer b = ByteBuffer.allocate((to - from) * size).order(ByteOrder.nativeOrder());
    for (int i = from; i < to; i++) {
      if (a instanceof byte[]) b.put(((byte[]) a)[i]);
      else if (a instanceof boolean[]) b.put((byte) (((boolean[]) a)[i] ? 1 : 0));
      else if (a instanceof char[]) b.putChar(((char[]) a)[i]);
      else if (a instanceof short[]) b.putShort(((short[]) a)[i]);
      else if (a instanceof int[]) b.putInt(((int[]) a)[i]);
      else if (a instanceof long[]) b.putLong(((long[]) a)[i]);
      else if (a instanceof float[]) b.putFloat(((float[]) a)[i]);
      else b.putDouble(((double[]) a)[i]);
    }
    return b.array();
  }

  static void loansOfEveryType() {
    for (int code = 0; code <= Datatype.INT2; code++) {
      Object a = array(code);
      int size = MPI_SIZES[code];
      Check.eq(bytes(a, 2, 7), TestLib.lendRead(a, code, 2, 5 * size), "loan of code " + code + " from 2");
      Check.eq(bytes(a, 0, 7), TestLib.lendRead(a, code, 0, 7 * size), "loan of code " + code + " from 0");
      Check.eq(new byte[0], TestLib.lendRead(a, code, 7, 0), "empty loan of code " + code + " at the end");

      // Writing elements 3 and 4 through a loan from 3 on: the array holds them
      // afterwards, the other elements are unchanged.
      Object b = array(code);
      Object donor = array(code);
      byte[] written = bytes(donor, 5, 7);
      TestLib.lendWrite(b, code, 3, written);
      Check.eq(bytes(array(code), 0, 3), bytes(b, 0, 3), "elements before the loan, code " + code);
      Check.eq(written, bytes(b, 3, 5), "elements written through the loan, code " + code);
      Check.eq(bytes(array(code), 5, 7), bytes(b, 5, 7), "elements after those written, code " + code);
    }
  }

  static final int[] MPI_SIZES = {1, 2, 2, 1, 4, 8, 4, 8, 1, 4};

  /** Receive side taken first and released last: MPI's results win. */
  static void sameArrayTwice() {
    // {receive offset, send offset, n}
    int[][] rows = {{0, 5, 5}, {5, 0, 5}, {2, 0, 5}, {0, 2, 5}, {0, 0, 3}, {9, 9, 1}};
    for (int[] r : rows) {
      int[] a = new int[10];
      for (int i = 0; i < a.length; i++) {
        a[i] = i;
      }
      int[] expected = a.clone();
      for (int i = 0; i < r[2]; i++) {
        expected[r[0] + i] = 10 * a[r[1] + i] + 1;
      }
      TestLib.lendPair(a, r[0], r[1], r[2]);
      Check.eq(expected, a, "one array lent twice, " + Arrays.toString(r));
    }
  }

  static void threeLoans() {
    int[] a = {1, 1}, b = {2, 2}, c = {3, 3};
    for (int round = 0; round < 3; round++) {
      Check.eq(2, TestLib.lendThree(a, b, c), "second of three loans holds the array");
    }
    Check.eq(new int[] {4, 1}, a, "first of three loans");
    Check.eq(new int[] {2, 2}, b, "second of three loans");
    Check.eq(new int[] {12, 3}, c, "third of three loans");
  }

  static int[] counting(int n) {
    int[] a = new int[n];
    for (int i = 0; i < n; i++) {
      a[i] = 100 + i;
    }
    return a;
  }

  static byte[] ints(int... values) {
    ByteBuffer b = ByteBuffer.allocate(4 * values.length).order(ByteOrder.nativeOrder());
    for (int v : values) {
      b.putInt(v);
    }
    return b.array();
  }

  static void packing() {
    Datatype c2 = Datatype.Contiguous(2, MPI.INT);
    Datatype v = Datatype.Vector(2, 2, 3, MPI.INT);
    Datatype down = Datatype.Vector(2, 1, -2, MPI.INT);
    // {datatype, offset, count, the elements packed}
    Object[][] rows = {
      {MPI.INT, 2, 3, ints(102, 103, 104)},
      {MPI.INT, 0, 0, ints()},
      {MPI.INT2, 1, 2, ints(101, 102, 103, 104)},
      {c2, 1, 2, ints(101, 102, 103, 104)},
      {v, 1, 1, ints(101, 102, 104, 105)},
      {v, 0, 2, ints(100, 101, 103, 104, 105, 106, 108, 109)},
      {down, 4, 1, ints(104, 102)},
    };
    for (int i = 0; i < rows.length; i++) {
      Datatype t = (Datatype) rows[i][0];
      int[] a = counting(10);
      int offset = (Integer) rows[i][1];
      int count = (Integer) rows[i][2];
      byte[] packed = TestLib.pack(a, offset, count, t.handle, t.baseType);
      Check.isTrue(packed != null, "area of MPI_Pack_size bytes, row " + i);
      Check.eq(rows[i][3], packed, "packed elements, row " + i);
      Check.eq(TestLib.referencePack(a, offset, count, t.handle), packed, "as MPI_Pack packs, row " + i);
      Check.eq(counting(10), a, "the array is unchanged by pack and unpack, row " + i);
    }

    // Other base types go through the same path: doubles and shorts.
    double[] d = {0, 1, 2, 3, 4, 5, 6, 7};
    Datatype dv = Datatype.Vector(2, 1, 2, MPI.DOUBLE);
    Check.eq(bytes(new double[] {1, 3, 4, 6}, 0, 4), TestLib.pack(d, 1, 2, dv.handle, dv.baseType), "vector of doubles");
    short[] s = {0, 1, 2, 3, 4, 5};
    Check.eq(bytes(new short[] {3, 4, 5}, 0, 3), TestLib.pack(s, 3, 3, MPI.SHORT.handle, Datatype.SHORT), "shorts");
  }

  static void unpacking() {
    Datatype v = Datatype.Vector(2, 2, 3, MPI.INT);
    // {datatype, offset, count, bytes unpacked, the array afterwards}
    Object[][] rows = {
      {v, 1, 1, ints(1, 2, 3, 4), new int[] {100, 1, 2, 103, 3, 4, 106, 107, 108, 109}},
      {MPI.INT, 7, 2, ints(-1, -2), new int[] {100, 101, 102, 103, 104, 105, 106, -1, -2, 109}},
      {Datatype.Vector(2, 1, -2, MPI.INT), 4, 1, ints(7, 8), new int[] {100, 101, 8, 103, 7, 105, 106, 107, 108, 109}},
    };
    for (int i = 0; i < rows.length; i++) {
      Datatype t = (Datatype) rows[i][0];
      int[] a = counting(10);
      Check.isTrue(TestLib.unpack(a, (Integer) rows[i][1], (Integer) rows[i][2], t.handle, t.baseType,
          (byte[]) rows[i][3]), "area of the expected size, unpack row " + i);
      Check.eq(rows[i][4], a, "array after unpack, row " + i);
    }
  }
}
