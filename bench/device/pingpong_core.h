/* A plain MPI ping-pong shaped like the device's messages: one message of a
 * whole frame, or a frame header followed by the dynamic bytes as a second
 * message; blocking (MPI_Send/MPI_Recv) or non-blocking (MPI_Isend/MPI_Irecv
 * and MPI_Wait, with the second message received by MPI_Recv, in the order in
 * which the device completes a two-message receive). Used by the JNI helper
 * of the Java benchmark and by the stand-alone C program. */
#ifndef DEVBENCH_PINGPONG_CORE_H
#define DEVBENCH_PINGPONG_CORE_H

#include <mpi.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Messages of one direction of the ping-pong. */
typedef struct {
  int first;       /* bytes of message 1 (a whole frame in the one-message form) */
  int second;      /* bytes of message 2; 0 in the one-message form */
  int firstRoom;   /* room the receiver gives message 1 (its capacity + 16) */
  int nonblocking; /* 1: MPI_Isend/MPI_Irecv + MPI_Wait, 0: MPI_Send/MPI_Recv */
} pp_shape;

/* Send and receive areas, grown on demand and kept between rounds. */
typedef struct {
  char *first_out, *second_out, *first_in, *second_in;
  size_t first_cap, second_cap;
} pp_areas;

/* Replaces *p by an area of need bytes, touched so that no page fault falls
 * into a timed loop. */
static inline void pp_grow(char **p, size_t need) {
  free(*p);
  *p = (char *)malloc(need ? need : 1);
  if (*p) memset(*p, 0x5a, need);
}

/* Makes the areas large enough for the shape; returns 0 when memory ran out. */
static inline int pp_prepare(pp_areas *a, const pp_shape *s) {
  size_t need1 = (size_t)(s->firstRoom > s->first ? s->firstRoom : s->first);
  if (a->first_cap < need1) {
    pp_grow(&a->first_out, need1);
    pp_grow(&a->first_in, need1);
    a->first_cap = need1;
  }
  size_t need2 = (size_t)s->second;
  if (a->second_cap < need2) {
    pp_grow(&a->second_out, need2);
    pp_grow(&a->second_in, need2);
    a->second_cap = need2;
  }
  if (!a->first_out || !a->first_in || (need2 > 0 && (!a->second_out || !a->second_in))) {
    a->first_cap = a->second_cap = 0; /* grow again next time */
    return 0;
  }
  return 1;
}

static inline long long pp_now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static inline void pp_send(const pp_areas *a, const pp_shape *s, int peer, int tag, MPI_Comm comm) {
  if (s->nonblocking) {
    MPI_Request r1, r2;
    MPI_Isend(a->first_out, s->first, MPI_BYTE, peer, tag, comm, &r1);
    if (s->second > 0) {
      MPI_Isend(a->second_out, s->second, MPI_BYTE, peer, tag, comm, &r2);
      MPI_Wait(&r2, MPI_STATUS_IGNORE);
    }
    MPI_Wait(&r1, MPI_STATUS_IGNORE);
  } else {
    MPI_Send(a->first_out, s->first, MPI_BYTE, peer, tag, comm);
    if (s->second > 0) MPI_Send(a->second_out, s->second, MPI_BYTE, peer, tag, comm);
  }
}

/* Receives one direction; in the non-blocking form the first receive may have
 * been posted already (*posted), as the initiator does before it sends. */
static inline void pp_finish_recv(const pp_areas *a, const pp_shape *s, int peer, int tag, MPI_Comm comm,
                                  MPI_Request *posted) {
  MPI_Status st;
  if (s->nonblocking) {
    MPI_Wait(posted, &st);
  } else {
    MPI_Recv(a->first_in, s->firstRoom, MPI_BYTE, peer, tag, comm, &st);
  }
  if (s->second > 0) MPI_Recv(a->second_in, s->second, MPI_BYTE, st.MPI_SOURCE, st.MPI_TAG, comm, MPI_STATUS_IGNORE);
}

/* Runs iters round trips with the peer; the initiator sends first. Returns
 * the nanoseconds the loop took on this process. */
static inline long long pp_round(const pp_areas *a, const pp_shape *s, MPI_Comm comm, int peer, int initiator,
                                 int tag, int iters) {
  long long t0 = pp_now_ns();
  for (int i = 0; i < iters; i++) {
    MPI_Request r = MPI_REQUEST_NULL;
    if (initiator) {
      if (s->nonblocking) MPI_Irecv(a->first_in, s->firstRoom, MPI_BYTE, peer, tag, comm, &r);
      pp_send(a, s, peer, tag, comm);
      pp_finish_recv(a, s, peer, tag, comm, &r);
    } else {
      if (s->nonblocking) MPI_Irecv(a->first_in, s->firstRoom, MPI_BYTE, peer, tag, comm, &r);
      pp_finish_recv(a, s, peer, tag, comm, &r);
      pp_send(a, s, peer, tag, comm);
    }
  }
  return pp_now_ns() - t0;
}

#endif
