package mpi;

import testkit.Check;

/**
 * Cartesian and graph topologies on 8 ranks: a 2 x 3 grid (periodic in
 * dimension 0) with its parameters, shifts (MPI.PROC_NULL beyond the
 * non-periodic edge), coordinates and ranks, maps, sub-grids down to none,
 * Dims_create; a graph of index {2, 3, 4} and edges {1, 2, 0, 0}, a graph with
 * a node without neighbours and one without edges, with their maps.
 */
public class TopologyTest {
  static int r, n;

  static void cartesian() {
    int[] dims = {2, 3};
    boolean[] periods = {true, false};
    Cartcomm grid = MPI.COMM_WORLD.Create_cart(dims, periods, false);
    Check.eq(new int[] {2, 3}, dims, "Create_cart leaves dims");
    Check.eq(new boolean[] {true, false}, periods, "Create_cart leaves periods");
    if (r >= 6) {
      Check.isTrue(grid == null, "ranks beyond the 2 x 3 grid get null");
      return;
    }
    Check.eq(6, grid.Size(), "grid size");
    int row = r / 3, col = r % 3;
    CartParms p = grid.Get();
    Check.eq(new int[] {2, 3}, p.dims, "Get dims");
    Check.eq(new boolean[] {true, false}, p.periods, "Get periods");
    Check.eq(new int[] {row, col}, p.coords, "Get coords");

    ShiftParms along = grid.Shift(1, 1);  // non-periodic
    Check.eq(col == 0 ? MPI.PROC_NULL : r - 1, along.rank_source, "shift dim 1 source");
    Check.eq(col == 2 ? MPI.PROC_NULL : r + 1, along.rank_dest, "shift dim 1 dest");
    ShiftParms round = grid.Shift(0, 1);  // periodic: wraps
    Check.eq((r + 3) % 6, round.rank_source, "shift dim 0 source wraps");
    Check.eq((r + 3) % 6, round.rank_dest, "shift dim 0 dest wraps");
    ShiftParms back = grid.Shift(1, -2);
    Check.eq(col == 0 ? r + 2 : MPI.PROC_NULL, back.rank_source, "shift by -2 source");
    Check.eq(col == 2 ? r - 2 : MPI.PROC_NULL, back.rank_dest, "shift by -2 dest");

    for (int q = 0; q < 6; q++) {
      int[] c = grid.Coords(q);
      Check.eq(new int[] {q / 3, q % 3}, c, "Coords of " + q);
      Check.eq(q, grid.Cart_rank(c), "Cart_rank of the coords of " + q);
      Check.eq(new int[] {q / 3, q % 3}, c, "Cart_rank leaves coords");
    }
    Check.eq(((row + 1) % 2) * 3 + col, grid.Cart_rank(new int[] {row + 1, col}), "Cart_rank wraps a periodic dim");
    outsideTheGrid(grid);

    // Map on the grid: a place for every rank of a 2 x 3 map, none beyond 2 x 2.
    int[] mdims = {2, 2};
    boolean[] mper = {false, true};
    Check.eq(r < 4 ? r : MPI.UNDEFINED, grid.Cart_map(mdims, mper), "Cart_map 2 x 2 on the grid");
    Check.eq(new int[] {2, 2}, mdims, "Cart_map leaves dims");
    Check.eq(new boolean[] {false, true}, mper, "Cart_map leaves periods");
    Check.eq(r, grid.Cart_map(new int[] {2, 3}, new boolean[] {true, true}), "Cart_map 2 x 3 on the grid");

    // sub: keep dimension 1 (rows of 3), keep dimension 0 (columns of 2), keep none.
    boolean[] keepCols = {false, true};
    Cartcomm rowComm = grid.Sub(keepCols);
    Check.eq(new boolean[] {false, true}, keepCols, "Sub leaves its flags");
    Check.eq(3, rowComm.Size(), "sub row size");
    Check.eq(col, rowComm.Rank(), "sub row rank");
    CartParms rp = rowComm.Get();
    Check.eq(new int[] {3}, rp.dims, "sub row dims");
    Check.eq(new boolean[] {false}, rp.periods, "sub row periods");
    Check.eq(new int[] {col}, rp.coords, "sub row coords");
    Check.eq(MPI.PROC_NULL, rowComm.Shift(0, 5).rank_dest, "sub row shift off the edge");
    Cartcomm colComm = grid.Sub(new boolean[] {true, false});
    Check.eq(2, colComm.Size(), "sub column size");
    CartParms cp = colComm.Get();
    Check.eq(new boolean[] {true}, cp.periods, "sub column keeps the periodic flag");
    Cartcomm point = grid.Sub(new boolean[] {false, false});
    Check.eq(1, point.Size(), "sub of no dimension: one process");
    CartParms none = point.Get();
    Check.eq(new int[0], none.dims, "zero dimensions: empty dims");
    Check.eq(new boolean[0], none.periods, "zero dimensions: empty periods");
    Check.eq(new int[0], none.coords, "zero dimensions: empty coords");
    Check.eq(new int[0], point.Coords(0), "zero dimensions: empty Coords");
    point.Free();
    colComm.Free();
    rowComm.Free();
    grid.Free();
  }

  /**
   * A rank outside the grid, or a direction outside its dimensions, is
   * refused: MPI gives coordinates for rank 6 of a grid of 6 and a shift
   * along another dimension for direction 2 of 2, and aborts on others.
   */
  static void outsideTheGrid(Cartcomm grid) {
    Cartcomm row = grid.Sub(new boolean[] {false, true});
    Cartcomm point = grid.Sub(new boolean[] {false, false});
    // {call, the message}
    Object[][] rows = {
      {(Runnable) () -> grid.Coords(6), "rank 6 is outside the grid of 6 processes"},
      {(Runnable) () -> grid.Shift(2, 1), "direction 2 is outside the grid's 2 dimensions"},
      {(Runnable) () -> grid.Shift(7, 0), "direction 7 is outside the grid's 2 dimensions"},
      {(Runnable) () -> grid.Coords(7), "rank 7 is outside the grid of 6 processes"},
      {(Runnable) () -> grid.Coords(-1), "rank -1 is outside the grid of 6 processes"},
      {(Runnable) () -> grid.Coords(MPI.PROC_NULL), "rank -2 is outside the grid of 6 processes"},
      {(Runnable) () -> grid.Coords(Integer.MAX_VALUE), "rank 2147483647 is outside the grid of 6 processes"},
      {(Runnable) () -> grid.Shift(-1, 1), "direction -1 is outside the grid's 2 dimensions"},
      {(Runnable) () -> row.Shift(1, 1), "direction 1 is outside the grid's 1 dimension"},
      {(Runnable) () -> row.Coords(3), "rank 3 is outside the grid of 3 processes"},
      {(Runnable) () -> point.Shift(0, 1), "direction 0 is outside the grid's 0 dimensions"},
      {(Runnable) () -> point.Coords(1), "rank 1 is outside the grid of 1 process"},
      // Arrays shorter than the grid has dimensions.
      {(Runnable) () -> grid.Cart_rank(new int[1]), "coords has 1 entry, the grid has 2 dimensions"},
      {(Runnable) () -> row.Cart_rank(new int[0]), "coords has 0 entries, the grid has 1 dimension"},
      {(Runnable) () -> row.Sub(new boolean[0]), "remain has 0 entries, the grid has 1 dimension"},
    };
    for (int i = 0; i < rows.length; i++) {
      Check.throwsExactly(IllegalArgumentException.class, (String) rows[i][1], (Runnable) rows[i][0],
          "outside the grid, row " + i);
    }
    Check.eq(new int[] {1, 2}, grid.Coords(5), "the last rank of the grid");
    Check.eq(new int[] {2}, row.Coords(2), "the last rank of a row");
    row.Free();
    point.Free();
  }

  static void dims() {
    int[] d = {0, 0};
    Cartcomm.Create_dims(6, d);
    Check.eq(new int[] {3, 2}, d, "Dims_create 6 over 2");
    int[] c = {0, 3, 0};
    Cartcomm.Create_dims(12, c);
    Check.eq(new int[] {2, 3, 2}, c, "Dims_create 12 with dimension 1 fixed at 3");
    int[] one = {0};
    Cartcomm.Create_dims(7, one);
    Check.eq(new int[] {7}, one, "Dims_create 7 over 1");
    int[] fixed = {2, 4};
    Cartcomm.Create_dims(8, fixed);
    Check.eq(new int[] {2, 4}, fixed, "Dims_create keeps non-zero entries");
  }

  /** A map on a communicator without a topology: this MPI gives the caller's rank. */
  static void mapsWithoutTopology() {
    Cartcomm flat = new Cartcomm(MPI.COMM_WORLD.handle, 0);
    Check.eq(r, flat.Cart_map(new int[] {2, 2}, new boolean[] {false, false}),
             "Cart_map without a topology gives the caller's rank, even outside the grid");
    Graphcomm plain = new Graphcomm(MPI.COMM_WORLD.handle);
    Check.eq(r, plain.Graph_map(new int[] {1, 2}, new int[] {1, 0}),
             "Graph_map without a topology gives the caller's rank, even outside the graph");
  }

  static void graphs() {
    int[] index = {2, 3, 4}, edges = {1, 2, 0, 0};
    Graphcomm g = MPI.COMM_WORLD.Create_graph(index, edges, false);
    Check.eq(new int[] {2, 3, 4}, index, "Create_graph leaves index");
    Check.eq(new int[] {1, 2, 0, 0}, edges, "Create_graph leaves edges");
    if (r >= 3) {
      Check.isTrue(g == null, "ranks beyond the 3 nodes get null");
    } else {
      Check.eq(3, g.Size(), "graph of 3 nodes");
      GraphParms p = g.Get();
      Check.eq(new int[] {2, 3, 4}, p.index, "Get index");
      Check.eq(new int[] {1, 2, 0, 0}, p.edges, "Get edges");
      Check.eq(new int[] {1, 2}, g.Neighbours(0), "neighbours of 0");
      Check.eq(new int[] {0}, g.Neighbours(1), "neighbours of 1");
      Check.eq(new int[] {0}, g.Neighbours(2), "neighbours of 2");
      int[] mi = {1, 2}, me = {1, 0};
      Check.eq(r < 2 ? r : MPI.UNDEFINED, g.Graph_map(mi, me), "Graph_map of 2 nodes on the graph");
      Check.eq(new int[] {1, 2}, mi, "Graph_map leaves index");
      Check.eq(new int[] {1, 0}, me, "Graph_map leaves edges");
      g.Free();
    }

    // Node 1 has no neighbours.
    Graphcomm lone = MPI.COMM_WORLD.Create_graph(new int[] {1, 1, 2}, new int[] {2, 0}, false);
    if (lone != null) {
      Check.eq(new int[0], lone.Neighbours(1), "a node without neighbours");
      Check.eq(new int[] {2}, lone.Neighbours(0), "neighbours of 0 in the lone graph");
      lone.Free();
    }

    // No edges at all.
    Graphcomm bare = MPI.COMM_WORLD.Create_graph(new int[] {0, 0, 0, 0}, new int[0], false);
    if (bare != null) {
      GraphParms p = bare.Get();
      Check.eq(new int[] {0, 0, 0, 0}, p.index, "no edges: index of zeros");
      Check.eq(new int[0], p.edges, "no edges: empty edges");
      Check.eq(new int[0], bare.Neighbours(r), "no edges: no neighbours");
      bare.Free();
    } else {
      Check.isTrue(r >= 4, "only ranks beyond the 4 nodes get null");
    }
  }

  public static void main(String[] args) {
    CommTestHelp.start(args);
    r = MPI.COMM_WORLD.Rank();
    n = MPI.COMM_WORLD.Size();
    Check.eq(8, n, "a world of 8");
    cartesian();
    dims();
    mapsWithoutTopology();
    graphs();
    MPI.COMM_WORLD.Barrier();
    Check.done("topologies");
    MPI.Finalize();
  }
}
