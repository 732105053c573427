// Natives of mpi.Group: size and rank, freeing, rank translation,
// comparison, the set operations and the subgroups by ranks and rank ranges.
// New groups are returned as handles for the Java side to wrap.
#include "mpi_Group.h"

#include <cstdlib>

#include "mpibind.h"

extern "C" {

jfieldID GrouphandleID = nullptr;

// Caches the field ID of handle; a missing field is a NoSuchFieldError naming it.
JNIEXPORT void JNICALL Java_mpi_Group_init(JNIEnv *env, jclass cls) {
  GrouphandleID = fieldOf(env, cls, "mpi.Group", "handle", "J");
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
// IllegalStateException pending, for one whose Free left no handle (0), and
// for MPI.GROUP_NULL, which MPI would hand to its error handler.
bool liveGroup(JNIEnv *env, jobject self, MPI_Group *group) {
  jlong handle = env->GetLongField(self, GrouphandleID);
  if (handle == 0) {
    throwJava(env, "java/lang/IllegalStateException", "the group was freed");
    return false;
  }
  if (longToHandle<MPI_Group>(handle) == MPI_GROUP_NULL) {
    throwJava(env, "java/lang/IllegalStateException", "the group is MPI.GROUP_NULL");
    return false;
  }
  *group = longToHandle<MPI_Group>(handle);
  return true;
}

}  // namespace

extern "C" {

// Number of processes in the group. A freed group, and MPI.GROUP_NULL, are
// refused with IllegalStateException.
JNIEXPORT jint JNICALL Java_mpi_Group_Size(JNIEnv *env, jobject self) {
  if (callRefused(env)) {
    return 0;  // exception pending
  }
  MPI_Group group = MPI_GROUP_NULL;
  if (!liveGroup(env, self, &group)) {
    return 0;  // exception pending: the group was freed
  }
  int size = MPI_UNDEFINED;
  mpiFailed(env, MPI_Group_size(group, &size), "MPI_Group_size", "Group.Size");
  return size;
}

// Rank of the caller in the group, or MPI_UNDEFINED. A freed group, and
// MPI.GROUP_NULL, are refused with IllegalStateException.
JNIEXPORT jint JNICALL Java_mpi_Group_Rank(JNIEnv *env, jobject self) {
  if (callRefused(env)) {
    return 0;  // exception pending
  }
  MPI_Group group = MPI_GROUP_NULL;
  if (!liveGroup(env, self, &group)) {
    return 0;  // exception pending: the group was freed
  }
  int rank = MPI_UNDEFINED;
  mpiFailed(env, MPI_Group_rank(group, &rank), "MPI_Group_rank", "Group.Rank");
  return rank;
}

// Frees the group and stores GROUP_NULL into handle. Never calls clearFreeList:
// it is what clearFreeList runs.
JNIEXPORT void JNICALL Java_mpi_Group_free(JNIEnv *env, jobject self) {
  MPI_Group group = getGroup(env, self);
  int rc = MPI_Group_free(&group);
  setHandle(env, self, GrouphandleID, MPI_GROUP_NULL);
  mpiFailed(env, rc, "MPI_Group_free", "Group.Free");
}

// The ranks in group2 of the processes with ranks ranks1 in group1, in a new
// array (MPI_UNDEFINED where group2 lacks the process). The receiver is unused.
JNIEXPORT jintArray JNICALL Java_mpi_Group_Translate_1ranks(JNIEnv *env, jclass, jobject group1,
                                                           jintArray ranks1, jobject group2) {
  jsize n = env->GetArrayLength(ranks1);
  if (callRefused(env)) {
    return nullptr;  // exception pending
  }
  jint *in = env->GetIntArrayElements(ranks1, nullptr);
  if (in == nullptr) {
    return nullptr;  // OutOfMemoryError pending
  }
  jint *out = nullptr;
  jintArray result = newPinnedInts(env, n, &out);
  if (result == nullptr) {
    env->ReleaseIntArrayElements(ranks1, in, JNI_ABORT);
    return nullptr;  // OutOfMemoryError pending
  }
  MPI_Group second = getGroup(env, group2);
  MPI_Group first = getGroup(env, group1);
  int rc = MPI_Group_translate_ranks(first, n, in, second, out);
  env->ReleaseIntArrayElements(ranks1, in, 0);
  env->ReleaseIntArrayElements(result, out, 0);
  if (mpiFailed(env, rc, "MPI_Group_translate_ranks", "Group.Translate_ranks")) {
    env->DeleteLocalRef(result);
    return nullptr;  // exception pending
  }
  return result;
}

// MPI_IDENT, MPI_SIMILAR or MPI_UNEQUAL. The receiver is unused.
JNIEXPORT jint JNICALL Java_mpi_Group_Compare(JNIEnv *env, jclass, jobject group1, jobject group2) {
  if (callRefused(env)) {
    return 0;  // exception pending
  }
  int result = MPI_UNDEFINED;
  MPI_Group first = getGroup(env, group1);
  MPI_Group second = getGroup(env, group2);
  mpiFailed(env, MPI_Group_compare(first, second, &result), "MPI_Group_compare", "Group.Compare");
  return result;
}

}  // extern "C"

namespace {

using PairCall = int (*)(MPI_Group, MPI_Group, MPI_Group *);

// union, intersection and difference: the new group of two groups.
jlong ofPair(JNIEnv *env, jobject group1, jobject group2, PairCall call, const char *name, const char *javaCall) {
  if (callRefused(env)) {
    return 0;  // exception pending
  }
  MPI_Group result = MPI_GROUP_NULL;
  MPI_Group first = getGroup(env, group1);
  MPI_Group second = getGroup(env, group2);
  mpiFailed(env, call(first, second, &result), name, javaCall);
  return handleToLong(result);
}

}  // namespace

extern "C" {

// Handle of the union of group1 and group2. The receiver is unused.
JNIEXPORT jlong JNICALL Java_mpi_Group_union(JNIEnv *env, jclass, jobject group1, jobject group2) {
  return ofPair(env, group1, group2, MPI_Group_union, "MPI_Group_union", "Group.Union");
}

// Handle of the intersection of group1 and group2. The receiver is unused.
JNIEXPORT jlong JNICALL Java_mpi_Group_intersection(JNIEnv *env, jclass, jobject group1,
                                                    jobject group2) {
  return ofPair(env, group1, group2, MPI_Group_intersection, "MPI_Group_intersection", "Group.Intersection");
}

// Handle of group1 without the processes of group2. The receiver is unused.
JNIEXPORT jlong JNICALL Java_mpi_Group_difference(JNIEnv *env, jclass, jobject group1,
                                                  jobject group2) {
  return ofPair(env, group1, group2, MPI_Group_difference, "MPI_Group_difference", "Group.Difference");
}

}  // extern "C"

namespace {

using RanksCall = int (*)(MPI_Group, int, const int[], MPI_Group *);

// incl and excl: the subgroup by the ranks of a pinned int array.
jlong byRanks(JNIEnv *env, jobject self, jintArray ranks, RanksCall call, const char *name,
              const char *javaCall) {
  if (callRefused(env)) {
    return 0;  // exception pending
  }
  jsize n = env->GetArrayLength(ranks);
  jint *pinned = env->GetIntArrayElements(ranks, nullptr);
  if (pinned == nullptr) {
    return 0;  // OutOfMemoryError pending
  }
  MPI_Group result = MPI_GROUP_NULL;
  int rc = call(getGroup(env, self), n, pinned, &result);
  env->ReleaseIntArrayElements(ranks, pinned, 0);
  mpiFailed(env, rc, name, javaCall);
  return handleToLong(result);
}

using RangesCall = int (*)(MPI_Group, int, int[][3], MPI_Group *);

// range_incl and range_excl: the rows of ranges, each giving its first three
// elements, flattened in row order into n native triplets.
jlong byRanges(JNIEnv *env, jobject self, jobjectArray ranges, RangesCall call, const char *name,
               const char *javaCall) {
  jsize n = env->GetArrayLength(ranges);
  auto *triplets = static_cast<int(*)[3]>(nativeCalloc(n > 0 ? n : 1, sizeof(int[3])));
  if (triplets == nullptr) {
    throwJava(env, "java/lang/OutOfMemoryError", "no native memory for the rank ranges");
    return 0;  // exception pending
  }
  if (callRefused(env)) {
    free(triplets);
    return 0;  // exception pending
  }
  for (jsize i = 0; i < n; i++) {
    auto row = static_cast<jintArray>(env->GetObjectArrayElement(ranges, i));
    jint *pinned = row != nullptr ? env->GetIntArrayElements(row, nullptr) : nullptr;
    if (pinned == nullptr) {
      if (!env->ExceptionCheck()) {
        throwJava(env, "java/lang/NullPointerException", "a row of the rank ranges is null");
      }
      env->DeleteLocalRef(row);
      free(triplets);
      return 0;  // exception pending
    }
    triplets[i][0] = pinned[0];
    triplets[i][1] = pinned[1];
    triplets[i][2] = pinned[2];
    env->ReleaseIntArrayElements(row, pinned, 0);
    env->DeleteLocalRef(row);  // only a few local references are guaranteed
  }
  MPI_Group result = MPI_GROUP_NULL;
  int rc = call(getGroup(env, self), n, triplets, &result);
  free(triplets);
  mpiFailed(env, rc, name, javaCall);
  return handleToLong(result);
}

}  // namespace

extern "C" {

// Handle of the subgroup of the processes with the given ranks, in that order.
JNIEXPORT jlong JNICALL Java_mpi_Group_incl(JNIEnv *env, jobject self, jintArray ranks) {
  return byRanks(env, self, ranks, MPI_Group_incl, "MPI_Group_incl", "Group.Incl");
}

// Handle of the subgroup without the processes of the given ranks.
JNIEXPORT jlong JNICALL Java_mpi_Group_excl(JNIEnv *env, jobject self, jintArray ranks) {
  return byRanks(env, self, ranks, MPI_Group_excl, "MPI_Group_excl", "Group.Excl");
}

// Handle of the subgroup of the rank triplets (first, last, stride), one per row;
// elements after the third of a row are ignored.
JNIEXPORT jlong JNICALL Java_mpi_Group_range_1incl(JNIEnv *env, jobject self, jobjectArray ranges) {
  return byRanges(env, self, ranges, MPI_Group_range_incl, "MPI_Group_range_incl", "Group.Range_incl");
}

// Handle of the subgroup outside the rank triplets (first, last, stride), one per row.
JNIEXPORT jlong JNICALL Java_mpi_Group_range_1excl(JNIEnv *env, jobject self, jobjectArray ranges) {
  return byRanges(env, self, ranges, MPI_Group_range_excl, "MPI_Group_range_excl", "Group.Range_excl");
}

}  // extern "C"
