package mpi;

import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import testkit.Check;

/**
 * The communicator calls beyond MPI-1, at 1 rank and more: Idup of every
 * kind of communicator, completed by each completion call, several at once
 * completed in another order, and refused before it completes; names;
 * Split_type by shared memory (the ranks of one host); Create_group by
 * disjoint groups at once.
 */
public class CommExtrasTest {
  static int rank, size;

  public static void main(String[] args) {
    P2PTestHelp.start(args);
    rank = MPI.COMM_WORLD.Rank();
    size = MPI.COMM_WORLD.Size();
    int before = P2PTestHelp.recordsAlive();
    idups();
    idupKinds();
    names();
    splitType();
    createGroup();
    freedCommunicator();
    Check.eq(before, P2PTestHelp.recordsAlive(), "records alive at the end");
    MPI.Finalize();
    Check.done("CommExtrasTest");
  }

  /** The new communicator works as a duplicate: the same ranks, its own context. */
  static void works(Intracomm c, String what) {
    Check.eq(rank, c.Rank(), what + ": rank");
    Check.eq(size, c.Size(), what + ": size");
    Check.eq(MPI.CONGRUENT, Comm.Compare(c, MPI.COMM_WORLD), what + ": congruent with the world");
    int[] sum = new int[1];
    c.Allreduce(new int[] {rank + 1}, 0, sum, 0, 1, MPI.INT, MPI.SUM);
    Check.eq(size * (size + 1) / 2, sum[0], what + ": Allreduce on it");
  }

  /**
   * Idup of the world, completed by Wait, Test, Waitall beside a receive,
   * Waitany, Testall and Get_status; before completion every call on the new
   * communicator is refused; three at once completed in reverse order.
   */
  static void idups() {
    String[] calls = {"Wait", "Test", "Waitall", "Waitany", "Testall", "Get_status"};
    for (String call : calls) {
      Intracomm c = MPI.COMM_WORLD.Idup();
      Request r = c.Idup_request();
      Check.isTrue(r != null, "Idup: a request");
      P2PTestHelp.collect();
      switch (call) {
        case "Wait":
          r.Wait();
          break;
        case "Test":
          while (r.Test() == null) Thread.yield();
          break;
        case "Waitall": {
          int[] got = new int[1];
          Request in = MPI.COMM_WORLD.Irecv(got, 0, 1, MPI.INT, (rank + size - 1) % size, 3);
          MPI.COMM_WORLD.Send(new int[] {rank}, 0, 1, MPI.INT, (rank + 1) % size, 3);
          Request.Waitall(new Request[] {in, r});
          Check.eq((rank + size - 1) % size, got[0], "Waitall of Idup and a receive: the receive");
          break;
        }
        case "Waitany":
          Check.eq(0, Request.Waitany(new Request[] {r}).index, "Waitany of Idup");
          break;
        case "Testall":
          while (Request.Testall(new Request[] {r}) == null) Thread.yield();
          break;
        default:
          while (r.Get_status() == null) Thread.yield();
          works(c, "Idup usable once Get_status finds it complete");
          r.Wait();
      }
      Check.isTrue(r.Is_null(), "Idup completed by " + call + ": the request is null");
      works(c, "Idup completed by " + call);
      c.Free();
    }

    // Refused before it completes: the request may still be pending.
    Intracomm c = MPI.COMM_WORLD.Idup();
    if (!c.Idup_request().Is_null() && c.handle == Intracomm.nullHandle()) {
      Check.throwsExactly(IllegalStateException.class,
          "the communicator is being made by Idup: complete its request (Idup_request) first",
          () -> c.Bcast(new int[1], 0, 1, MPI.INT, 0), "a collective before Idup completes");
      Check.throwsExactly(IllegalStateException.class, null, () -> c.Send(new int[1], 0, 1, MPI.INT, 0, 1),
          "Send before Idup completes");
    }
    Check.throwsExactly(IllegalStateException.class, null, c.Idup_request()::Cancel, "Cancel of Idup's request");
    c.Idup_request().Wait();
    c.Free();
    Check.isTrue(MPI.COMM_WORLD.Idup_request() == null, "a communicator Idup did not make has no Idup request");

    // Three at once, completed in reverse order, each a communicator of its own.
    Intracomm[] three = {MPI.COMM_WORLD.Idup(), MPI.COMM_WORLD.Idup(), MPI.COMM_WORLD.Idup()};
    for (int i = 2; i >= 0; i--) three[i].Idup_request().Wait();
    for (Intracomm t : three) works(t, "one of three Idups");
    Check.eq(MPI.CONGRUENT, Comm.Compare(three[0], three[1]), "two Idups: congruent, not the same");
    for (Intracomm t : three) t.Free();
  }

  /** Idup keeps the kind: a Cartcomm its grid, a Graphcomm its graph, an Intercomm its groups. */
  static void idupKinds() {
    Cartcomm grid = MPI.COMM_WORLD.Create_cart(new int[] {size}, new boolean[] {true}, false);
    Cartcomm gcopy = grid.Idup();
    gcopy.Idup_request().Wait();
    Check.eq(grid.Get().dims, gcopy.Get().dims, "Idup of a Cartcomm: its grid");
    Check.eq(grid.Shift(0, 1).rank_dest, gcopy.Shift(0, 1).rank_dest, "Idup of a Cartcomm: its shifts");
    gcopy.Free();
    grid.Free();

    int[] index = new int[size], edges = new int[size];
    for (int i = 0; i < size; i++) {
      index[i] = i + 1;
      edges[i] = (i + 1) % size;
    }
    Graphcomm graph = MPI.COMM_WORLD.Create_graph(index, edges, false);
    Graphcomm copy = graph.Idup();
    Request.Waitall(new Request[] {copy.Idup_request()});
    Check.eq(graph.Neighbours(rank), copy.Neighbours(rank), "Idup of a Graphcomm: its neighbours");
    copy.Free();
    graph.Free();

    if (size >= 2) {
      Intracomm half = MPI.COMM_WORLD.Split(rank % 2, rank);
      Intercomm inter = half.Intercomm_create(0, MPI.COMM_WORLD, rank % 2 == 0 ? 1 : 0, 12);
      Intercomm icopy = inter.Idup();
      icopy.Idup_request().Wait();
      Check.eq(inter.Remote_size(), icopy.Remote_size(), "Idup of an Intercomm: the remote group");
      Check.isTrue(icopy.Test_inter(), "Idup of an Intercomm: an intercommunicator");
      icopy.Free();
      inter.Free();
      half.Free();
    }
  }

  /** Set_name and Get_name: MPI's own names, a name in UTF-8, and the refused ones. */
  static void names() {
    Check.eq("MPI_COMM_WORLD", MPI.COMM_WORLD.Get_name(), "the world's name");
    Check.eq("MPI_COMM_SELF", MPI.COMM_SELF.Get_name(), "COMM_SELF's name");
    Intracomm c = MPI.COMM_WORLD.Dup();
    String name = "halo Ωmega " + rank;
    c.Set_name(name);
    Check.eq(name, c.Get_name(), "a name in UTF-8 comes back");
    StringBuilder longest = new StringBuilder();
    while (longest.length() < MPI.MAX_OBJECT_NAME - 1) longest.append('n');
    c.Set_name(longest.toString());
    Check.eq(longest.toString(), c.Get_name(), "the longest name");
    Check.throwsExactly(IllegalArgumentException.class, null, () -> c.Set_name(longest + "n"), "a name too long");
    Check.throwsExactly(IllegalArgumentException.class, null,
        () -> c.Set_name("Ω".repeat(MPI.MAX_OBJECT_NAME / 2)), "a name too long in UTF-8 bytes");
    Check.throwsExactly(IllegalArgumentException.class, null, () -> c.Set_name("a\0b"), "a name with U+0000");
    Check.throwsExactly(NullPointerException.class, "name", () -> c.Set_name(null), "a null name");
    Check.eq(longest.toString(), c.Get_name(), "a refused name changes nothing");
    c.Free();
    Check.throwsExactly(IllegalStateException.class, "the communicator was freed", c::Get_name,
        "Get_name of a freed communicator");
  }

  /**
   * Split_type by shared memory: the new communicator holds exactly the
   * ranks whose processor name is this rank's (all of them on one machine,
   * one host's on several), ordered by the key.
   */
  static void splitType() {
    byte[] mine = Arrays.copyOf(MPI.Get_processor_name().getBytes(StandardCharsets.UTF_8), 256);
    byte[] all = new byte[256 * size];
    MPI.COMM_WORLD.Allgather(mine, 0, 256, MPI.BYTE, all, 0, 256, MPI.BYTE);
    int same = 0;
    for (int r = 0; r < size; r++) {
      if (Arrays.equals(mine, Arrays.copyOfRange(all, 256 * r, 256 * r + 256))) same++;
    }
    Intracomm host = MPI.COMM_WORLD.Split_type(MPI.COMM_TYPE_SHARED, -rank);
    Check.eq(same, host.Size(), "Split_type: the ranks of this host");
    int[] local = new int[host.Size()];
    for (int i = 0; i < local.length; i++) local[i] = i;
    int[] world = host.Group().Translate_ranks(local, MPI.COMM_WORLD.Group());
    for (int i = 0; i < world.length; i++) {
      byte[] theirs = Arrays.copyOfRange(all, 256 * world[i], 256 * world[i] + 256);
      Check.isTrue(Arrays.equals(mine, theirs), "Split_type: rank " + world[i] + " is on this host");
      if (i > 0) Check.isTrue(world[i] < world[i - 1], "Split_type: ordered by the key (the reverse)");
    }
    int[] sum = new int[1];
    host.Allreduce(new int[] {1}, 0, sum, 0, 1, MPI.INT, MPI.SUM);
    Check.eq(same, sum[0], "Split_type: a collective on the new communicator");
    host.Free();
    Check.isTrue(MPI.COMM_WORLD.Split_type(rank == 0 ? MPI.UNDEFINED : MPI.COMM_TYPE_SHARED, 0) == null
        || rank != 0, "Split_type with UNDEFINED: null");
    Check.throwsExactly(IllegalArgumentException.class, null, () -> MPI.COMM_WORLD.Split_type(12345, 0),
        "Split_type of an unknown kind");
  }

  /** The even and the odd ranks make communicators of their own at once; a process outside gets null. */
  static void createGroup() {
    Group world = MPI.COMM_WORLD.Group();
    int[] evens = new int[(size + 1) / 2], odds = new int[size / 2];
    for (int r = 0; r < size; r++) {
      if (r % 2 == 0) evens[r / 2] = r;
      else odds[r / 2] = r;
    }
    Group mineGroup = world.Incl(rank % 2 == 0 ? evens : odds);
    Group other = world.Incl(rank % 2 == 0 ? odds : evens);
    Intracomm c = MPI.COMM_WORLD.Create_group(mineGroup, 7);
    Check.eq(rank % 2 == 0 ? evens.length : odds.length, c.Size(), "Create_group: the group's size");
    Check.eq(rank / 2, c.Rank(), "Create_group: the rank in the group's order");
    int[] sum = new int[1];
    c.Allreduce(new int[] {rank}, 0, sum, 0, 1, MPI.INT, MPI.SUM);
    int want = 0;
    for (int r = rank % 2; r < size; r += 2) want += r;
    Check.eq(want, sum[0], "Create_group: a collective on the new communicator");
    c.Free();
    Check.isTrue(MPI.COMM_WORLD.Create_group(other, 8) == null, "Create_group outside the group: null");
    Check.throwsExactly(IllegalArgumentException.class, null, () -> MPI.COMM_WORLD.Create_group(mineGroup, -1),
        "Create_group with a negative tag");
    Check.throwsExactly(NullPointerException.class, null, () -> MPI.COMM_WORLD.Create_group(null, 1),
        "Create_group(null)");
    mineGroup.Free();
    other.Free();
    world.Free();
  }

  /** A collective on a freed communicator is refused instead of reaching MPI. */
  static void freedCommunicator() {
    Intracomm c = MPI.COMM_WORLD.Dup();
    c.Barrier();
    c.Free();
    Check.throwsExactly(IllegalStateException.class, "the communicator was freed",
        () -> c.Bcast(new int[1], 0, 1, MPI.INT, 0), "Bcast on a freed communicator");
    Check.throwsExactly(IllegalStateException.class, "the communicator was freed",
        () -> c.Allreduce(new int[1], 0, new int[1], 0, 1, MPI.INT, MPI.SUM), "Allreduce on a freed communicator");
  }
}
