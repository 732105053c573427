package tavrel;

import testkit.Check;

/**
 * Two-message frames on communicators other than WORLD, on 2 ranks: a dup
 * of WORLD and a communicator made by create. Before each frame, rank 1
 * sends rank 0 a decoy on WORLD with the same tag and the length of the
 * frame's dynamic bytes. The second message of the frame must be taken on
 * the frame's communicator, by recv, and by irecv + iwait or iwaitany
 * through the request's comm field (which holds that communicator); a
 * second receive on WORLD would take the decoy instead. The decoy is still
 * there afterwards.
 */
public final class OtherCommTest {
  static final int CAPACITY = 50;
  static final String[] WAYS = {"recv", "irecv/iwait", "irecv/iwaitany"};

  public static void main(String[] args) {
    int rank = Dev.start();
    Comm dup = Comm.WORLD.dup();
    Comm created = Comm.WORLD.create(new int[] {0, 1});
    int tag = 0;
    for (Comm c : new Comm[] {dup, created}) {
      String name = c == dup ? "dup" : "create";
      for (String way : WAYS) {
        tag++;
        String what = name + ", " + way;
        byte[] data = Frames.bytes(60, tag), decoy = Frames.bytes(60, 100 + tag);
        if (rank == 1) {
          Probe.rawSend(decoy, 0, tag);
          ObjectWriteBuffer out = new ObjectWriteBuffer(CAPACITY);
          out.writeObjectHeader(tag);
          out.setObjectBytes(data);
          c.send(out, 0, tag);
          out.free();
        } else {
          receive(c, way, tag, what);
          Check.eq(data, lastBytes, what + ": dynamic bytes from the frame's communicator");
          Check.eq(decoy, Probe.rawRecv(1, tag), what + ": the decoy on WORLD is left alone");
        }
        Probe.barrier();
      }
    }
    dup.free();
    created.free();
    Dev.end("OtherCommTest");
  }

  static byte[] lastBytes;

  static void receive(Comm c, String way, int tag, String what) {
    ObjectReadBuffer in = new ObjectReadBuffer(CAPACITY);
    Status st;
    if (way.equals("recv")) {
      st = c.recv(in, 1, tag);
    } else {
      Request r = c.irecv(in, 1, tag);
      Check.eq(c.handle, r.comm, what + ": the request's comm is the communicator's handle");
      st = way.equals("irecv/iwait") ? r.iwait() : Request.iwaitany(new Request[] {r});
    }
    Check.eq(1, st.source, what + ": source");
    Check.eq(tag, st.tag, what + ": tag");
    in.readObjectHeader(tag);
    lastBytes = in.receivedBytes();
    in.free();
  }
}
