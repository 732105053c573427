package tavrel;

import testkit.Check;

/**
 * Frames between device endpoints on a ring of 3 ranks (each sends to the
 * next and receives from the previous): send/recv, isend/irecv completed by
 * iwait and by iwaitany, in every form; the request fields; iwaitany over
 * the null request alone and over an empty array.
 */
public final class TransferTest {
  static final int CAPACITY = 100;
  static final int[] SIZES = {1, 2, 3, 4, 5};  // S = 40

  /** One form: the dynamic length (-1 for none) and the expected typeTag of isend's request. */
  record Form(String name, int length, int typeTag) {}

  static final Form[] FORMS = {
    new Form("no dynamic bytes", -1, 0),
    new Form("59 bytes, one message", 59, 0),
    new Form("60 bytes, two messages", 60, 1),
    new Form("1 MiB, two messages", 1 << 20, 1),
  };

  static int rank, next, prev;
  static long requestNull;

  public static void main(String[] args) {
    rank = Dev.start();
    int size = Comm.WORLD.size();
    Check.eq(3, size, "size of WORLD");
    next = (rank + 1) % size;
    prev = (rank + size - 1) % size;
    requestNull = Probe.requestNull();

    ObjectWriteBuffer out = new ObjectWriteBuffer(CAPACITY);
    ObjectReadBuffer in = new ObjectReadBuffer(CAPACITY);
    int tag = 100;
    for (Form f : FORMS) {
      blocking(out, in, f, ++tag);
      withIwait(out, in, f, ++tag);
      withIwaitany(out, in, f, ++tag);
    }
    nullRequestOnly();
    out.free();
    in.free();
    Dev.end("TransferTest");
  }

  /** Dynamic bytes that name their sender and tag, or null. */
  static byte[] payload(Form f, int from, int tag) {
    return f.length < 0 ? null : Frames.bytes(f.length, from * 37 + tag);
  }

  static void prepare(ObjectWriteBuffer out, Form f, int tag) {
    out.ensureCapacity(CAPACITY);
    Frames.writeHeaders(out, SIZES);
    out.setObjectBytes(payload(f, rank, tag));
  }

  /** Checks what arrived from prev: byte_buf (null when there were no dynamic bytes) and the headers. */
  static void checkReceived(ObjectReadBuffer in, Form f, int tag, String what) {
    if (f.length < 0) {
      Check.isTrue(in.byte_buf == null, what + ": byte_buf null");
    } else {
      Check.eq(payload(f, prev, tag), in.receivedBytes(), what + ": byte_buf");
    }
    for (int size : SIZES) in.readObjectHeader(size);
    Check.eq(40, Probe.record(in)[3], what + ": every header read");
  }

  static void blocking(ObjectWriteBuffer out, ObjectReadBuffer in, Form f, int tag) {
    String what = "send/recv, " + f.name;
    prepare(out, f, tag);
    in.ensureCapacity(CAPACITY);
    Status st;
    // Rank 0 sends first, the others receive first: the ring cannot deadlock.
    if (rank == 0) {
      Comm.WORLD.send(out, next, tag);
      st = Comm.WORLD.recv(in, prev, tag);
    } else {
      st = Comm.WORLD.recv(in, Probe.anySource(), Probe.anyTag());
      Comm.WORLD.send(out, next, tag);
    }
    Check.eq(prev, st.source, what + ": status source");
    Check.eq(tag, st.tag, what + ": status tag");
    Check.eq(0, st.index, what + ": status index as the constructor left it");
    checkReceived(in, f, tag, what);
  }

  static void withIwait(ObjectWriteBuffer out, ObjectReadBuffer in, Form f, int tag) {
    String what = "isend/irecv/iwait, " + f.name;
    prepare(out, f, tag);
    in.ensureCapacity(CAPACITY);
    Request r = Comm.WORLD.irecv(in, prev, tag);
    Check.eq(1, r.opTag, what + ": irecv opTag");
    Check.eq(1, r.typeTag, what + ": irecv typeTag");
    Check.eq(tag, r.tag, what + ": irecv tag");
    Check.eq(Comm.WORLD.handle, r.comm, what + ": irecv comm");
    Check.isTrue(r.buf == in, what + ": irecv buf");
    Check.isTrue(r.requestId != requestNull, what + ": irecv posted");

    Request s = Comm.WORLD.isend(out, next, tag);
    Check.eq(f.typeTag, s.typeTag, what + ": isend typeTag");
    Check.isTrue(s.requestId != requestNull, what + ": isend posted");
    Request header = s.hdrReq;
    if (f.typeTag == 1) {
      Check.eq(0, s.opTag, what + ": data request opTag");
      Check.isTrue(header != null, what + ": data request names its header request");
      Check.eq(0, header.typeTag, what + ": header request typeTag");
      Check.isTrue(header.requestId != requestNull, what + ": header posted");
    } else {
      Check.isTrue(header == null, what + ": no header request");
    }

    // The receive first: the second message of a two-message frame can only
    // go once its receiver's completion posts the second receive.
    Status rs = r.iwait();
    Status ss = s.iwait();
    Check.eq(requestNull, s.requestId, what + ": send request finished");
    if (header != null) Check.eq(requestNull, header.requestId, what + ": header request finished with it");
    Check.isTrue(rs != ss, what + ": iwait returns a new Status each time");
    Check.eq(requestNull, r.requestId, what + ": receive request finished");
    Check.eq(prev, rs.source, what + ": status source");
    Check.eq(tag, rs.tag, what + ": status tag");
    checkReceived(in, f, tag, what);
  }

  static void withIwaitany(ObjectWriteBuffer out, ObjectReadBuffer in, Form f, int tag) {
    String what = "isend/irecv/iwaitany, " + f.name;
    prepare(out, f, tag);
    in.ensureCapacity(CAPACITY);
    Request[] set = {
      Request.MPI_REQUEST_NULL, Comm.WORLD.irecv(in, Probe.anySource(), tag), Comm.WORLD.isend(out, next, tag)
    };
    Request header = set[2].hdrReq;
    Status first = null;
    boolean[] seen = new boolean[3];
    for (int round = 0; round < 2; round++) {
      Status st = Request.iwaitany(set);
      if (first == null) first = st;
      Check.isTrue(st == first, what + ": iwaitany returns the one shared Status");
      Check.isTrue(st.index == 1 || st.index == 2, what + ": index of a real request, got " + st.index);
      Check.isTrue(!seen[st.index], what + ": each request reported once");
      seen[st.index] = true;
      Check.eq(requestNull, set[st.index].requestId, what + ": reported request finished");
      if (st.index == 1) {
        Check.eq(prev, st.source, what + ": status source");
        Check.eq(tag, st.tag, what + ": status tag");
      }
    }
    if (header != null) Check.eq(requestNull, header.requestId, what + ": header request finished");
    Check.eq(requestNull, Request.MPI_REQUEST_NULL.requestId, what + ": the null request holds MPI_REQUEST_NULL");
    Status none = Request.iwaitany(set);
    Check.eq(Probe.undefined(), none.index, what + ": nothing left active");
    checkReceived(in, f, tag, what);
  }

  static void nullRequestOnly() {
    ObjectReadBuffer b = new ObjectReadBuffer(16);
    byte[] block = Probe.block(b, 0, 32);
    for (Request[] set : new Request[][] {{Request.MPI_REQUEST_NULL}, {}}) {
      String what = "iwaitany over " + set.length + " null requests";
      Status st = Request.iwaitany(set);
      Check.isTrue(st == Request.iwaitany(set), what + ": the same Status twice");
      Check.eq(Probe.undefined(), st.index, what + ": index");
      Check.eq(Probe.anySource(), st.source, what + ": source of an empty status");
      Check.eq(Probe.anyTag(), st.tag, what + ": tag of an empty status");
    }
    Check.eq(requestNull, Request.MPI_REQUEST_NULL.requestId, "the null request holds MPI_REQUEST_NULL");
    Check.eq(block, Probe.block(b, 0, 32), "no buffer touched");
    b.free();
  }
}
