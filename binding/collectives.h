// The bodies that the collective natives of mpi.Intracomm, mpi.Intercomm and
// mpi.Topocomm share: one function for each shape of MPI call, which the
// natives call with the MPI function itself, its name and the Java method's
// name (for MPIException). Each JNIEXPORT native stays in the module of its
// class, as a short entry that names its MPI call.
//
// Blocking (the front's natives, called after MPI.enter): each opens with
// notRunning, reads the communicator, lends through a CallLoans the sides
// this process uses (the receive side first, after the count and
// displacement arrays; arrays held in place where the front planned them,
// unless a user operation's Java function may run inside MPI), holds them,
// makes its MPI call, ends every loan and reports MPI's result.
//
// Non-blocking: each opens with notRunning, makes a record (p2p.h), copies
// the count and displacement arrays into it, lends it the receive side and
// then the send side, and posts; a post that fails frees its record and
// returns 0 with the exception pending.
#ifndef MPIBIND_COLLECTIVES_H
#define MPIBIND_COLLECTIVES_H

#include <jni.h>
#include <mpi.h>

#include "mpibind.h"

inline MPI_Datatype typeOf(jlong handle) {
  return longToHandle<MPI_Datatype>(handle);
}

inline MPI_Op opOf(jlong handle) {
  return longToHandle<MPI_Op>(handle);
}

// How a blocking native's count and displacement arrays reach MPI: kPinned
// pins each whole array (the natives that are not told the communicator's
// size); a size n >= 0 copies the first n entries, which the front has
// checked are there (CallLoans::copyInts).
constexpr int kPinned = -1;

// ---- Blocking ----

// MPI_Allgather, MPI_Alltoall and their neighbourhood forms: count items of
// the send datatype, count items of the receive datatype from each rank.
using ExchangeCall = int (*)(const void *, int, MPI_Datatype, void *, int, MPI_Datatype, MPI_Comm);

// MPI_Allgatherv and MPI_Neighbor_allgatherv.
using ExchangeVCall = int (*)(const void *, int, MPI_Datatype, void *, const int *, const int *, MPI_Datatype,
                              MPI_Comm);

// MPI_Alltoallv and MPI_Neighbor_alltoallv.
using ExchangeVVCall = int (*)(const void *, const int *, const int *, MPI_Datatype, void *, const int *,
                               const int *, MPI_Datatype, MPI_Comm);

// MPI_Gather and MPI_Scatter.
using RootedCall = int (*)(const void *, int, MPI_Datatype, void *, int, MPI_Datatype, int, MPI_Comm);

// MPI_Allreduce, MPI_Scan, MPI_Exscan and MPI_Reduce_scatter_block: one
// datatype and one operation for both sides.
using ReductionCall = int (*)(const void *, void *, int, MPI_Datatype, MPI_Op, MPI_Comm);

// Every rank lends both sides (a null sendbuf is MPI_IN_PLACE).
void exchangePlanned(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset, jint sendcount, jlong sendtype,
                     jint sendcode, jobject recvbuf, jint recvoffset, jint recvcount, jlong recvtype, jint recvcode,
                     ExchangeCall call, const char *name, const char *javaCall);

// As exchangePlanned, with the receive side's counts and displacements
// (n entries each, or kPinned).
void exchangeVPlanned(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset, jint sendcount, jlong sendtype,
                      jint sendcode, jobject recvbuf, jint recvoffset, jintArray recvcounts, jintArray displs,
                      jlong recvtype, jint recvcode, int n, ExchangeVCall call, const char *name,
                      const char *javaCall);

// As exchangeVPlanned, with the send side's counts and displacements too,
// lent first, and only when the send side is not MPI_IN_PLACE.
void exchangeVVPlanned(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset, jintArray sendcounts,
                       jintArray sdispls, jlong sendtype, jint sendcode, jobject recvbuf, jint recvoffset,
                       jintArray recvcounts, jintArray rdispls, jlong recvtype, jint recvcode, int n,
                       ExchangeVVCall call, const char *name, const char *javaCall);

// A rooted call of one receive side and one send side, each lent only where
// this process uses it (receiveHere, sendHere: the root's side, the other
// processes' side).
void rootedPlanned(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset, jint sendcount, jlong sendtype,
                   jint sendcode, jobject recvbuf, jint recvoffset, jint recvcount, jlong recvtype, jint recvcode,
                   jint root, bool receiveHere, bool sendHere, RootedCall call, const char *name,
                   const char *javaCall);

// MPI_Gatherv: where receiveHere, the root's counts and displacements (n
// entries each, or kPinned) and its receive side; where sendHere, the send
// side.
void gathervPlanned(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset, jint sendcount, jlong sendtype,
                    jint sendcode, jobject recvbuf, jint recvoffset, jintArray recvcounts, jintArray displs,
                    jlong recvtype, jint recvcode, jint root, bool receiveHere, bool sendHere, int n,
                    const char *javaCall);

// A reduction whose result every rank receives; what its user operation
// threw is raised once the loans have ended (user_ops.h). userOp: the
// operation may run Java code, so nothing is held in place.
void reductionPlanned(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset, jobject recvbuf,
                      jint recvoffset, jint count, jlong type, jint code, jlong op, jboolean userOp,
                      ReductionCall call, const char *name, const char *javaCall);

// MPI_Reduce, the receive side lent only where receiveHere and the send side
// only where sendHere; as reductionPlanned otherwise.
void reducePlanned(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset, jobject recvbuf, jint recvoffset,
                   jint count, jlong type, jint code, jlong op, jboolean userOp, jint root, bool receiveHere,
                   bool sendHere, const char *javaCall);

// MPI_Reduce_scatter, with the receive counts (n entries, or kPinned); as
// reductionPlanned otherwise.
void reduceScatterPlanned(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset, jobject recvbuf,
                          jint recvoffset, jintArray recvcounts, jlong type, jint code, jlong op, jboolean userOp,
                          int n, const char *javaCall);

// ---- Non-blocking ----

// MPI_Iallgather, MPI_Ialltoall and their neighbourhood forms.
using PostedExchangeCall = int (*)(const void *, int, MPI_Datatype, void *, int, MPI_Datatype, MPI_Comm,
                                   MPI_Request *);

// MPI_Iallgatherv and MPI_Ineighbor_allgatherv.
using PostedExchangeVCall = int (*)(const void *, int, MPI_Datatype, void *, const int *, const int *,
                                    MPI_Datatype, MPI_Comm, MPI_Request *);

// MPI_Ialltoallv and MPI_Ineighbor_alltoallv.
using PostedExchangeVVCall = int (*)(const void *, const int *, const int *, MPI_Datatype, void *, const int *,
                                     const int *, MPI_Datatype, MPI_Comm, MPI_Request *);

// MPI_Iallreduce and MPI_Ireduce_scatter_block.
using PostedReductionCall = int (*)(const void *, void *, int, MPI_Datatype, MPI_Op, MPI_Comm, MPI_Request *);

// The handle of the record of a call whose receive side holds blocks blocks
// of recvcount items, or 0 with the exception pending. copyIn: the receive
// side is copied in as well (p2p.h, receiveItems).
jlong exchangePosted(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset, jint sendn, jint sendcount,
                     jlong sendtype, jint sendcode, jobject recvbuf, jint recvoffset, jint recvn, jint recvcount,
                     jlong recvtype, jint recvcode, bool copyIn, jint blocks, PostedExchangeCall call,
                     const char *name, const char *javaCall);

// As exchangePosted, the receive side in blocks blocks whose counts and
// displacements are copied into the record.
jlong exchangeVPosted(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset, jint sendn, jint sendcount,
                      jlong sendtype, jint sendcode, jobject recvbuf, jint recvoffset, jint recvn,
                      jintArray recvcounts, jintArray displs, jlong recvtype, jint recvcode, bool copyIn,
                      jint blocks, PostedExchangeVCall call, const char *name, const char *javaCall);

// As exchangeVPosted, with sendblocks counts and displacements of the send
// side too, copied after the receive side's and only when the send side is
// not MPI_IN_PLACE.
jlong exchangeVVPosted(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset, jint sendn,
                       jintArray sendcounts, jintArray sdispls, jlong sendtype, jint sendcode, jobject recvbuf,
                       jint recvoffset, jint recvn, jintArray recvcounts, jintArray rdispls, jlong recvtype,
                       jint recvcode, bool copyIn, jint sendblocks, jint recvblocks, PostedExchangeVVCall call,
                       const char *name, const char *javaCall);

// The handle of the record of a reduction of count items whose result every
// rank receives, or 0 with the exception pending; a null sendbuf is
// MPI_IN_PLACE, and the receive side is then copied in as well. The record
// notes its operation before the post (reducesWith, p2p.h).
jlong reductionPosted(JNIEnv *env, jobject self, jobject sendbuf, jint sendoffset, jint sendn, jobject recvbuf,
                      jint recvoffset, jint recvn, jint count, jlong type, jint code, jlong op,
                      PostedReductionCall call, const char *name, const char *javaCall);

#endif
