/* The plain MPI ping-pong of the device benchmark as a program of its own,
 * with no JVM in the processes: the same messages as the device's frames
 * (S = 8 bytes of static section, 16 header bytes, dynamic sections of 0 B,
 * 1 KiB, 64 KiB and 1 MiB, in one or two messages), blocking and
 * non-blocking. Prints the median one-way latency over the repetitions.
 *
 *   mpirun -np 2 c_pingpong [repetitions]
 */
#include <stdio.h>
#include <stdlib.h>

#include "pingpong_core.h"

enum { S = 8, FRAME_HEADERS = 16, TAG = 13 };

static int cmp_double(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

static int iters_for(int size) {
  if (size <= 1024) return 20000;
  if (size <= 64 * 1024) return 2000;
  return 200;
}

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  int rank, size;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  if (size != 2) {
    if (rank == 0) fprintf(stderr, "c_pingpong needs exactly 2 ranks, got %d\n", size);
    MPI_Finalize();
    return 2;
  }
  int reps = argc > 1 ? atoi(argv[1]) : 11;
  if (reps < 1) reps = 1;
  if (reps > 1000) reps = 1000;
  static const int sizes[] = {0, 1024, 64 * 1024, 1024 * 1024};
  double *lat = (double *)malloc(sizeof(double) * (size_t)reps);
  pp_areas areas = {0};
  int peer = 1 - rank;

  if (rank == 0) printf("Plain C MPI ping-pong, no JVM; median one-way latency in microseconds over %d repetitions\n", reps);
  for (int nb = 0; nb <= 1; nb++) {
    for (int two = 0; two <= 1; two++) {
      for (int k = 0; k < 4; k++) {
        int dyn = sizes[k];
        int capacity = two ? S : S + dyn + 64;
        pp_shape shape = {two ? S + FRAME_HEADERS : S + FRAME_HEADERS + dyn, two ? dyn : 0,
                          capacity + FRAME_HEADERS, nb};
        if (!pp_prepare(&areas, &shape)) MPI_Abort(MPI_COMM_WORLD, 1);
        int iters = iters_for(dyn);
        pp_round(&areas, &shape, MPI_COMM_WORLD, peer, rank == 0, TAG, iters / 4 + 1);
        for (int r = 0; r < reps; r++) {
          MPI_Barrier(MPI_COMM_WORLD);
          long long ns = pp_round(&areas, &shape, MPI_COMM_WORLD, peer, rank == 0, TAG, iters);
          lat[r] = (double)ns / iters / 2 / 1000.0;
        }
        qsort(lat, (size_t)reps, sizeof(double), cmp_double);
        if (rank == 0) {
          char label[64];
          snprintf(label, sizeof label, "%s  %s  %d B", nb ? "isend/irecv+wait" : "send/recv",
                   two ? "two-msg" : "one-msg", dyn);
          printf("%-36s %10.2f   (range %.2f-%.2f)\n", label, lat[reps / 2], lat[0], lat[reps - 1]);
        }
      }
    }
  }
  free(lat);
  free(areas.first_out);
  free(areas.first_in);
  free(areas.second_out);
  free(areas.second_in);
  MPI_Finalize();
  return 0;
}
