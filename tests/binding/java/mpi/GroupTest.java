package mpi;

import testkit.Check;

/**
 * Groups of a world of four: size, rank, translation, comparison, the set
 * operations, inclusion and exclusion by ranks and by rank triplets, the
 * empty group, free, and the front's argument checks.
 */
public class GroupTest {
  static final int U = -32766;
  static Group world;

  public static void main(String[] args) {
    TestLib.allCalls();
    MPI.Init(args);
    int rank = MPI.COMM_WORLD.Rank();
    Check.rank(rank);
    Check.eq(4, MPI.COMM_WORLD.Size(), "a world of four");
    world = MPI.COMM_WORLD.Group();
    Check.eq(4, world.Size(), "world group size");
    Check.eq(rank, world.Rank(), "world group rank");

    predefined();
    translation();
    translationOutside();
    comparison();
    subgroups(rank);
    badArguments();
    freedGroup();

    MPI.Finalize();
    Check.done("GroupTest");
  }

  /** The ranks in the world of the members of g, in g's order. */
  static int[] members(Group g) {
    int[] ranks = new int[g.Size()];
    for (int i = 0; i < ranks.length; i++) {
      ranks[i] = i;
    }
    return g.Translate_ranks(ranks, world);
  }

  static void predefined() {
    Check.eq(TestLib.predefined("MPI_GROUP_EMPTY"), MPI.GROUP_EMPTY.handle, "GROUP_EMPTY");
    Check.eq(0, MPI.GROUP_EMPTY.Size(), "empty group size");
    Check.eq(U, MPI.GROUP_EMPTY.Rank(), "rank in the empty group");
    Group g = Group.empty();
    for (int code : new int[] {1, 2, -1, 1000}) {
      g.handle = 4242;
      g.GetGroup(code);
      Check.eq(4242, g.handle, "GetGroup(" + code + ") leaves handle");
    }
    g.GetGroup(0);
    Check.eq(TestLib.predefined("MPI_GROUP_EMPTY"), g.handle, "GetGroup(0)");

    // free on a group the free list does not track: handle becomes GROUP_NULL.
    Group raw = Group.empty();
    raw.handle = MPI.COMM_WORLD.group();
    long frees = TestLib.calls("MPI_Group_free");
    raw.free();
    Check.eq(frees + 1, TestLib.calls("MPI_Group_free"), "free calls MPI_Group_free");
    Check.eq(TestLib.predefined("MPI_GROUP_NULL"), raw.handle, "handle after free");
  }

  static void translation() {
    Group sub = world.Incl(new int[] {3, 1});
    Check.eq(new int[] {3, 1}, sub.Translate_ranks(new int[] {0, 1}, world), "sub into world");
    Check.eq(new int[] {U, 1, U, 0}, world.Translate_ranks(new int[] {0, 1, 2, 3}, sub), "world into sub");
    Check.eq(new int[] {1, 1, 0}, world.Translate_ranks(new int[] {1, 1, 3}, sub), "repeated ranks");
    Check.eq(new int[0], world.Translate_ranks(new int[0], sub), "no ranks");
    Check.eq(new int[] {U}, world.Translate_ranks(new int[] {2}, MPI.GROUP_EMPTY), "into the empty group");
  }

  /**
   * MPI does not check the ranks to translate: one outside the group makes it
   * read outside the group's table (a crash, or a wrong answer). The front
   * refuses them; MPI.PROC_NULL is a rank MPI translates (to itself).
   */
  static void translationOutside() {
    Group sub = world.Incl(new int[] {3, 1});
    // {group, ranks1, the message}
    Object[][] rows = {
      {world, new int[] {0, 4}, "ranks1[1] is 4, not a rank of this group of 4 processes"},
      {world, new int[] {-1}, "ranks1[0] is -1, not a rank of this group of 4 processes"},
      {world, new int[] {1000, 0}, "ranks1[0] is 1000, not a rank of this group of 4 processes"},
      {world, new int[] {Integer.MIN_VALUE}, "ranks1[0] is " + Integer.MIN_VALUE + ", not a rank of this group of 4 processes"},
      {sub, new int[] {1, 2}, "ranks1[1] is 2, not a rank of this group of 2 processes"},
      {MPI.GROUP_EMPTY, new int[] {0}, "ranks1[0] is 0, not a rank of this group of 0 processes"},
    };
    for (int i = 0; i < rows.length; i++) {
      Group g = (Group) rows[i][0];
      int[] ranks = (int[]) rows[i][1];
      long calls = TestLib.calls("MPI_Group_translate_ranks");
      Check.throwsExactly(IllegalArgumentException.class, (String) rows[i][2],
          () -> g.Translate_ranks(ranks, world), "rank outside, row " + i);
      Check.eq(calls, TestLib.calls("MPI_Group_translate_ranks"), "no translation, row " + i);
    }
    Check.eq(new int[] {MPI.PROC_NULL, 1, MPI.PROC_NULL}, world.Translate_ranks(new int[] {MPI.PROC_NULL, 1, MPI.PROC_NULL}, sub),
        "PROC_NULL translates to itself");
    Check.eq(1, MPI.GROUP_EMPTY.Translate_ranks(new int[] {MPI.PROC_NULL}, world).length,
        "PROC_NULL is taken from the empty group too");
  }

  static void comparison() {
    // {group, comparison with the world}
    Object[][] rows = {
      {world, MPI.IDENT},
      {MPI.COMM_WORLD.Group(), MPI.IDENT},
      {world.Incl(new int[] {1, 0, 2, 3}), MPI.SIMILAR},
      {world.Incl(new int[] {0, 1}), MPI.UNEQUAL},
      {MPI.GROUP_EMPTY, MPI.UNEQUAL},
    };
    for (int i = 0; i < rows.length; i++) {
      Check.eq((long) (Integer) rows[i][1], world.Compare((Group) rows[i][0]), "comparison row " + i);
      Check.eq((long) (Integer) rows[i][1], Group.Compare((Group) rows[i][0], world), "comparison row " + i + " swapped");
    }
  }

  static void subgroups(int rank) {
    Group a = world.Incl(new int[] {0, 1});
    Group b = world.Incl(new int[] {2, 1});
    // {group, members in world order of the group}
    Object[][] rows = {
      {Group.Union(a, b), new int[] {0, 1, 2}},
      {Group.Union(b, a), new int[] {2, 1, 0}},
      {Group.Intersection(a, b), new int[] {1}},
      {Group.Intersection(b, a), new int[] {1}},
      {Group.Difference(a, b), new int[] {0}},
      {Group.Difference(b, a), new int[] {2}},
      {world.Incl(new int[] {2, 0, 3}), new int[] {2, 0, 3}},
      {world.Incl(new int[0]), new int[0]},
      {world.Excl(new int[] {0, 2}), new int[] {1, 3}},
      {world.Excl(new int[0]), new int[] {0, 1, 2, 3}},
      // Triplets (first, last, stride) in row order, strides up and down, none overlapping.
      {world.Range_incl(new int[][] {{0, 2, 2}, {3, 1, -2}}), new int[] {0, 2, 3, 1}},
      {world.Range_incl(new int[][] {{3, 1, -2}, {0, 2, 2}}), new int[] {3, 1, 0, 2}},
      // A fourth element of a row is ignored.
      {world.Range_incl(new int[][] {{0, 2, 2, 9}, {3, 1, -2, -7, 5}}), new int[] {0, 2, 3, 1}},
      {world.Range_incl(new int[][] {{3, 0, -1}}), new int[] {3, 2, 1, 0}},
      {world.Range_incl(new int[][] {{1, 1, 1}}), new int[] {1}},
      {world.Range_incl(new int[0][]), new int[0]},
      {world.Range_excl(new int[][] {{1, 3, 2}}), new int[] {0, 2}},
      {world.Range_excl(new int[][] {{0, 0, 1}, {3, 2, -1, 8}}), new int[] {1}},
      {world.Range_excl(new int[0][]), new int[] {0, 1, 2, 3}},
    };
    for (int i = 0; i < rows.length; i++) {
      Group g = (Group) rows[i][0];
      Check.eq(rows[i][1], members(g), "members of subgroup row " + i);
      int[] m = (int[]) rows[i][1];
      int expected = U;
      for (int j = 0; j < m.length; j++) {
        if (m[j] == rank) {
          expected = j;
        }
      }
      Check.eq(expected, g.Rank(), "my rank in subgroup row " + i);
    }
  }

  /**
   * Size and Rank are public natives: on a freed group they raise
   * IllegalStateException themselves, with no MPI call, whether or not the
   * free list has freed the group yet; the group itself is freed once.
   */
  static void freedGroup() {
    // {MPI function the native would call, call of a freed group}
    Object[][] rows = {
      {"MPI_Group_size", (java.util.function.Consumer<Group>) Group::Size},
      {"MPI_Group_rank", (java.util.function.Consumer<Group>) Group::Rank},
    };
    for (Object[] row : rows) {
      @SuppressWarnings("unchecked")
      java.util.function.Consumer<Group> call = (java.util.function.Consumer<Group>) row[1];
      String fn = (String) row[0];
      Group g = world.Incl(new int[] {2, 0});
      long frees = TestLib.calls("MPI_Group_free");
      long calls = TestLib.calls(fn);
      g.Free();
      Check.throwsExactly(IllegalStateException.class, "the group was freed", () -> call.accept(g),
          fn + " of a group just freed");
      Check.eq(frees + 1, TestLib.calls("MPI_Group_free"), "its free list freed the group, " + fn);
      Check.throwsExactly(IllegalStateException.class, "the group was freed", () -> call.accept(g),
          fn + " of a group freed before");
      Check.eq(calls, TestLib.calls(fn), fn + " not called on a freed group");
      Check.eq(frees + 1, TestLib.calls("MPI_Group_free"), "the group is freed once, " + fn);
    }
    // The empty group is never freed: it keeps answering.
    MPI.GROUP_EMPTY.Free();
    Check.eq(0, MPI.GROUP_EMPTY.Size(), "the empty group after Free");
  }

  /** Bad arguments stop in the front: the native, and MPI, never run. */
  static void badArguments() {
    Group freed = world.Incl(new int[] {0});
    freed.Free();
    Object[][] rows = {
      {IllegalStateException.class, (Runnable) () -> freed.Incl(new int[] {0})},
      {IllegalStateException.class, (Runnable) () -> freed.Range_excl(new int[][] {{0, 0, 1}})},
      {IllegalStateException.class, (Runnable) () -> world.Compare(freed)},
      {IllegalStateException.class, (Runnable) () -> Group.Union(world, freed)},
      {IllegalStateException.class, (Runnable) () -> world.Translate_ranks(new int[] {0}, freed)},
      {NullPointerException.class, (Runnable) () -> world.Range_incl(null)},
      {NullPointerException.class, (Runnable) () -> world.Range_excl(null)},
      {NullPointerException.class, (Runnable) () -> world.Range_incl(new int[][] {{0, 1, 1}, null})},
      {IllegalArgumentException.class, (Runnable) () -> world.Range_incl(new int[][] {{0, 1, 1}, {0, 1}})},
      {IllegalArgumentException.class, (Runnable) () -> world.Range_excl(new int[][] {{}})},
      {NullPointerException.class, (Runnable) () -> world.Incl(null)},
      {NullPointerException.class, (Runnable) () -> world.Excl(null)},
      {NullPointerException.class, (Runnable) () -> world.Translate_ranks(null, world)},
      {NullPointerException.class, (Runnable) () -> world.Translate_ranks(new int[] {0}, null)},
      {NullPointerException.class, (Runnable) () -> world.Compare(null)},
      {NullPointerException.class, (Runnable) () -> Group.Union(world, null)},
      {NullPointerException.class, (Runnable) () -> Group.Intersection(null, world)},
      {NullPointerException.class, (Runnable) () -> Group.Difference(null, null)},
    };
    for (int i = 0; i < rows.length; i++) {
      @SuppressWarnings("unchecked")
      Class<? extends Throwable> cls = (Class<? extends Throwable>) rows[i][0];
      TestLib.probe(false);
      long calls = TestLib.allCalls();
      Check.throwsExactly(cls, null, (Runnable) rows[i][1], "bad argument row " + i);
      Check.eq(0, TestLib.freeListCalls, "no native ran, row " + i);
      Check.eq(calls, TestLib.allCalls(), "no MPI call, row " + i);
      TestLib.unprobe();
    }
  }
}
