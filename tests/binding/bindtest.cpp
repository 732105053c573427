// libbindtest: what the binding's tests cannot see from Java.
//
// - Wrappers of the MPI functions that libmpibind calls, through the
//   profiling interface: each counts its calls and forwards to PMPI_. The
//   library promotes itself to the global symbol scope (interpose) before
//   libmpibind makes its first MPI call, so libmpibind's calls bind to these.
//   MPI_Pack_size can also be told to answer more bytes than MPI packs, to
//   drive the lowering loop of the packed counts.
// - A real receive into a status block, a cancelled receive, a buffered send;
//   what MPI_Buffer_detach gives back, kept as MPI left it, then inverted on
//   request.
// - The predefined handles of the MPI library by name, as known answers.
// - Direct calls of the buffer services.
#include <dlfcn.h>
#include <jni.h>
#include <mpi.h>

#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <vector>

#include "mpi_buffers.h"

namespace {

// The wrapped MPI functions, by name; counts[i] counts calls of names[i].
const char *const names[] = {
    "MPI_Init", "MPI_Finalize", "MPI_Get_processor_name", "MPI_Wtime", "MPI_Wtick",
    "MPI_Initialized", "MPI_Buffer_attach", "MPI_Buffer_detach", "MPI_Type_size",
    "MPI_Get_count", "MPI_Pack_size", "MPI_Test_cancelled", "MPI_Group_size", "MPI_Group_rank",
    "MPI_Group_free", "MPI_Group_translate_ranks", "MPI_Group_compare", "MPI_Group_union",
    "MPI_Group_intersection", "MPI_Group_difference", "MPI_Group_incl", "MPI_Group_excl",
    "MPI_Group_range_incl", "MPI_Group_range_excl", "MPI_Op_free", "MPI_Comm_size",
    "MPI_Comm_rank", "MPI_Comm_group", "MPI_Comm_free", "MPI_Type_contiguous", "MPI_Type_vector",
    "MPI_Type_commit", "MPI_Type_free", "MPI_Pack", "MPI_Unpack", "MPI_Type_get_extent",
    "MPI_Type_get_true_extent", "MPI_Finalized",
};
constexpr int kNames = sizeof(names) / sizeof(names[0]);
long counts[kNames];

void bump(const char *name) {
  for (int i = 0; i < kNames; i++) {
    if (strcmp(names[i], name) == 0) {
      counts[i]++;
      return;
    }
  }
  abort();  // a wrapper whose name is missing from the table
}

// MPI_Pack_size answers extra more bytes for counts of at least extraFrom
// (never when extraFrom is negative). The counts and the datatypes asked are kept.
int extraFrom = -1;
int extraBytes = 0;
int asked[256];
MPI_Datatype askedType[256];
int nAsked = 0;

// The memory of the last MPI_Buffer_attach; what the last MPI_Buffer_detach
// gave back (whether it was that memory, a copy of its bytes then); whether
// the detach inverts the bytes after taking the copy.
void *attachedAt = nullptr;
int attachedSize = -1;
bool detachedSame = false;
std::vector<unsigned char> detached;
bool invertOnDetach = false;

jfieldID statusHandle(JNIEnv *env, jobject status) {
  jclass cls = env->GetObjectClass(status);
  jfieldID fid = env->GetFieldID(cls, "handle", "J");
  env->DeleteLocalRef(cls);
  return fid;
}

}  // namespace

extern "C" {

int MPI_Init(int *argc, char ***argv) { bump("MPI_Init"); return PMPI_Init(argc, argv); }
int MPI_Finalize(void) { bump("MPI_Finalize"); return PMPI_Finalize(); }
int MPI_Get_processor_name(char *name, int *len) {
  bump("MPI_Get_processor_name");
  return PMPI_Get_processor_name(name, len);
}
double MPI_Wtime(void) { bump("MPI_Wtime"); return PMPI_Wtime(); }
double MPI_Wtick(void) { bump("MPI_Wtick"); return PMPI_Wtick(); }
int MPI_Initialized(int *flag) { bump("MPI_Initialized"); return PMPI_Initialized(flag); }
int MPI_Finalized(int *flag) { bump("MPI_Finalized"); return PMPI_Finalized(flag); }
int MPI_Buffer_attach(void *buf, int size) {
  bump("MPI_Buffer_attach");
  attachedAt = buf;
  attachedSize = size;
  return PMPI_Buffer_attach(buf, size);
}
// Keeps a copy of the bytes of the memory MPI gives back (when MPI gives back
// the attached memory) and, when asked, then inverts each byte of it: the
// memory is the caller's again once the detach returns.
int MPI_Buffer_detach(void *buf, int *size) {
  bump("MPI_Buffer_detach");
  int rc = PMPI_Buffer_detach(buf, size);
  void *at = rc == MPI_SUCCESS ? *static_cast<void **>(buf) : nullptr;
  detachedSame = at != nullptr && at == attachedAt && *size == attachedSize;
  detached.clear();
  if (detachedSame) {
    auto *bytes = static_cast<unsigned char *>(at);
    detached.assign(bytes, bytes + *size);
    if (invertOnDetach) {
      for (int i = 0; i < *size; i++) {
        bytes[i] = static_cast<unsigned char>(~bytes[i]);
      }
    }
  }
  return rc;
}
int MPI_Type_size(MPI_Datatype t, int *size) { bump("MPI_Type_size"); return PMPI_Type_size(t, size); }
int MPI_Get_count(const MPI_Status *s, MPI_Datatype t, int *count) {
  bump("MPI_Get_count");
  return PMPI_Get_count(s, t, count);
}
int MPI_Pack_size(int incount, MPI_Datatype t, MPI_Comm comm, int *size) {
  bump("MPI_Pack_size");
  if (nAsked < 256) {
    asked[nAsked] = incount;
    askedType[nAsked] = t;
    nAsked++;
  }
  int rc = PMPI_Pack_size(incount, t, comm, size);
  if (extraFrom >= 0 && incount >= extraFrom) {
    *size += extraBytes;
  }
  return rc;
}
int MPI_Test_cancelled(const MPI_Status *s, int *flag) {
  bump("MPI_Test_cancelled");
  return PMPI_Test_cancelled(s, flag);
}
int MPI_Group_size(MPI_Group g, int *size) { bump("MPI_Group_size"); return PMPI_Group_size(g, size); }
int MPI_Group_rank(MPI_Group g, int *rank) { bump("MPI_Group_rank"); return PMPI_Group_rank(g, rank); }
int MPI_Group_free(MPI_Group *g) { bump("MPI_Group_free"); return PMPI_Group_free(g); }
int MPI_Group_translate_ranks(MPI_Group g1, int n, const int r1[], MPI_Group g2, int r2[]) {
  bump("MPI_Group_translate_ranks");
  return PMPI_Group_translate_ranks(g1, n, r1, g2, r2);
}
int MPI_Group_compare(MPI_Group g1, MPI_Group g2, int *result) {
  bump("MPI_Group_compare");
  return PMPI_Group_compare(g1, g2, result);
}
int MPI_Group_union(MPI_Group g1, MPI_Group g2, MPI_Group *g) {
  bump("MPI_Group_union");
  return PMPI_Group_union(g1, g2, g);
}
int MPI_Group_intersection(MPI_Group g1, MPI_Group g2, MPI_Group *g) {
  bump("MPI_Group_intersection");
  return PMPI_Group_intersection(g1, g2, g);
}
int MPI_Group_difference(MPI_Group g1, MPI_Group g2, MPI_Group *g) {
  bump("MPI_Group_difference");
  return PMPI_Group_difference(g1, g2, g);
}
int MPI_Group_incl(MPI_Group g, int n, const int ranks[], MPI_Group *out) {
  bump("MPI_Group_incl");
  return PMPI_Group_incl(g, n, ranks, out);
}
int MPI_Group_excl(MPI_Group g, int n, const int ranks[], MPI_Group *out) {
  bump("MPI_Group_excl");
  return PMPI_Group_excl(g, n, ranks, out);
}
int MPI_Group_range_incl(MPI_Group g, int n, int ranges[][3], MPI_Group *out) {
  bump("MPI_Group_range_incl");
  return PMPI_Group_range_incl(g, n, ranges, out);
}
int MPI_Group_range_excl(MPI_Group g, int n, int ranges[][3], MPI_Group *out) {
  bump("MPI_Group_range_excl");
  return PMPI_Group_range_excl(g, n, ranges, out);
}
int MPI_Op_free(MPI_Op *op) { bump("MPI_Op_free"); return PMPI_Op_free(op); }
int MPI_Comm_size(MPI_Comm c, int *size) { bump("MPI_Comm_size"); return PMPI_Comm_size(c, size); }
int MPI_Comm_rank(MPI_Comm c, int *rank) { bump("MPI_Comm_rank"); return PMPI_Comm_rank(c, rank); }
int MPI_Comm_group(MPI_Comm c, MPI_Group *g) { bump("MPI_Comm_group"); return PMPI_Comm_group(c, g); }
int MPI_Comm_free(MPI_Comm *c) { bump("MPI_Comm_free"); return PMPI_Comm_free(c); }
int MPI_Type_contiguous(int count, MPI_Datatype old, MPI_Datatype *t) {
  bump("MPI_Type_contiguous");
  return PMPI_Type_contiguous(count, old, t);
}
int MPI_Type_vector(int count, int bl, int stride, MPI_Datatype old, MPI_Datatype *t) {
  bump("MPI_Type_vector");
  return PMPI_Type_vector(count, bl, stride, old, t);
}
int MPI_Type_commit(MPI_Datatype *t) { bump("MPI_Type_commit"); return PMPI_Type_commit(t); }
int MPI_Type_free(MPI_Datatype *t) { bump("MPI_Type_free"); return PMPI_Type_free(t); }
int MPI_Pack(const void *in, int count, MPI_Datatype t, void *out, int outsize, int *pos,
             MPI_Comm comm) {
  bump("MPI_Pack");
  return PMPI_Pack(in, count, t, out, outsize, pos, comm);
}
int MPI_Unpack(const void *in, int insize, int *pos, void *out, int count, MPI_Datatype t,
               MPI_Comm comm) {
  bump("MPI_Unpack");
  return PMPI_Unpack(in, insize, pos, out, count, t, comm);
}
int MPI_Type_get_extent(MPI_Datatype t, MPI_Aint *lb, MPI_Aint *extent) {
  bump("MPI_Type_get_extent");
  return PMPI_Type_get_extent(t, lb, extent);
}
int MPI_Type_get_true_extent(MPI_Datatype t, MPI_Aint *lb, MPI_Aint *extent) {
  bump("MPI_Type_get_true_extent");
  return PMPI_Type_get_true_extent(t, lb, extent);
}

// Puts this library into the global symbol scope, so that libmpibind's MPI
// calls, bound at their first call, reach the wrappers above. Returns whether
// that worked.
JNIEXPORT jboolean JNICALL Java_mpi_TestLib_interpose(JNIEnv *, jclass) {
  Dl_info info;
  if (dladdr(reinterpret_cast<void *>(&bump), &info) == 0) {
    return JNI_FALSE;
  }
  void *self = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL);
  return self != nullptr ? JNI_TRUE : JNI_FALSE;
}

// Calls of one wrapped MPI function so far; -1 for a name not wrapped.
JNIEXPORT jlong JNICALL Java_mpi_TestLib_calls(JNIEnv *env, jclass, jstring name) {
  const char *chars = env->GetStringUTFChars(name, nullptr);
  jlong result = -1;
  for (int i = 0; i < kNames; i++) {
    if (strcmp(names[i], chars) == 0) {
      result = counts[i];
    }
  }
  env->ReleaseStringUTFChars(name, chars);
  return result;
}

// Calls of all wrapped MPI functions so far.
JNIEXPORT jlong JNICALL Java_mpi_TestLib_allCalls(JNIEnv *, jclass) {
  long total = 0;
  for (int i = 0; i < kNames; i++) {
    total += counts[i];
  }
  return total;
}

// From now on MPI_Pack_size answers extra more bytes for counts of at least
// from (from < 0: never). Forgets the counts asked so far.
JNIEXPORT void JNICALL Java_mpi_TestLib_packSizeExtra(JNIEnv *, jclass, jint from, jint extra) {
  extraFrom = from;
  extraBytes = extra;
  nAsked = 0;
}

// The counts asked of MPI_Pack_size since packSizeExtra, in order.
JNIEXPORT jintArray JNICALL Java_mpi_TestLib_packSizeCounts(JNIEnv *env, jclass) {
  jintArray result = env->NewIntArray(nAsked);
  env->SetIntArrayRegion(result, 0, nAsked, asked);
  return result;
}

// The datatypes asked of MPI_Pack_size since packSizeExtra, as handles.
JNIEXPORT jlongArray JNICALL Java_mpi_TestLib_packSizeTypes(JNIEnv *env, jclass) {
  jlongArray result = env->NewLongArray(nAsked);
  for (int i = 0; i < nAsked; i++) {
    jlong h = static_cast<jlong>(reinterpret_cast<std::intptr_t>(askedType[i]));
    env->SetLongArrayRegion(result, i, 1, &h);
  }
  return result;
}

// Rank from sends nbytes (byte i = i) to rank to on MPI_COMM_WORLD; rank to
// receives them into the status block of status and sets its elements field
// (nbytes, or -1 when packed), source and tag. Other ranks do nothing.
JNIEXPORT void JNICALL Java_mpi_TestLib_receive(JNIEnv *env, jclass, jobject status, jint from,
                                                jint to, jint nbytes, jboolean packed) {
  int rank = 0;
  PMPI_Comm_rank(MPI_COMM_WORLD, &rank);
  char *bytes = static_cast<char *>(malloc(nbytes > 0 ? nbytes : 1));
  for (int i = 0; i < nbytes; i++) {
    bytes[i] = static_cast<char>(i);
  }
  if (rank == from) {
    MPI_Send(bytes, nbytes, MPI_BYTE, to, 5, MPI_COMM_WORLD);
  } else if (rank == to) {
    auto *block = reinterpret_cast<MPI_Status *>(
        static_cast<std::intptr_t>(env->GetLongField(status, statusHandle(env, status))));
    MPI_Recv(bytes, nbytes, MPI_BYTE, from, 5, MPI_COMM_WORLD, block);
    jclass cls = env->GetObjectClass(status);
    env->SetIntField(status, env->GetFieldID(cls, "elements", "I"), packed ? -1 : nbytes);
    env->SetIntField(status, env->GetFieldID(cls, "source", "I"), block->MPI_SOURCE);
    env->SetIntField(status, env->GetFieldID(cls, "tag", "I"), block->MPI_TAG);
    env->DeleteLocalRef(cls);
  }
  free(bytes);
}

// Fills the status block with the status of a receive cancelled before any
// message matched it.
JNIEXPORT void JNICALL Java_mpi_TestLib_cancelledReceive(JNIEnv *env, jclass, jobject status) {
  auto *block = reinterpret_cast<MPI_Status *>(
      static_cast<std::intptr_t>(env->GetLongField(status, statusHandle(env, status))));
  char byte = 0;
  MPI_Request request;
  MPI_Irecv(&byte, 1, MPI_BYTE, MPI_ANY_SOURCE, 999, MPI_COMM_SELF, &request);
  MPI_Cancel(&request);
  MPI_Wait(&request, block);
}

// Rank from sends payload to rank to with MPI_Bsend (through the attached
// buffer) and tag; rank to receives it into payload. Returns MPI_Bsend's code
// at the sender, MPI_Recv's at the receiver. The error handler of
// MPI_COMM_WORLD is set to return errors for the call.
JNIEXPORT jint JNICALL Java_mpi_TestLib_bsend(JNIEnv *env, jclass, jbyteArray payload, jint from,
                                              jint to, jint tag) {
  int rank = 0;
  PMPI_Comm_rank(MPI_COMM_WORLD, &rank);
  jsize n = env->GetArrayLength(payload);
  char *bytes = static_cast<char *>(malloc(n > 0 ? n : 1));
  int rc = MPI_SUCCESS;
  if (rank == from) {
    env->GetByteArrayRegion(payload, 0, n, reinterpret_cast<jbyte *>(bytes));
    MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_RETURN);
    rc = MPI_Bsend(bytes, n, MPI_BYTE, to, tag, MPI_COMM_WORLD);
    MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_ARE_FATAL);
  } else if (rank == to) {
    rc = MPI_Recv(bytes, n, MPI_BYTE, from, tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    env->SetByteArrayRegion(payload, 0, n, reinterpret_cast<jbyte *>(bytes));
  }
  free(bytes);
  return rc;
}

// From now on MPI_Buffer_detach inverts the bytes it gives back (or not).
JNIEXPORT void JNICALL Java_mpi_TestLib_invertOnDetach(JNIEnv *, jclass, jboolean invert) {
  invertOnDetach = invert == JNI_TRUE;
}

// The bytes the last MPI_Buffer_detach gave back, as MPI left them (before
// any inversion); null when MPI gave back other memory or another size than
// the last attach's.
JNIEXPORT jbyteArray JNICALL Java_mpi_TestLib_detached(JNIEnv *env, jclass) {
  if (!detachedSame) {
    return nullptr;
  }
  jsize n = static_cast<jsize>(detached.size());
  jbyteArray result = env->NewByteArray(n);
  if (result != nullptr) {
    env->SetByteArrayRegion(result, 0, n, reinterpret_cast<const jbyte *>(detached.data()));
  }
  return result;
}

// Synchronises the ranks of MPI_COMM_WORLD.
JNIEXPORT void JNICALL Java_mpi_TestLib_barrier(JNIEnv *, jclass) {
  MPI_Barrier(MPI_COMM_WORLD);
}

// This processor's name as MPI gives it.
JNIEXPORT jstring JNICALL Java_mpi_TestLib_processorName(JNIEnv *env, jclass) {
  char name[MPI_MAX_PROCESSOR_NAME];
  int len = 0;
  PMPI_Get_processor_name(name, &len);
  return env->NewStringUTF(name);
}

// A predefined handle of the MPI library by its C name, as a long; 0 for a
// name not in the table.
JNIEXPORT jlong JNICALL Java_mpi_TestLib_predefined(JNIEnv *env, jclass, jstring name) {
  struct Entry {
    const char *name;
    const void *handle;
  };
  const Entry table[] = {
      {"MPI_COMM_NULL", MPI_COMM_NULL},       {"MPI_COMM_SELF", MPI_COMM_SELF},
      {"MPI_COMM_WORLD", MPI_COMM_WORLD},     {"MPI_GROUP_NULL", MPI_GROUP_NULL},
      {"MPI_GROUP_EMPTY", MPI_GROUP_EMPTY},   {"MPI_OP_NULL", MPI_OP_NULL},
      {"MPI_MAX", MPI_MAX},                   {"MPI_MIN", MPI_MIN},
      {"MPI_SUM", MPI_SUM},                   {"MPI_PROD", MPI_PROD},
      {"MPI_LAND", MPI_LAND},                 {"MPI_BAND", MPI_BAND},
      {"MPI_LOR", MPI_LOR},                   {"MPI_BOR", MPI_BOR},
      {"MPI_LXOR", MPI_LXOR},                 {"MPI_BXOR", MPI_BXOR},
      {"MPI_MINLOC", MPI_MINLOC},             {"MPI_MAXLOC", MPI_MAXLOC},
      {"MPI_ERRORS_RETURN", MPI_ERRORS_RETURN}, {"MPI_ERRORS_ARE_FATAL", MPI_ERRORS_ARE_FATAL},
      {"MPI_SIGNED_CHAR", MPI_SIGNED_CHAR},   {"MPI_UNSIGNED_SHORT", MPI_UNSIGNED_SHORT},
      {"MPI_SHORT", MPI_SHORT},               {"MPI_C_BOOL", MPI_C_BOOL},
      {"MPI_INT", MPI_INT},                   {"MPI_INT64_T", MPI_INT64_T},
      {"MPI_FLOAT", MPI_FLOAT},               {"MPI_DOUBLE", MPI_DOUBLE},
      {"MPI_PACKED", MPI_PACKED},             {"MPI_2INT", MPI_2INT},
      {"MPI_2REAL", MPI_2REAL},               {"MPI_2DOUBLE_PRECISION", MPI_2DOUBLE_PRECISION},
      {"MPI_DATATYPE_NULL", MPI_DATATYPE_NULL},
  };
  const char *chars = env->GetStringUTFChars(name, nullptr);
  jlong result = 0;
  for (const Entry &e : table) {
    if (strcmp(e.name, chars) == 0) {
      result = static_cast<jlong>(reinterpret_cast<std::intptr_t>(e.handle));
    }
  }
  env->ReleaseStringUTFChars(name, chars);
  return result;
}

// --- The buffer services, called directly ---

// Lends buf from offset on and returns the first nbytes bytes of the loan.
JNIEXPORT jbyteArray JNICALL Java_mpi_TestLib_lendRead(JNIEnv *env, jclass, jobject buf, jint code,
                                                       jint offset, jint nbytes) {
  void *ref = nullptr;
  void *p = getBufPtr(&ref, env, buf, code, offset);
  jbyteArray result = env->NewByteArray(nbytes);
  env->SetByteArrayRegion(result, 0, nbytes, static_cast<jbyte *>(p));
  releaseBufPtr(env, buf, ref, code);
  return result;
}

// Lends buf from offset on, writes bytes at the start of the loan, ends it.
JNIEXPORT void JNICALL Java_mpi_TestLib_lendWrite(JNIEnv *env, jclass, jobject buf, jint code,
                                                  jint offset, jbyteArray bytes) {
  void *ref = nullptr;
  void *p = getBufPtr(&ref, env, buf, code, offset);
  env->GetByteArrayRegion(bytes, 0, env->GetArrayLength(bytes), static_cast<jbyte *>(p));
  releaseBufPtr(env, buf, ref, code);
}

// Lends the int array a twice, as a native with a receive and a send side of
// one array does: receive side at recvOffset first, send side at sendOffset;
// writes 10 * send[i] + 1 into receive[i] for i < n; releases the send side
// first.
JNIEXPORT void JNICALL Java_mpi_TestLib_lendPair(JNIEnv *env, jclass, jintArray a, jint recvOffset,
                                                 jint sendOffset, jint n) {
  void *recvRef = nullptr, *sendRef = nullptr;
  jint *recv = static_cast<jint *>(getBufPtr(&recvRef, env, a, 4, recvOffset));
  jint *send = static_cast<jint *>(getBufPtr(&sendRef, env, a, 4, sendOffset));
  for (jint i = 0; i < n; i++) {
    recv[i] = 10 * send[i] + 1;
  }
  releaseBufPtr(env, a, sendRef, 4);
  releaseBufPtr(env, a, recvRef, 4);
}

// Three loans at once (more than a native takes): reads element 0 of b
// through the second loan (a send side) and adds 1 and 3 to element 0 of a
// and c through the first and the third; ends them in the order b, a, c.
// Returns what it read of b.
JNIEXPORT jint JNICALL Java_mpi_TestLib_lendThree(JNIEnv *env, jclass, jintArray a, jintArray b,
                                                  jintArray c) {
  void *ra = nullptr, *rb = nullptr, *rc = nullptr;
  jint *pa = static_cast<jint *>(getBufPtr(&ra, env, a, 4, 0));
  jint *pb = static_cast<jint *>(getBufPtr(&rb, env, b, 4, 0));
  jint *pc = static_cast<jint *>(getBufPtr(&rc, env, c, 4, 0));
  pa[0] += 1;
  jint seen = pb[0];
  pc[0] += 3;
  releaseBufPtr(env, b, rb, 4);
  releaseBufPtr(env, a, ra, 4);
  releaseBufPtr(env, c, rc, 4);
  return seen;
}

// The area of getMPIBuf for count items of type at offset of buf, as bytes;
// null when its size differs from what MPI_Pack_size gives.
JNIEXPORT jbyteArray JNICALL Java_mpi_TestLib_pack(JNIEnv *env, jclass, jobject buf, jint offset,
                                                   jint count, jlong type, jint code) {
  MPI_Datatype t = reinterpret_cast<MPI_Datatype>(static_cast<std::intptr_t>(type));
  int size = -1;
  void *area = getMPIBuf(&size, env, buf, offset, count, t, MPI_COMM_WORLD, code);
  int expected = 0;
  PMPI_Pack_size(count, t, MPI_COMM_WORLD, &expected);
  jbyteArray result = nullptr;
  if (size == expected) {
    result = env->NewByteArray(size);
    env->SetByteArrayRegion(result, 0, size, static_cast<jbyte *>(area));
  }
  releaseMPIBuf(env, buf, offset, count, t, MPI_COMM_WORLD, area, size, code);
  return result;
}

// What MPI_Pack itself makes of count items of type at offset of buf (a
// copy of the array's bytes packed with PMPI_Pack), as bytes.
JNIEXPORT jbyteArray JNICALL Java_mpi_TestLib_referencePack(JNIEnv *env, jclass, jintArray buf,
                                                            jint offset, jint count, jlong type) {
  MPI_Datatype t = reinterpret_cast<MPI_Datatype>(static_cast<std::intptr_t>(type));
  jsize n = env->GetArrayLength(buf);
  jint *copy = static_cast<jint *>(malloc(sizeof(jint) * (n > 0 ? n : 1)));
  env->GetIntArrayRegion(buf, 0, n, copy);
  int size = 0;
  PMPI_Pack_size(count, t, MPI_COMM_WORLD, &size);
  char *out = static_cast<char *>(malloc(size > 0 ? size : 1));
  int position = 0;
  PMPI_Pack(copy + offset, count, t, out, size, &position, MPI_COMM_WORLD);
  jbyteArray result = env->NewByteArray(position);
  env->SetByteArrayRegion(result, 0, position, reinterpret_cast<jbyte *>(out));
  free(out);
  free(copy);
  return result;
}

// Takes the area of getMPIBuf for count items of type at offset of buf,
// overwrites it with bytes (of the area's size) and ends it, so the array
// receives bytes unpacked. Returns false, ending the area unchanged, when
// the sizes differ.
JNIEXPORT jboolean JNICALL Java_mpi_TestLib_unpack(JNIEnv *env, jclass, jobject buf, jint offset,
                                                   jint count, jlong type, jint code,
                                                   jbyteArray bytes) {
  MPI_Datatype t = reinterpret_cast<MPI_Datatype>(static_cast<std::intptr_t>(type));
  int size = -1;
  void *area = getMPIBuf(&size, env, buf, offset, count, t, MPI_COMM_WORLD, code);
  jboolean fits = size == env->GetArrayLength(bytes) ? JNI_TRUE : JNI_FALSE;
  if (fits) {
    env->GetByteArrayRegion(bytes, 0, size, static_cast<jbyte *>(area));
  }
  releaseMPIBuf(env, buf, offset, count, t, MPI_COMM_WORLD, area, size, code);
  return fits;
}

}  // extern "C"

extern "C" {

// A duplicate of MPI_COMM_WORLD, as a handle, for the communicator's free.
JNIEXPORT jlong JNICALL Java_mpi_TestLib_dupWorld(JNIEnv *, jclass) {
  MPI_Comm comm = MPI_COMM_NULL;
  PMPI_Comm_dup(MPI_COMM_WORLD, &comm);
  return static_cast<jlong>(reinterpret_cast<std::intptr_t>(comm));
}

}  // extern "C"
