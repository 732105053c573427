package mpi;

import testkit.Check;

/**
 * The predefined objects by code (operations, error handlers, datatypes,
 * communicators) against the MPI library's own handles, the convenience
 * objects, and the releasing natives of operations, communicators and
 * derived datatypes.
 */
public class HandlesTest {
  public static void main(String[] args) {
    TestLib.allCalls();
    MPI.Init(args);
    Check.rank(MPI.COMM_WORLD.Rank());
    TestLib.probe(false);
    long calls = TestLib.allCalls();

    String[] ops = {"MPI_OP_NULL", "MPI_MAX", "MPI_MIN", "MPI_SUM", "MPI_PROD", "MPI_LAND",
        "MPI_BAND", "MPI_LOR", "MPI_BOR", "MPI_LXOR", "MPI_BXOR", "MPI_MINLOC", "MPI_MAXLOC"};
    Op[] opObjects = {null, MPI.MAX, MPI.MIN, MPI.SUM, MPI.PROD, MPI.LAND, MPI.BAND, MPI.LOR,
        MPI.BOR, MPI.LXOR, MPI.BXOR, MPI.MINLOC, MPI.MAXLOC};
    Op op = new Op(0);
    for (int code = 0; code < ops.length; code++) {
      op.GetOp(code);
      Check.eq(TestLib.predefined(ops[code]), op.handle, "GetOp(" + code + ") is " + ops[code]);
      if (opObjects[code] != null) {
        Check.eq(op.handle, opObjects[code].handle, "MPI." + ops[code].substring(4));
      }
    }
    for (int code : new int[] {13, -1, 1000, Integer.MIN_VALUE, Integer.MAX_VALUE}) {
      op.handle = 4242;
      op.GetOp(code);
      Check.eq(4242, op.handle, "GetOp(" + code + ") leaves handle");
    }
    op.GetOp(0);
    op.free();  // MPI_OP_NULL: nothing to free
    Check.eq(TestLib.predefined("MPI_OP_NULL"), op.handle, "free leaves handle");
    Check.eq(0, TestLib.calls("MPI_Op_free"), "free of OP_NULL makes no MPI call");

    String[] handlers = {"MPI_ERRORS_RETURN", "MPI_ERRORS_ARE_FATAL"};
    Errhandler eh = new Errhandler(0);
    for (int code = 0; code < handlers.length; code++) {
      eh.GetErrhandler(code);
      Check.eq(TestLib.predefined(handlers[code]), eh.handle, "GetErrhandler(" + code + ")");
    }
    Check.eq(TestLib.predefined("MPI_ERRORS_RETURN"), MPI.ERRORS_RETURN.handle, "MPI.ERRORS_RETURN");
    Check.eq(TestLib.predefined("MPI_ERRORS_ARE_FATAL"), MPI.ERRORS_ARE_FATAL.handle, "MPI.ERRORS_ARE_FATAL");
    for (int code : new int[] {2, -1, 99}) {
      eh.handle = 4242;
      eh.GetErrhandler(code);
      Check.eq(4242, eh.handle, "GetErrhandler(" + code + ") leaves handle");
    }

    // SHORT2 and LONG2 (null here) are the binding's own types, made once MPI runs.
    String[] types = {"MPI_SIGNED_CHAR", "MPI_UNSIGNED_SHORT", "MPI_SHORT", "MPI_C_BOOL", "MPI_INT",
        "MPI_INT64_T", "MPI_FLOAT", "MPI_DOUBLE", "MPI_PACKED", "MPI_2INT", null, null, "MPI_2REAL",
        "MPI_2DOUBLE_PRECISION"};
    Datatype[] typeObjects = {MPI.BYTE, MPI.CHAR, MPI.SHORT, MPI.BOOLEAN, MPI.INT, MPI.LONG,
        MPI.FLOAT, MPI.DOUBLE, MPI.PACKED, MPI.INT2, MPI.SHORT2, MPI.LONG2, MPI.FLOAT2, MPI.DOUBLE2};
    Datatype dt = new Datatype(0);
    for (int code = 0; code < types.length; code++) {
      dt.GetDatatype(code);
      if (types[code] != null) {
        Check.eq(TestLib.predefined(types[code]), dt.handle, "GetDatatype(" + code + ") is " + types[code]);
      } else {
        Check.isTrue(dt.handle != TestLib.predefined("MPI_DATATYPE_NULL"), "GetDatatype(" + code + ") once MPI runs");
      }
      Check.eq(code, dt.baseType, "GetDatatype(" + code + ") base type");
      Check.eq(dt.handle, typeObjects[code].handle, "convenience datatype " + code);
      Check.eq(code, typeObjects[code].baseType, "convenience datatype base " + code);
    }
    // MIXED has no datatype of its own; other codes are outside the table.
    for (int code : new int[] {Datatype.MIXED, Datatype.MIXED + 1, -1, 77}) {
      dt.handle = 4242;
      dt.baseType = 3;
      dt.GetDatatype(code);
      Check.eq(4242, dt.handle, "GetDatatype(" + code + ") leaves handle");
      Check.eq(3, dt.baseType, "GetDatatype(" + code + ") leaves baseType");
    }

    String[] comms = {"MPI_COMM_NULL", "MPI_COMM_SELF", "MPI_COMM_WORLD"};
    Comm comm = new Comm(0);
    for (int code = 0; code < comms.length; code++) {
      comm.GetComm(code);
      Check.eq(TestLib.predefined(comms[code]), comm.handle, "GetComm(" + code + ")");
    }
    Check.eq(TestLib.predefined("MPI_COMM_WORLD"), MPI.COMM_WORLD.handle, "MPI.COMM_WORLD");
    Check.eq(TestLib.predefined("MPI_COMM_SELF"), MPI.COMM_SELF.handle, "MPI.COMM_SELF");
    for (int code : new int[] {3, -1}) {
      comm.handle = 4242;
      comm.GetComm(code);
      Check.eq(4242, comm.handle, "GetComm(" + code + ") leaves handle");
    }
    Check.eq(0, TestLib.freeListCalls, "the predefined-object natives call no clearFreeList");
    Check.eq(calls, TestLib.allCalls(), "the predefined-object natives make no MPI call");

    // The releasing natives: null handles afterwards, no clearFreeList.
    Comm dup = new Comm(TestLib.dupWorld());
    Check.eq(MPI.COMM_WORLD.Size(), dup.Size(), "size of the duplicate");
    TestLib.probe(false);
    dup.free();
    Check.eq(TestLib.predefined("MPI_COMM_NULL"), dup.handle, "communicator handle after free");
    Check.eq(1, TestLib.calls("MPI_Comm_free"), "one MPI_Comm_free");
    Check.eq(0, TestLib.freeListCalls, "Comm.free calls no clearFreeList");

    TestLib.unprobe();
    Datatype raw = new Datatype(Datatype.INT);
    raw.handle = MPI.INT.Vector(2, 1, 3);
    TestLib.probe(false);
    long typeFrees = TestLib.calls("MPI_Type_free");
    raw.free();
    Check.eq(TestLib.predefined("MPI_DATATYPE_NULL"), raw.handle, "datatype handle after free");
    Check.eq(typeFrees + 1, TestLib.calls("MPI_Type_free"), "one MPI_Type_free");
    Check.eq(0, TestLib.freeListCalls, "the releasing natives call no clearFreeList");
    TestLib.unprobe();

    // Derived datatypes keep the base type; Contiguous and Vector commit.
    long commits = TestLib.calls("MPI_Type_commit");
    Datatype v = Datatype.Vector(3, 2, 4, MPI.DOUBLE);
    Datatype c = Datatype.Contiguous(2, v);
    Check.eq(commits + 2, TestLib.calls("MPI_Type_commit"), "each derived datatype committed");
    Check.eq(Datatype.DOUBLE, v.baseType, "vector keeps the base type");
    Check.eq(Datatype.DOUBLE, c.baseType, "contiguous keeps the base type");
    Check.eq(80, v.Extent(), "vector extent in bytes");
    Check.eq(160, c.Extent(), "contiguous extent in bytes");
    Check.throwsExactly(NullPointerException.class, "oldtype", () -> Datatype.Contiguous(1, null), "Contiguous of null");
    Check.throwsExactly(NullPointerException.class, "oldtype", () -> Datatype.Vector(1, 1, 1, null), "Vector of null");

    MPI.Finalize();
    Check.done("HandlesTest");
  }
}
