package mpi;

/**
 * A group of processes: its MPI_Group lives in handle. Groups made by the
 * natives are freed through the free list; the empty group never is.
 *
 * <p>Groups come from {@link Comm#Group}, {@link Intercomm#Remote_group} and
 * the set operations below; every operation is local (no communication).
 * Ranks are ranks in the group, from 0 to {@link #Size} - 1. A group
 * argument must not be null ({@link NullPointerException}), freed
 * ({@link IllegalStateException}) nor {@link MPI#GROUP_NULL}
 * ({@link IllegalArgumentException}); a call on a freed group or on
 * GROUP_NULL throws IllegalStateException. Ranks that MPI would refuse (out
 * of range, listed twice, a range that runs the wrong way) throw
 * IllegalArgumentException before MPI sees them, under every error handler.
 * An error that MPI itself reports goes to the error handler of
 * {@link MPI#COMM_WORLD}, as MPI does for groups (see {@link Comm}).
 */
public class Group {
  /** The MPI_Group. */
  protected long handle;
  /** Deferred free; null for the empty group and once released. */
  private FreeList.Entry entry;
  /** Set by Free on a group that was freed: its handle is gone. */
  private boolean freed;
  /**
   * Number of processes, asked of MPI on first use (a group never changes);
   * negative until known. Threads may race to fill it, safely at every level:
   * each writes the same value, and an int is written whole.
   */
  private int size = -1;
  /** GROUP_EMPTY's handle, asked on first use: volatile, the same constant whoever asks first. */
  private static volatile long emptyHandle;

  static {
    MPI.loadLibraries();
    init();
  }

  /** Wraps a group handle that a native returned. */
  Group(long handle) {
    this.handle = handle;
    if (handle != emptyHandle()) {
      Group standIn = new Group();
      standIn.handle = handle;
      entry = FreeList.track(this, standIn::free, FreeList.MPI_OBJECT_BYTES);
    }
  }

  /** An untracked group object with no handle yet. */
  private Group() {}

  /** MPI.GROUP_NULL: an untracked group object of the null handle. */
  static Group nullGroup(long handle) {
    Group g = new Group();
    g.handle = handle;
    return g;
  }

  /** Whether this is MPI.GROUP_NULL (a group of the null handle). */
  boolean isNull() {
    return MPI.GROUP_NULL != null && handle == MPI.GROUP_NULL.handle;
  }

  /** The empty group (never freed). */
  static Group empty() {
    Group g = new Group();
    g.GetGroup(0);
    return g;
  }

  /** The handle of GROUP_EMPTY, a constant of the MPI library. */
  private static long emptyHandle() {
    if (emptyHandle == 0) {
      emptyHandle = empty().handle;
    }
    return emptyHandle;
  }

  private static native void init();

  /** Stores GROUP_EMPTY in handle for code 0; other codes change nothing. */
  native void GetGroup(int code);

  /**
   * The number of processes in the group.
   *
   * @return the size of the group
   * @throws IllegalStateException when the group was freed, or is
   *     {@link MPI#GROUP_NULL}
   */
  public native int Size();

  /**
   * The rank of the calling process in the group.
   *
   * @return the rank, or {@link MPI#UNDEFINED} when the process is not in
   *     the group
   * @throws IllegalStateException when the group was freed, or is
   *     {@link MPI#GROUP_NULL}
   */
  public native int Rank();

  /** Frees the group; handle becomes GROUP_NULL. */
  native void free();

  static native int[] Translate_ranks(Group group1, int[] ranks1, Group group2);

  static native int Compare(Group group1, Group group2);

  static native long union(Group group1, Group group2);

  static native long intersection(Group group1, Group group2);

  static native long difference(Group group1, Group group2);

  native long incl(int[] ranks);

  native long excl(int[] ranks);

  native long range_incl(int[][] ranges);

  native long range_excl(int[][] ranges);

  /**
   * The ranks in group2 of the processes with ranks ranks1 in this group.
   *
   * @param ranks1 ranks in this group, or {@link MPI#PROC_NULL}; not null
   * @param group2 the other group
   * @return one rank in group2 per entry of ranks1, {@link MPI#UNDEFINED}
   *     for a process that group2 does not hold ({@link MPI#PROC_NULL}
   *     stays {@link MPI#PROC_NULL})
   * @throws NullPointerException if ranks1 or group2 is null
   * @throws IllegalStateException if this group or group2 was freed
   * @throws IllegalArgumentException when a rank is outside this group (MPI
   *     does not check them)
   */
  public int[] Translate_ranks(int[] ranks1, Group group2) {
    if (ranks1 == null) {
      throw new NullPointerException("ranks1");
    }
    checkUsable("this group");
    live(group2, "group2");
    int n = size();
    if (n >= 0) {  // else MPI could not tell the size: it refuses the group in the call too
      for (int i = 0; i < ranks1.length; i++) {
        int r = ranks1[i];
        if ((r < 0 || r >= n) && r != MPI.PROC_NULL) {
          throw new IllegalArgumentException("ranks1[" + i + "] is " + r + ", not a rank of this group of "
              + CommArgs.counted(n, "process", "processes"));
        }
      }
    }
    return Translate_ranks(this, ranks1, group2);
  }

  /** The number of processes, asked of MPI on first use. */
  private int size() {
    if (size < 0) {
      size = Size();
    }
    return size;
  }

  /**
   * How this group compares with other.
   *
   * @param other the other group
   * @return {@link MPI#IDENT} (the same processes in the same order),
   *     {@link MPI#SIMILAR} (the same processes in another order) or
   *     {@link MPI#UNEQUAL}
   * @throws NullPointerException if other is null
   * @throws IllegalStateException if this group or other was freed
   */
  public int Compare(Group other) {
    checkUsable("this group");
    return Compare(this, live(other, "other"));
  }

  /**
   * The union of two groups.
   *
   * @param group1 the first group
   * @param group2 the second group
   * @return a new group: the processes of group1, then those of group2 not
   *     in group1
   * @throws NullPointerException if a group is null
   * @throws IllegalStateException if a group was freed
   */
  public static Group Union(Group group1, Group group2) {
    return new Group(union(live(group1, "group1"), live(group2, "group2")));
  }

  /**
   * The intersection of two groups.
   *
   * @param group1 the first group
   * @param group2 the second group
   * @return a new group: the processes of group1 that are also in group2,
   *     in their order in group1
   * @throws NullPointerException if a group is null
   * @throws IllegalStateException if a group was freed
   */
  public static Group Intersection(Group group1, Group group2) {
    return new Group(intersection(live(group1, "group1"), live(group2, "group2")));
  }

  /**
   * The difference of two groups.
   *
   * @param group1 the first group
   * @param group2 the second group
   * @return a new group: the processes of group1 that are not in group2,
   *     in their order in group1
   * @throws NullPointerException if a group is null
   * @throws IllegalStateException if a group was freed
   */
  public static Group Difference(Group group1, Group group2) {
    return new Group(difference(live(group1, "group1"), live(group2, "group2")));
  }

  /**
   * A group of some processes of this one.
   *
   * @param ranks ranks in this group, each at most once; not null
   * @return a new group of the processes with these ranks, in this order
   * @throws NullPointerException if ranks is null
   * @throws IllegalStateException if this group was freed
   * @throws IllegalArgumentException if a rank is outside this group or
   *     listed twice
   */
  public Group Incl(int[] ranks) {
    checkUsable("this group");
    distinctRanks(notNull(ranks, "ranks"), "ranks");
    return new Group(incl(ranks));
  }

  /**
   * A group of this one's processes but some.
   *
   * @param ranks ranks in this group to leave out, each at most once; not null
   * @return a new group of the other processes, in their order here
   * @throws NullPointerException if ranks is null
   * @throws IllegalStateException if this group was freed
   * @throws IllegalArgumentException if a rank is outside this group or
   *     listed twice
   */
  public Group Excl(int[] ranks) {
    checkUsable("this group");
    distinctRanks(notNull(ranks, "ranks"), "ranks");
    return new Group(excl(ranks));
  }

  /** Each entry of ranks must be a rank of this group, none twice (MPI refuses both). */
  private void distinctRanks(int[] ranks, String name) {
    int n = size();
    if (n < 0) {
      return;  // MPI could not tell the size: it refuses the group in the call too
    }
    int[] listedAt = new int[n];  // 1 + the entry that listed each rank, 0 for none yet
    for (int i = 0; i < ranks.length; i++) {
      int r = ranks[i];
      if (r < 0 || r >= n) {
        throw new IllegalArgumentException(name + "[" + i + "] is " + r + ", not a rank of this group of " + n
            + " processes");
      }
      if (listedAt[r] != 0) {
        throw new IllegalArgumentException(name + "[" + i + "] is " + r + ", listed already as " + name + "["
            + (listedAt[r] - 1) + "]");
      }
      listedAt[r] = i + 1;
    }
  }

  /**
   * Each triplet (first, last, stride) of ranges must run from a rank of
   * this group to another, with a stride that is not 0 and points from
   * first towards last (MPI refuses a range that runs the other way), and
   * no rank may come up twice over all the ranges.
   */
  private void distinctRanges(int[][] ranges) {
    int n = size();
    if (n < 0) {
      return;  // MPI could not tell the size: it refuses the group in the call too
    }
    boolean[] taken = new boolean[n];
    for (int i = 0; i < ranges.length; i++) {
      int first = ranges[i][0], last = ranges[i][1], stride = ranges[i][2];
      String row = "ranges[" + i + "] (" + first + ", " + last + ", " + stride + ")";
      if (first < 0 || first >= n || last < 0 || last >= n) {
        throw new IllegalArgumentException(row + ": first and last must be ranks of this group of " + n
            + " processes");
      }
      if (stride == 0) {
        throw new IllegalArgumentException(row + ": the stride is 0");
      }
      if ((last - first) * (long) stride < 0) {
        throw new IllegalArgumentException(row + ": the stride runs away from last");
      }
      for (long r = first; stride > 0 ? r <= last : r >= last; r += stride) {
        if (taken[(int) r]) {
          throw new IllegalArgumentException(row + ": rank " + r + " comes up twice in the ranges");
        }
        taken[(int) r] = true;
      }
    }
  }

  /**
   * A group of the processes of ranges of ranks.
   *
   * @param ranges one triplet (first, last, stride) of ranks per row; rows
   *     may be longer, the rest is ignored
   * @return a new group of the processes of the ranges, in their order
   * @throws NullPointerException if ranges or a row is null
   * @throws IllegalArgumentException if a row has fewer than 3 elements, a
   *     first or last is outside this group, a stride is 0 or runs away
   *     from last, or a rank comes up twice
   * @throws IllegalStateException if this group was freed
   */
  public Group Range_incl(int[][] ranges) {
    checkUsable("this group");
    distinctRanges(checkRanges(ranges));
    return new Group(range_incl(ranges));
  }

  /**
   * A group of the processes outside ranges of ranks.
   *
   * @param ranges one triplet (first, last, stride) of ranks per row; rows
   *     may be longer, the rest is ignored
   * @return a new group of the other processes, in their order here
   * @throws NullPointerException if ranges or a row is null
   * @throws IllegalArgumentException if a row has fewer than 3 elements, a
   *     first or last is outside this group, a stride is 0 or runs away
   *     from last, or a rank comes up twice
   * @throws IllegalStateException if this group was freed
   */
  public Group Range_excl(int[][] ranges) {
    checkUsable("this group");
    distinctRanges(checkRanges(ranges));
    return new Group(range_excl(ranges));
  }

  /**
   * Queues the group for freeing at the next call of the binding; it may not
   * be used afterwards (its handle becomes 0, which even the public natives
   * Size and Rank refuse). The empty group is never freed: this does
   * nothing to it.
   */
  public void Free() {
    if (entry != null) {
      freed = true;
      handle = 0;
    }
    FreeList.release(entry);
    entry = null;
  }

  /** Throws IllegalStateException when the group was freed, or is MPI.GROUP_NULL. */
  void checkUsable(String name) {
    if (freed) {
      throw new IllegalStateException(name + " was freed");
    }
    if (isNull()) {
      throw new IllegalStateException(name + " is MPI.GROUP_NULL");
    }
  }

  /** group, which must be there, not freed and not MPI.GROUP_NULL (IllegalArgumentException). */
  static Group live(Group group, String name) {
    if (notNull(group, name).isNull()) {
      throw new IllegalArgumentException(name + " is MPI.GROUP_NULL, not a group");
    }
    group.checkUsable(name);
    return group;
  }

  /** Every row must be present and hold a triplet; further elements are ignored. */
  static int[][] checkRanges(int[][] ranges) {
    notNull(ranges, "ranges");
    for (int i = 0; i < ranges.length; i++) {
      if (ranges[i] == null) {
        throw new NullPointerException("ranges[" + i + "]");
      }
      if (ranges[i].length < 3) {
        throw new IllegalArgumentException("ranges[" + i + "] has "
            + CommArgs.counted(ranges[i].length, "element", "elements") + ", a triplet needs 3");
      }
    }
    return ranges;
  }

  private static <T> T notNull(T o, String name) {
    if (o == null) {
      throw new NullPointerException(name);
    }
    return o;
  }
}
