package mpi;

import testkit.Check;

/**
 * The cases of the Python binding's tests of error codes, statuses, error
 * handlers and exceptions (test_errorcode.py, test_status.py,
 * test_errhandler.py, test_exceptions.py) that the Java API can express,
 * each with the Java outcome. Where the Python binding lets MPI see a null
 * handle or a predefined object and report ERR_COMM, ERR_GROUP, ERR_TYPE or
 * ERR_ARG, the Java front refuses the same call before MPI with the usual
 * Java exception (the binding's rule for Java mistakes: no job ends for
 * them, whichever handler is set), and frees of predefined objects and of
 * null handles do nothing. Cases of calls the Java API does not have (user
 * error handlers, Call_errhandler, attribute keyvals, Info, windows, files,
 * sessions, added error classes, status setters, copies and pickling) are
 * left out. Like the Python tests, runs with ERRORS_RETURN on the world and
 * self, restored at the end. Two ranks.
 */
public class Mpi4pyCasesTest {
  static final Class<IllegalStateException> ISE = IllegalStateException.class;
  static final Class<IllegalArgumentException> IAE = IllegalArgumentException.class;

  public static void main(String[] args) {
    ErrTestHelp.start(args);
    Errhandler worldBefore = MPI.COMM_WORLD.Get_errhandler();
    Errhandler selfBefore = MPI.COMM_SELF.Get_errhandler();
    MPI.COMM_WORLD.Set_errhandler(MPI.ERRORS_RETURN);
    MPI.COMM_SELF.Set_errhandler(MPI.ERRORS_RETURN);

    errorCodes();
    statuses();
    errorHandlers();
    exceptions();

    MPI.COMM_WORLD.Set_errhandler(worldBefore);
    MPI.COMM_SELF.Set_errhandler(selfBefore);
    Check.isTrue(MPI.COMM_WORLD.Get_errhandler() == MPI.ERRORS_ARE_FATAL, "the world's handler restored");
    MPI.COMM_WORLD.Barrier();
    Check.done("the cases of mpi4py's error tests");
    MPI.Finalize();
  }

  /** The error classes: SUCCESS and every ERR_ constant but ERR_LASTCODE. */
  static int[] errorClasses() {
    return new int[] {MPI.SUCCESS, MPI.ERR_BUFFER, MPI.ERR_COUNT, MPI.ERR_TYPE, MPI.ERR_TAG, MPI.ERR_COMM,
      MPI.ERR_RANK, MPI.ERR_REQUEST, MPI.ERR_ROOT, MPI.ERR_GROUP, MPI.ERR_OP, MPI.ERR_TOPOLOGY, MPI.ERR_DIMS,
      MPI.ERR_ARG, MPI.ERR_UNKNOWN, MPI.ERR_TRUNCATE, MPI.ERR_OTHER, MPI.ERR_INTERN, MPI.ERR_IN_STATUS,
      MPI.ERR_PENDING};
  }

  /** test_errorcode.py: testGetErrorClass, testGetErrorStrings, testException (what Java has of it). */
  static void errorCodes() {
    Check.eq(0, MPI.SUCCESS, "SUCCESS is 0");
    for (int c : errorClasses()) {
      int cls = MPI.Error_class(c);
      Check.isTrue(cls >= MPI.SUCCESS && cls <= MPI.ERR_LASTCODE, "the class of " + c + " is a class");
      Check.eq(c, cls, "a class is its own class");
      Check.isTrue(MPI.Error_string(c).length() > 0, "the text of class " + c);
      Check.isTrue(c == MPI.SUCCESS || (c > MPI.SUCCESS && c <= MPI.ERR_LASTCODE), "SUCCESS <= " + c + " <= LASTCODE");
    }
    // An MPIException of a real error: its code, its class, MPI's text.
    Intracomm self = MPI.COMM_SELF;
    Request send = self.Isend(new int[3], 0, 3, MPI.INT, 0, 1);
    MPIException e = (MPIException) Check.throwsExactly(MPIException.class, null,
        () -> self.Recv(new int[1], 0, 1, MPI.INT, 0, 1), "a truncated receive on self");
    send.Wait();
    Check.eq(MPI.Error_class(e.getErrorCode()), e.getErrorClass(), "the exception's class");
    Check.isTrue(e.getMessage().endsWith(MPI.Error_string(e.getErrorCode())), "the exception's text");
    // Codes that are no error code of MPI: the Java call refuses them (MPI's
    // own handler would end the job).
    Check.throwsExactly(IAE, null, () -> MPI.Error_class(MPI.SUCCESS - 1), "Error_class(SUCCESS - 1)");
    Check.throwsExactly(IAE, null, () -> MPI.Error_string(MPI.ERR_LASTCODE + 100000), "Error_string beyond");
  }

  /** test_status.py: testDefaultFieldValues, testGetCount, testGetElements, testIsCancelled, testPyProps. */
  static void statuses() {
    Status s = new Status();
    Check.eq(MPI.ANY_SOURCE, s.source, "a new status's source");
    Check.eq(MPI.ANY_TAG, s.tag, "a new status's tag");
    Check.eq(MPI.SUCCESS, s.Get_error(), "a new status's error");
    Check.eq(0, s.Get_count(MPI.BYTE), "a new status's count");
    Check.eq(0, s.Get_elements(MPI.BYTE), "a new status's elements");
    Check.isTrue(!s.Test_cancelled(), "a new status is not cancelled");
    s.source = 1;
    s.tag = 2;
    Check.eq(1, s.source, "the source field is the program's");
    Check.eq(2, s.tag, "the tag field is the program's");
    // TestExcStatus: Get_count and Get_elements of DATATYPE_NULL (ERR_TYPE
    // through MPI in Python) are Java mistakes here.
    Check.throwsExactly(IAE, "datatype is MPI.DATATYPE_NULL, not a datatype", () -> s.Get_count(MPI.DATATYPE_NULL),
        "Get_count of DATATYPE_NULL");
    Check.throwsExactly(IAE, "datatype is MPI.DATATYPE_NULL, not a datatype",
        () -> s.Get_elements(MPI.DATATYPE_NULL), "Get_elements of DATATYPE_NULL");
    s.Free();
  }

  /** test_errhandler.py: testPredefined, testGetFree, testErrorsReturn, testErrorsFatal on a duplicate of self. */
  static void errorHandlers() {
    Check.isTrue(MPI.ERRHANDLER_NULL.handle != MPI.ERRORS_RETURN.handle
        && MPI.ERRHANDLER_NULL.handle != MPI.ERRORS_ARE_FATAL.handle
        && MPI.ERRORS_RETURN.handle != MPI.ERRORS_ARE_FATAL.handle, "three distinct handles");
    Intracomm comm = MPI.COMM_SELF.Dup();
    for (int i = 0; i < 100; i++) {
      Check.isTrue(comm.Get_errhandler() == MPI.ERRORS_RETURN, "Get_errhandler, time " + i);
    }
    for (Errhandler h : new Errhandler[] {MPI.ERRORS_RETURN, MPI.ERRORS_ARE_FATAL}) {
      Errhandler before = comm.Get_errhandler();
      Check.isTrue(before != MPI.ERRHANDLER_NULL, "the handler before is not the null one");
      comm.Set_errhandler(h);
      Check.isTrue(comm.Get_errhandler() == h, "the handler set");
      comm.Set_errhandler(before);
      Check.isTrue(comm.Get_errhandler() == before, "the handler restored");
    }
    comm.Free();
  }

  /** test_exceptions.py: the classes of null handles and predefined objects. */
  static void exceptions() {
    // TestExcDatatypeNull.testFree, TestExcDatatype.testFreePredefined:
    // freeing DATATYPE_NULL or a basic datatype does nothing, and it stays
    // usable.
    MPI.DATATYPE_NULL.Free();
    MPI.INT.Free();
    MPI.DOUBLE.Free();
    int[] one = {5};
    MPI.COMM_SELF.Sendrecv(one, 0, 1, MPI.INT, 0, 3, one, 0, 1, MPI.INT, 0, 3);
    Check.eq(5, one[0], "MPI.INT after its Free");

    // TestExcRequestNull: Free and Cancel of REQUEST_NULL do nothing.
    MPI.REQUEST_NULL.Free();
    MPI.REQUEST_NULL.Cancel();
    Check.isTrue(MPI.REQUEST_NULL.Is_null(), "REQUEST_NULL after Free and Cancel");

    // TestExcGroupNull: Compare with GROUP_NULL, Size and Rank of it.
    Group empty = MPI.GROUP_EMPTY, none = MPI.GROUP_NULL;
    Check.throwsExactly(ISE, "this group is MPI.GROUP_NULL", () -> none.Compare(none), "Compare(NULL, NULL)");
    Check.throwsExactly(ISE, "this group is MPI.GROUP_NULL", () -> none.Compare(empty), "Compare(NULL, EMPTY)");
    Check.throwsExactly(IAE, "other is MPI.GROUP_NULL, not a group", () -> empty.Compare(none), "Compare(EMPTY, NULL)");
    Check.throwsExactly(ISE, "the group is MPI.GROUP_NULL", none::Size, "GROUP_NULL.Size");
    Check.throwsExactly(ISE, "the group is MPI.GROUP_NULL", none::Rank, "GROUP_NULL.Rank");

    // TestExcCommNull: Free, Compare, the accessors, Get_attr, the error
    // handler, the constructors, of COMM_NULL as an intracommunicator and as
    // an intercommunicator.
    Intracomm cn = MPI.COMM_NULL;
    String isNull = "the communicator is MPI.COMM_NULL";
    Check.throwsExactly(ISE, isNull, cn::Free, "COMM_NULL.Free");
    for (Comm other : new Comm[] {cn, MPI.COMM_SELF, MPI.COMM_WORLD}) {
      Check.throwsExactly(IAE, "comm1 is MPI.COMM_NULL, not a communicator", () -> Comm.Compare(cn, other),
          "Compare of COMM_NULL");
      if (other != cn) {
        Check.throwsExactly(IAE, "comm2 is MPI.COMM_NULL, not a communicator", () -> Comm.Compare(other, cn),
            "Compare with COMM_NULL");
      }
    }
    Check.throwsExactly(ISE, "the communicator was freed, or is MPI.COMM_NULL", cn::Size, "COMM_NULL.Size");
    Check.throwsExactly(ISE, "the communicator was freed, or is MPI.COMM_NULL", cn::Rank, "COMM_NULL.Rank");
    Check.throwsExactly(ISE, isNull, cn::Test_inter, "COMM_NULL.Test_inter");
    Check.throwsExactly(ISE, isNull, cn::Group, "COMM_NULL.Group");
    Check.throwsExactly(ISE, isNull, cn::Topo_test, "COMM_NULL.Topo_test");
    Check.throwsExactly(ISE, isNull, () -> cn.Attr_get(MPI.TAG_UB), "COMM_NULL.Attr_get");
    Check.throwsExactly(ISE, isNull, cn::Get_errhandler, "COMM_NULL.Get_errhandler");
    Check.throwsExactly(ISE, isNull, () -> cn.Set_errhandler(MPI.ERRORS_RETURN), "COMM_NULL.Set_errhandler");
    Check.throwsExactly(ISE, isNull, cn::Dup, "COMM_NULL.Dup");
    Check.throwsExactly(ISE, isNull, () -> cn.Creat(MPI.GROUP_EMPTY), "COMM_NULL.Creat");
    Check.throwsExactly(ISE, isNull, () -> cn.Split(0, 0), "COMM_NULL.Split");
    Intercomm interNull = new Intercomm(MPI.COMM_NULL.handle);
    String freed = "the communicator was freed";
    Check.throwsExactly(ISE, freed, interNull::Remote_group, "Intercomm of COMM_NULL: Remote_group");
    Check.throwsExactly(ISE, "the communicator was freed, or is MPI.COMM_NULL", interNull::Remote_size,
        "Intercomm of COMM_NULL: Remote_size");
    Check.throwsExactly(ISE, freed, interNull::Dup, "Intercomm of COMM_NULL: Dup");
    Check.throwsExactly(ISE, freed, () -> interNull.Merge(true), "Intercomm of COMM_NULL: Merge");

    // TestExcComm: freeing the world or self, an attribute key that is none.
    Check.throwsExactly(ISE, null, MPI.COMM_SELF::Free, "COMM_SELF.Free");
    Check.throwsExactly(ISE, null, MPI.COMM_WORLD::Free, "COMM_WORLD.Free");
    Check.throwsExactly(IAE, null, () -> MPI.COMM_WORLD.Attr_get(-1), "Attr_get of no key");

    // TestExcErrhandlerNull: ERRHANDLER_NULL given to self and the world.
    Check.throwsExactly(IAE, null, () -> MPI.COMM_SELF.Set_errhandler(MPI.ERRHANDLER_NULL),
        "COMM_SELF.Set_errhandler(ERRHANDLER_NULL)");
    Check.throwsExactly(IAE, null, () -> MPI.COMM_WORLD.Set_errhandler(MPI.ERRHANDLER_NULL),
        "COMM_WORLD.Set_errhandler(ERRHANDLER_NULL)");
    Check.isTrue(MPI.COMM_WORLD.Get_errhandler() == MPI.ERRORS_RETURN, "the world keeps its handler");
  }
}
