package mpi;

import testkit.Check;

/**
 * Communicators built from the world (any size of 4 or more, run on 8):
 * split by colour and key, creat with a group, an intercommunicator between
 * the two halves with its remote size and group, and merge in both orders.
 */
public class ConstructionTest {
  public static void main(String[] args) {
    CommTestHelp.start(args);
    Intracomm world = MPI.COMM_WORLD;
    int n = world.Size(), r = world.Rank();
    world.Barrier();

    // Colour r % 3, key -r: equal colours together, ordered by falling world rank.
    Intracomm bands = world.Split(r % 3, -r);
    int members = 0, above = 0;
    for (int q = 0; q < n; q++) {
      if (q % 3 == r % 3) {
        members++;
        if (q > r) above++;
      }
    }
    Check.eq(members, bands.Size(), "split: size of colour " + (r % 3));
    Check.eq(above, bands.Rank(), "split: rank ordered by key");
    bands.Barrier();
    bands.Free();

    // Colour UNDEFINED gives no communicator; equal keys keep the world order.
    Intracomm most = world.Split(r == 1 ? MPI.UNDEFINED : 5, 0);
    if (r == 1) {
      Check.isTrue(most == null, "split with colour UNDEFINED gives null");
    } else {
      Check.eq(n - 1, most.Size(), "split: the others");
      Check.eq(r == 0 ? 0 : r - 1, most.Rank(), "split: equal keys keep world order");
      most.Free();
    }

    // creat: the even ranks; the odd ones are outside the group.
    int[] evens = new int[(n + 1) / 2];
    for (int i = 0; i < evens.length; i++) evens[i] = 2 * i;
    Group all = world.Group();
    Group even = all.Incl(evens);
    Intracomm evenComm = world.Creat(even);
    if (r % 2 == 1) {
      Check.isTrue(evenComm == null, "creat outside the group gives null");
    } else {
      Check.eq(evens.length, evenComm.Size(), "creat: size of the group");
      Check.eq(r / 2, evenComm.Rank(), "creat: rank in the group");
      evenComm.Free();
    }

    // An intercommunicator between the halves (low: ranks below n/2).
    int half = n / 2;
    boolean low = r < half;
    Intracomm local = world.Split(low ? 0 : 1, r);
    Intercomm inter = local.Intercomm_create(0, local.Rank() == 0 ? world : null, low ? half : 0, 7);
    Check.eq(low ? n - half : half, inter.Remote_size(), "remote size is the other half's");
    Check.eq(low ? half : n - half, inter.Size(), "local size");
    Group remote = inter.Remote_group();
    Check.eq(low ? n - half : half, remote.Size(), "remote group size");
    Check.eq(MPI.UNDEFINED, remote.Rank(), "not a member of the remote group");

    // merge: the side passing false comes first, in either assignment.
    for (boolean lowHigh : new boolean[] {false, true}) {
      Intracomm merged = inter.Merge(low ? lowHigh : !lowHigh);
      boolean first = low != lowHigh;  // this side passed false
      int firstSize = lowHigh ? n - half : half;
      Check.eq(n, merged.Size(), "merged size");
      Check.eq(first ? local.Rank() : firstSize + local.Rank(), merged.Rank(),
               "merge: the false side first (low side high=" + lowHigh + ")");
      merged.Barrier();
      merged.Free();
    }
    inter.Free();
    local.Free();

    Check.done("construction on " + n);
    MPI.Finalize();
  }
}
