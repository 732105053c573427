// Natives of mpi.Group: size and rank, freeing, rank translation,
// comparison, the set operations and the subgroups by ranks and rank ranges.
// New groups are returned as handles for the Java side to wrap.
#include "mpi_Group.h"

#include <cstdlib>

#include "mpibind.h"

extern "C" {

jfieldID GrouphandleID = nullptr;

// Caches the field ID of handle.
JNIEXPORT void JNICALL Java_mpi_Group_init(JNIEnv *env, jclass cls) {
  GrouphandleID = env->GetFieldID(cls, "handle", "J");
}

// Code 0 makes the receiver GROUP_EMPTY; any other code changes nothing.
JNIEXPORT void JNICALL Java_mpi_Group_GetGroup(JNIEnv *env, jobject self, jint code) {
  if (code == 0) {
    setHandle(env, self, GrouphandleID, MPI_GROUP_EMPTY);
  }
}

}  // extern "C"

namespace {

// Reads the group of a group object into *group; false, with
// IllegalStateException pending, for one whose Free left no handle (0).
bool liveGroup(JNIEnv *env, jobject self, MPI_Group *group) {
  jlong handle = env->GetLongField(self, GrouphandleID);
  if (handle == 0) {
    throwJava(env, "java/lang/IllegalStateException", "the group was freed");
    return false;
  }
  *group = longToHandle<MPI_Group>(handle);
  return true;
}

}  // namespace

extern "C" {

// Number of processes in the group; MPI_UNDEFINED where the call fails (and
// the error handler returns). A freed group is refused with
// IllegalStateException.
JNIEXPORT jint JNICALL Java_mpi_Group_Size(JNIEnv *env, jobject self) {
  if (freeListThrew(env)) {
    return 0;  // exception pending from clearFreeList
  }
  MPI_Group group = MPI_GROUP_NULL;
  if (!liveGroup(env, self, &group)) {
    return 0;  // exception pending: the group was freed
  }
  int size = MPI_UNDEFINED;
  MPI_Group_size(group, &size);
  return size;
}

// Rank of the caller in the group, or MPI_UNDEFINED (also where the call
// fails). A freed group is refused with IllegalStateException.
JNIEXPORT jint JNICALL Java_mpi_Group_Rank(JNIEnv *env, jobject self) {
  if (freeListThrew(env)) {
    return 0;  // exception pending from clearFreeList
  }
  MPI_Group group = MPI_GROUP_NULL;
  if (!liveGroup(env, self, &group)) {
    return 0;  // exception pending: the group was freed
  }
  int rank = MPI_UNDEFINED;
  MPI_Group_rank(group, &rank);
  return rank;
}

// Frees the group and stores GROUP_NULL into handle. Never calls clearFreeList:
// it is what clearFreeList runs.
JNIEXPORT void JNICALL Java_mpi_Group_free(JNIEnv *env, jobject self) {
  MPI_Group group = getGroup(env, self);
  MPI_Group_free(&group);
  setHandle(env, self, GrouphandleID, MPI_GROUP_NULL);
}

// The ranks in group2 of the processes with ranks ranks1 in group1, in a new
// array (MPI_UNDEFINED where group2 lacks the process). null where the call
// fails (and the error handler returns): an array of MPI_UNDEFINED would
// read as a valid answer. The receiver is unused.
JNIEXPORT jintArray JNICALL Java_mpi_Group_Translate_1ranks(JNIEnv *env, jclass, jobject group1,
                                                           jintArray ranks1, jobject group2) {
  jsize n = env->GetArrayLength(ranks1);
  if (freeListThrew(env)) {
    return nullptr;  // exception pending from clearFreeList
  }
  jint *in = env->GetIntArrayElements(ranks1, nullptr);
  jintArray result = env->NewIntArray(n);
  jint *out = env->GetIntArrayElements(result, nullptr);
  MPI_Group second = getGroup(env, group2);
  MPI_Group first = getGroup(env, group1);
  int rc = MPI_Group_translate_ranks(first, n, in, second, out);
  env->ReleaseIntArrayElements(ranks1, in, 0);
  env->ReleaseIntArrayElements(result, out, 0);
  if (rc != MPI_SUCCESS) {
    env->DeleteLocalRef(result);
    return nullptr;
  }
  return result;
}

// MPI_IDENT, MPI_SIMILAR or MPI_UNEQUAL; MPI_UNDEFINED where the call fails
// (0 would read as MPI_IDENT). The receiver is unused.
JNIEXPORT jint JNICALL Java_mpi_Group_Compare(JNIEnv *env, jclass, jobject group1, jobject group2) {
  if (freeListThrew(env)) {
    return 0;  // exception pending from clearFreeList
  }
  int result = MPI_UNDEFINED;
  MPI_Group first = getGroup(env, group1);
  MPI_Group second = getGroup(env, group2);
  MPI_Group_compare(first, second, &result);
  return result;
}

// Handle of the union of group1 and group2. The receiver is unused.
JNIEXPORT jlong JNICALL Java_mpi_Group_union(JNIEnv *env, jclass, jobject group1, jobject group2) {
  if (freeListThrew(env)) {
    return 0;  // exception pending from clearFreeList
  }
  MPI_Group result = MPI_GROUP_NULL;
  MPI_Group first = getGroup(env, group1);
  MPI_Group second = getGroup(env, group2);
  MPI_Group_union(first, second, &result);
  return handleToLong(result);
}

// Handle of the intersection of group1 and group2. The receiver is unused.
JNIEXPORT jlong JNICALL Java_mpi_Group_intersection(JNIEnv *env, jclass, jobject group1,
                                                    jobject group2) {
  if (freeListThrew(env)) {
    return 0;  // exception pending from clearFreeList
  }
  MPI_Group result = MPI_GROUP_NULL;
  MPI_Group first = getGroup(env, group1);
  MPI_Group second = getGroup(env, group2);
  MPI_Group_intersection(first, second, &result);
  return handleToLong(result);
}

// Handle of group1 without the processes of group2. The receiver is unused.
JNIEXPORT jlong JNICALL Java_mpi_Group_difference(JNIEnv *env, jclass, jobject group1,
                                                  jobject group2) {
  if (freeListThrew(env)) {
    return 0;  // exception pending from clearFreeList
  }
  MPI_Group result = MPI_GROUP_NULL;
  MPI_Group first = getGroup(env, group1);
  MPI_Group second = getGroup(env, group2);
  MPI_Group_difference(first, second, &result);
  return handleToLong(result);
}

}  // extern "C"

namespace {

using RanksCall = int (*)(MPI_Group, int, const int[], MPI_Group *);

// incl and excl: the subgroup by the ranks of a pinned int array.
jlong byRanks(JNIEnv *env, jobject self, jintArray ranks, RanksCall call) {
  if (freeListThrew(env)) {
    return 0;  // exception pending from clearFreeList
  }
  jsize n = env->GetArrayLength(ranks);
  jint *pinned = env->GetIntArrayElements(ranks, nullptr);
  MPI_Group result = MPI_GROUP_NULL;
  call(getGroup(env, self), n, pinned, &result);
  env->ReleaseIntArrayElements(ranks, pinned, 0);
  return handleToLong(result);
}

using RangesCall = int (*)(MPI_Group, int, int[][3], MPI_Group *);

// range_incl and range_excl: the rows of ranges, each giving its first three
// elements, flattened in row order into n native triplets.
jlong byRanges(JNIEnv *env, jobject self, jobjectArray ranges, RangesCall call) {
  jsize n = env->GetArrayLength(ranges);
  auto *triplets = static_cast<int(*)[3]>(calloc(n > 0 ? n : 1, sizeof(int[3])));
  if (freeListThrew(env)) {
    free(triplets);
    return 0;  // exception pending from clearFreeList
  }
  for (jsize i = 0; i < n; i++) {
    auto row = static_cast<jintArray>(env->GetObjectArrayElement(ranges, i));
    jint *pinned = env->GetIntArrayElements(row, nullptr);
    triplets[i][0] = pinned[0];
    triplets[i][1] = pinned[1];
    triplets[i][2] = pinned[2];
    env->ReleaseIntArrayElements(row, pinned, 0);
    env->DeleteLocalRef(row);  // only a few local references are guaranteed
  }
  MPI_Group result = MPI_GROUP_NULL;
  call(getGroup(env, self), n, triplets, &result);
  free(triplets);
  return handleToLong(result);
}

}  // namespace

extern "C" {

// Handle of the subgroup of the processes with the given ranks, in that order.
JNIEXPORT jlong JNICALL Java_mpi_Group_incl(JNIEnv *env, jobject self, jintArray ranks) {
  return byRanks(env, self, ranks, MPI_Group_incl);
}

// Handle of the subgroup without the processes of the given ranks.
JNIEXPORT jlong JNICALL Java_mpi_Group_excl(JNIEnv *env, jobject self, jintArray ranks) {
  return byRanks(env, self, ranks, MPI_Group_excl);
}

// Handle of the subgroup of the rank triplets (first, last, stride), one per row;
// elements after the third of a row are ignored.
JNIEXPORT jlong JNICALL Java_mpi_Group_range_1incl(JNIEnv *env, jobject self, jobjectArray ranges) {
  return byRanges(env, self, ranges, MPI_Group_range_incl);
}

// Handle of the subgroup outside the rank triplets (first, last, stride), one per row.
JNIEXPORT jlong JNICALL Java_mpi_Group_range_1excl(JNIEnv *env, jobject self, jobjectArray ranges) {
  return byRanges(env, self, ranges, MPI_Group_range_excl);
}

}  // extern "C"
