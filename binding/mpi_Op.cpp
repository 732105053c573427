// Natives of mpi.Op: binds an operation object to a predefined reduction
// operation by code, frees operations; the user operations (MPI_Op_create
// with a C function per slot that calls the Java function), the binding's
// own MINLOC and MAXLOC on the pairs MPI does not predefine, MPI_Op_commutative
// and MPI_Reduce_local.
#include "mpi_Op.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <utility>

#include "mpibind.h"
#include "user_ops.h"

extern "C" {

jfieldID OphandleID = nullptr;

}  // extern "C"

namespace {

// The predefined operations by code (MINLOC before MAXLOC).
const MPI_Op Ops[13] = {
    MPI_OP_NULL, MPI_MAX,  MPI_MIN, MPI_SUM,  MPI_PROD,   MPI_LAND,   MPI_BAND,
    MPI_LOR,     MPI_BOR,  MPI_LXOR, MPI_BXOR, MPI_MINLOC, MPI_MAXLOC,
};

// The binding's own MINLOC and MAXLOC on SHORT2 and LONG2 (startPairOps),
// which run no Java. Written once, by the thread that starts MPI, before any
// other thread may call MPI; atomic all the same, so any thread reads them
// whole: safe at every thread level.
std::atomic<MPI_Op> pairOps[4] = {{MPI_OP_NULL}, {MPI_OP_NULL}, {MPI_OP_NULL}, {MPI_OP_NULL}};

// ---- User operations ----
//
// MPI's C function of an operation gets the two buffers, a count and the
// datatype, and no pointer of its own; so each slot has a C function of its
// own (a trampoline), and the Java side keeps the slot's Java function
// (UserOps). MPI calls it on the thread that runs the reduction, inside
// MPI: the trampoline finds that thread's JNI environment, hands the items
// to Op.callUser as direct buffers over MPI's memory, and keeps for the
// thread any exception the Java side throws (MPI may call it again, and no
// JNI exception may stay pending inside MPI).

// The slots of user functions: operations that may exist at once.
constexpr int kUserSlots = 256;

// The operation each slot's trampoline serves (Java_mpi_Op_create), and the
// non-blocking reductions with it now in flight (reducesWith, p2p.h): a
// freed operation's slot keeps its function until they have ended
// (UserOps.release). Atomic: any thread makes operations and posts and ends
// reductions at THREAD_MULTIPLE; safe at every thread level.
std::atomic<MPI_Op> slotOps[kUserSlots] = {};
std::atomic<int> slotReductions[kUserSlots] = {};

// mpi.Op and its static method callUser, cached once by Op.initUserOps
// (written before any user operation exists; read by any thread after).
jclass opClass = nullptr;
jmethodID callUserID = nullptr;

// Items of one call of a Java function are given at most this many bytes of
// span (at least one item), so that the arrays a function is handed stay
// small whatever the count.
constexpr int64_t kChunkBytes = int64_t{4} << 20;

// An exception a user function threw on this thread, kept (a global
// reference) until the native that ran the reduction raises it; lost is set
// when the JVM had no memory for the reference. Per thread (thread_local),
// so safe at every thread level.
struct KeptFailure {
  jthrowable thrown;
  bool lost;
};
thread_local KeptFailure kept = {nullptr, false};

// The JNI environment of the calling thread: a thread that called a
// reduction is the JVM's already; any other thread is attached as a daemon.
// Null when the JVM refuses.
JNIEnv *threadEnv() {
  JNIEnv *env = nullptr;
  if (bindingVm == nullptr) {
    return nullptr;
  }
  jint rc = bindingVm->GetEnv(reinterpret_cast<void **>(&env), JNI_VERSION_1_8);
  if (rc == JNI_EDETACHED) {
    rc = bindingVm->AttachCurrentThreadAsDaemon(reinterpret_cast<void **>(&env), nullptr);
  }
  return rc == JNI_OK ? env : nullptr;
}

// Takes the pending exception off the thread into kept (the first one
// stands), so that none is pending when control goes back to MPI.
void keepPending(JNIEnv *env) {
  jthrowable thrown = env->ExceptionOccurred();
  env->ExceptionClear();
  if (thrown == nullptr) {
    return;
  }
  if (kept.thrown == nullptr && !kept.lost) {
    kept.thrown = static_cast<jthrowable>(env->NewGlobalRef(thrown));
    kept.lost = kept.thrown == nullptr;
    env->ExceptionClear();  // a failed NewGlobalRef: lost says so
  }
  env->DeleteLocalRef(thrown);
}

// Keeps a new exception of class cls with message (as keepPending).
void keepNew(JNIEnv *env, const char *cls, const char *message) {
  throwJava(env, cls, message);
  keepPending(env);
}

// Hands items [0, len) of datatype, at invec and inoutvec, to the Java
// function of slot, in chunks of at most kChunkBytes of span. The span of
// n items reaches from their true lower bound to the last item's true upper
// bound: MPI's memory for them.
void runUserOp(int slot, void *invec, void *inoutvec, int *len, MPI_Datatype *datatype) {
  if (kept.thrown != nullptr || kept.lost || len == nullptr || *len <= 0) {
    return;  // a function that threw is not run again in this call
  }
  JNIEnv *env = threadEnv();
  if (env == nullptr) {
    return;  // not a thread of the JVM: nothing can run
  }
  if (env->ExceptionCheck()) {
    keepPending(env);
    return;
  }
  MPI_Count lb = 0, extent = 0, trueLb = 0, trueExtent = 0;
  if (MPI_Type_get_extent_x(*datatype, &lb, &extent) != MPI_SUCCESS ||
      MPI_Type_get_true_extent_x(*datatype, &trueLb, &trueExtent) != MPI_SUCCESS) {
    keepNew(env, "java/lang/IllegalStateException", "MPI could not tell the bounds of a user operation's datatype");
    return;
  }
  int64_t step = extent < 0 ? -extent : extent;
  int perCall = step == 0 ? *len : static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(*len, kChunkBytes / step)));
  for (int first = 0; first < *len; first += perCall) {
    int n = std::min(perCall, *len - first);
    __int128 last = static_cast<__int128>(n - 1) * extent;
    __int128 lo = trueLb + std::min<__int128>(0, last);
    __int128 hi = static_cast<__int128>(trueLb) + trueExtent + std::max<__int128>(0, last);
    if (hi <= lo) {
      continue;  // no data to combine
    }
    if (hi - lo > INT_MAX) {
      keepNew(env, "java/lang/IllegalArgumentException",
              "an item of a user operation's datatype spans more bytes than a ByteBuffer holds");
      return;
    }
    __int128 at = static_cast<__int128>(first) * extent + lo;
    jobject in = env->NewDirectByteBuffer(static_cast<char *>(invec) + static_cast<ptrdiff_t>(at),
                                          static_cast<jlong>(hi - lo));
    jobject inout = in != nullptr ? env->NewDirectByteBuffer(static_cast<char *>(inoutvec) + static_cast<ptrdiff_t>(at),
                                                             static_cast<jlong>(hi - lo))
                                  : nullptr;
    if (inout == nullptr) {
      if (in != nullptr) env->DeleteLocalRef(in);
      if (!env->ExceptionCheck()) {
        throwJava(env, "java/lang/OutOfMemoryError", "no direct buffer for the items of a user operation");
      }
      keepPending(env);
      return;
    }
    env->CallStaticVoidMethod(opClass, callUserID, slot, in, inout, static_cast<jlong>(-lo), n,
                              handleToLong(*datatype));
    env->DeleteLocalRef(in);
    env->DeleteLocalRef(inout);
    if (env->ExceptionCheck()) {
      keepPending(env);
      return;
    }
  }
}

template <int K>
void trampoline(void *invec, void *inoutvec, int *len, MPI_Datatype *datatype) {
  runUserOp(K, invec, inoutvec, len, datatype);
}

template <int... K>
constexpr std::array<MPI_User_function *, sizeof...(K)> trampolinesOf(std::integer_sequence<int, K...>) {
  return {&trampoline<K>...};
}

// The C function of each slot.
constexpr std::array<MPI_User_function *, kUserSlots> kTrampolines =
    trampolinesOf(std::make_integer_sequence<int, kUserSlots>{});

// ---- MINLOC and MAXLOC on the pairs MPI does not predefine ----
//
// SHORT2 and LONG2 are two elements of the value's type (a value and an
// index); the front hands MPI the pair datatype itself, so *len counts
// pairs. MPI's rule: the larger (MAXLOC) or smaller (MINLOC) value wins; of
// equal values, the smaller index.
template <typename T, bool kMax>
void pairLoc(void *invec, void *inoutvec, int *len, MPI_Datatype *) {
  const T *in = static_cast<const T *>(invec);
  T *inout = static_cast<T *>(inoutvec);
  for (int i = 0; i < *len; i++) {
    T value = in[2 * i], index = in[2 * i + 1];
    T other = inout[2 * i], otherIndex = inout[2 * i + 1];
    bool wins = kMax ? value > other : value < other;
    if (wins || (value == other && index < otherIndex)) {
      inout[2 * i] = value;
      inout[2 * i + 1] = index;
    }
  }
}

}  // namespace

bool userOpFailed() {
  return kept.thrown != nullptr || kept.lost;
}

bool raiseUserOpFailure(JNIEnv *env) {
  if (!userOpFailed()) {
    return false;
  }
  jthrowable thrown = kept.thrown;
  bool lost = kept.lost;
  kept = {nullptr, false};
  if (env->ExceptionCheck()) {
    if (thrown != nullptr) env->DeleteGlobalRef(thrown);
    return true;  // the exception pending already stands
  }
  if (lost) {
    throwJava(env, "java/lang/OutOfMemoryError",
              "a user operation's function threw, and the JVM had no memory to keep its exception");
    return true;
  }
  env->Throw(thrown);
  env->DeleteGlobalRef(thrown);
  return true;
}

extern "C" {

// Caches the field ID of handle; a missing field is a NoSuchFieldError naming it.
JNIEXPORT void JNICALL Java_mpi_Op_init(JNIEnv *env, jclass cls) {
  OphandleID = fieldOf(env, cls, "mpi.Op", "handle", "J");
}

// Stores the predefined operation of code into handle; a code outside 0..12
// leaves handle unchanged.
JNIEXPORT void JNICALL Java_mpi_Op_GetOp(JNIEnv *env, jobject self, jint code) {
  if (code < 0 || code >= 13) {
    return;
  }
  setHandle(env, self, OphandleID, Ops[code]);
}

// Frees the operation unless it is MPI_OP_NULL; handle is not written.
JNIEXPORT void JNICALL Java_mpi_Op_free(JNIEnv *env, jobject self) {
  MPI_Op op = getOp(env, self);
  if (op != MPI_OP_NULL) {
    mpiFailed(env, MPI_Op_free(&op), "MPI_Op_free", "Op.Free");
  }
}

// Caches mpi.Op and its method callUser, which the trampolines call; a
// missing method leaves NoSuchMethodError pending, naming it. Makes no MPI call.
JNIEXPORT void JNICALL Java_mpi_Op_initUserOps(JNIEnv *env, jclass cls) {
  jmethodID call =
      staticMethodOf(env, cls, "mpi.Op", "callUser", "(ILjava/nio/ByteBuffer;Ljava/nio/ByteBuffer;JIJ)V");
  if (call == nullptr) {
    return;  // NoSuchMethodError pending
  }
  auto global = static_cast<jclass>(env->NewGlobalRef(cls));
  if (global == nullptr) {
    throwOutOfMemoryError(env, "no global reference for mpi.Op");
    return;  // exception pending
  }
  opClass = global;
  callUserID = call;
}

// The number of slots of user functions. Makes no MPI call.
JNIEXPORT jint JNICALL Java_mpi_Op_userSlots(JNIEnv *, jclass) {
  return kUserSlots;
}

// MPI_Op_create with the trampoline of slot: the handle of a new operation.
JNIEXPORT jlong JNICALL Java_mpi_Op_create(JNIEnv *env, jclass, jint slot, jboolean commute) {
  if (notRunning(env)) {
    return 0;  // exception pending
  }
  if (slot < 0 || slot >= kUserSlots) {
    throwJava(env, "java/lang/IllegalArgumentException", "no such slot of a user operation");
    return 0;  // exception pending
  }
  MPI_Op op = MPI_OP_NULL;
  if (mpiFailed(env, MPI_Op_create(kTrampolines[slot], commute ? 1 : 0, &op), "MPI_Op_create", "Op.Op")) {
    return 0;  // exception pending
  }
  for (std::atomic<MPI_Op> &served : slotOps) {
    MPI_Op same = op;
    served.compare_exchange_strong(same, MPI_OP_NULL);  // a freed operation's handle, made again by MPI
  }
  slotOps[slot].store(op, std::memory_order_release);
  return handleToLong(op);
}

// Whether reductions with the operation of slot are in flight.
JNIEXPORT jboolean JNICALL Java_mpi_Op_inFlight(JNIEnv *, jclass, jint slot) {
  return slot >= 0 && slot < kUserSlots && slotReductions[slot].load(std::memory_order_acquire) > 0 ? JNI_TRUE
                                                                                                     : JNI_FALSE;
}

// MPI_Op_commutative.
JNIEXPORT jboolean JNICALL Java_mpi_Op_commutative(JNIEnv *env, jclass, jlong handle) {
  if (notRunning(env)) {
    return JNI_FALSE;  // exception pending
  }
  int flag = 0;
  mpiFailed(env, MPI_Op_commutative(longToHandle<MPI_Op>(handle), &flag), "MPI_Op_commutative",
            "Op.Is_commutative");
  return flag != 0 ? JNI_TRUE : JNI_FALSE;
}

// The binding's MINLOC and MAXLOC on SHORT2, then on LONG2 (commutative):
// the handles of four new operations, made once MPI runs (MPI.Init).
JNIEXPORT jlongArray JNICALL Java_mpi_Op_startPairOps(JNIEnv *env, jclass) {
  if (notRunning(env)) {
    return nullptr;  // exception pending
  }
  MPI_User_function *functions[4] = {pairLoc<int16_t, false>, pairLoc<int16_t, true>, pairLoc<int64_t, false>,
                                     pairLoc<int64_t, true>};
  jlong handles[4] = {};
  for (int i = 0; i < 4; i++) {
    MPI_Op op = MPI_OP_NULL;
    if (mpiFailed(env, MPI_Op_create(functions[i], 1, &op), "MPI_Op_create", "MPI.Init")) {
      return nullptr;  // exception pending
    }
    handles[i] = handleToLong(op);
    pairOps[i].store(op, std::memory_order_release);
  }
  jlongArray result = env->NewLongArray(4);
  if (result == nullptr) {
    return nullptr;  // OutOfMemoryError pending
  }
  env->SetLongArrayRegion(result, 0, 4, handles);
  return result;
}

// MPI_Reduce_local: inoutbuf is lent first, as a receive side that is
// copied in (MPI reads it), inbuf second.
JNIEXPORT void JNICALL Java_mpi_Op_reduceLocal(JNIEnv *env, jobject self, jobject inbuf, jint inoffset,
                                               jobject inoutbuf, jint inoutoffset, jint count, jobject type) {
  MPI_Datatype mtype = getDatatype(env, type);
  jint code = getBaseType(env, type);
  MPI_Op op = getOp(env, self);
  if (notRunning(env)) {
    return;  // exception pending
  }
  CallLoans loans(env);
  void *inout = nullptr, *in = nullptr;
  if (!loans.receive(inoutbuf, code, inoutoffset, &inout) || !loans.send(inbuf, code, inoffset, &in)) {
    loans.release(false);
    return;  // exception pending
  }
  int rc = MPI_Reduce_local(in, inout, count, mtype, op);
  bool failed = userOpFailed(op);
  loans.release(rc == MPI_SUCCESS && !failed);
  raiseUserOpFailure(env, op);
  mpiFailed(env, rc, "MPI_Reduce_local", "Op.Reduce_local");
}

}  // extern "C"

bool isUserOperation(MPI_Op op) {
  if (op == MPI_REPLACE || op == MPI_NO_OP) {
    return false;
  }
  for (MPI_Op predefined : Ops) {
    if (op == predefined) {
      return false;
    }
  }
  for (const std::atomic<MPI_Op> &own : pairOps) {
    if (op == own.load(std::memory_order_acquire)) {
      return false;
    }
  }
  return true;
}

bool userOpFailed(MPI_Op op) {
  return isUserOperation(op) && userOpFailed();
}

bool raiseUserOpFailure(JNIEnv *env, MPI_Op op) {
  return isUserOperation(op) && raiseUserOpFailure(env);
}

int userOpSlot(MPI_Op op) {
  if (op == MPI_OP_NULL) {
    return -1;
  }
  for (int slot = 0; slot < kUserSlots; slot++) {
    if (slotOps[slot].load(std::memory_order_acquire) == op) {
      return slot;
    }
  }
  return -1;
}

void noteSlotInFlight(int slot, bool started) {
  if (slot >= 0 && slot < kUserSlots) {
    slotReductions[slot].fetch_add(started ? 1 : -1, std::memory_order_acq_rel);
  }
}
