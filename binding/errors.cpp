// MPI results as Java exceptions, and whether MPI runs.
#include "errors.h"

#include <atomic>
#include <cstdio>

#include "mpibind.h"

namespace {

// mpi.MPIException and its constructor (int code, int errorClass, String
// message), looked up once, on the first error (a static initialised once,
// which C++ makes safe when several threads raise their first error at once).
// A Java front without the class gets java.lang.RuntimeException with the
// same message instead.
struct ExceptionClass {
  jclass cls;      // global reference; null when the class is missing
  jmethodID ctor;  // MPIException(int, int, String)
};

ExceptionClass lookUpException(JNIEnv *env) {
  ExceptionClass found = {nullptr, nullptr};
  jclass cls = env->FindClass("mpi/MPIException");
  if (cls == nullptr) {
    env->ExceptionClear();  // a front of its own without the class: RuntimeException serves
    return found;
  }
  jmethodID ctor = env->GetMethodID(cls, "<init>", "(IILjava/lang/String;)V");
  if (ctor == nullptr) {
    env->ExceptionClear();
    env->DeleteLocalRef(cls);
    return found;
  }
  found.cls = static_cast<jclass>(env->NewGlobalRef(cls));
  found.ctor = found.cls != nullptr ? ctor : nullptr;
  env->ExceptionClear();  // a failed NewGlobalRef: RuntimeException serves
  env->DeleteLocalRef(cls);
  return found;
}

const ExceptionClass &mpiException(JNIEnv *env) {
  static const ExceptionClass found = lookUpException(env);
  return found;
}

// Whether MPI runs. Process-wide and atomic, so safe at every thread level:
// it moves once from unknown to running (noteMpiRunning) and once to ended
// (the hook on MPI_COMM_SELF, which MPI_Finalize runs whichever front end
// calls it, or the binding's Finalize).
enum : int { kUnknown = 0, kRunning = 1, kEnded = 2 };
std::atomic<int> mpiState{kUnknown};

// MPI deletes the attributes of MPI_COMM_SELF first thing in MPI_Finalize.
int endOfMpi(MPI_Comm, int, void *, void *) {
  mpiState.store(kEnded, std::memory_order_release);
  return MPI_SUCCESS;
}

// The state when nothing is known yet: asks MPI, which may have been started
// or ended by the device. MPI_Initialized and MPI_Finalized may be called at
// any time and fail only for a null argument.
int askMpi() {
  int ended = 0, started = 0;
  MPI_Finalized(&ended);
  if (ended) {
    mpiState.store(kEnded, std::memory_order_release);
    return kEnded;
  }
  MPI_Initialized(&started);
  if (!started) {
    return kUnknown;
  }
  noteMpiRunning();
  return mpiState.load(std::memory_order_acquire);
}

}  // namespace

bool knownErrorCode(int code) {
  if (code >= MPI_SUCCESS && code <= MPI_ERR_LASTCODE) {
    return true;
  }
  if (code < MPI_SUCCESS) {
    return false;
  }
  // Codes a program added (MPI_Add_error_code) run up to MPI_LASTUSEDCODE,
  // which MPI keeps while it runs.
  int running = 0, ended = 0;
  MPI_Initialized(&running);
  MPI_Finalized(&ended);
  if (!running || ended) {
    return false;
  }
  int *last = nullptr, flag = 0;
  MPI_Comm_get_attr(MPI_COMM_WORLD, MPI_LASTUSEDCODE, &last, &flag);
  return flag && last != nullptr && code <= *last;
}

void raiseMpiError(JNIEnv *env, int rc, const char *call, const char *javaCall) {
  if (env->ExceptionCheck()) {
    return;  // the first exception stands
  }
  // MPI's own handler ends the job when it is asked about a code it does not
  // know (Open MPI returns a few internal codes without calling the
  // communicator's handler): those are told by number.
  char text[MPI_MAX_ERROR_STRING] = "";
  int length = 0;
  int errorClass = MPI_ERR_UNKNOWN;
  if (!knownErrorCode(rc) || MPI_Error_string(rc, text, &length) != MPI_SUCCESS ||
      MPI_Error_class(rc, &errorClass) != MPI_SUCCESS) {
    snprintf(text, sizeof text, "MPI error code %d, which MPI does not name", rc);
    errorClass = MPI_ERR_UNKNOWN;
  }
  char message[MPI_MAX_ERROR_STRING + 160];
  snprintf(message, sizeof message, "%s in %s: %s", call, javaCall, text);
  const ExceptionClass &ex = mpiException(env);
  if (ex.cls == nullptr) {
    throwJava(env, "java/lang/RuntimeException", message);
    return;  // exception pending
  }
  jstring jmessage = env->NewStringUTF(message);
  if (jmessage == nullptr) {
    return;  // OutOfMemoryError pending
  }
  auto thrown = static_cast<jthrowable>(env->NewObject(ex.cls, ex.ctor, rc, errorClass, jmessage));
  env->DeleteLocalRef(jmessage);
  if (thrown == nullptr) {
    return;  // the constructor's exception pending
  }
  env->Throw(thrown);
  env->DeleteLocalRef(thrown);
}

void noteMpiRunning() {
  int expected = kUnknown;
  if (!mpiState.compare_exchange_strong(expected, kRunning, std::memory_order_acq_rel)) {
    return;  // known already: the hook is in place, or MPI has ended
  }
  // Should MPI refuse the hook, the binding's own Finalize still notes the
  // end; only an end through the device would go unnoticed.
  int keyval = MPI_KEYVAL_INVALID;
  if (MPI_Comm_create_keyval(MPI_COMM_NULL_COPY_FN, endOfMpi, &keyval, nullptr) == MPI_SUCCESS) {
    MPI_Comm_set_attr(MPI_COMM_SELF, keyval, nullptr);
  }
}

void noteMpiEnded() {
  mpiState.store(kEnded, std::memory_order_release);
}

bool mpiRunning() {
  int state = mpiState.load(std::memory_order_acquire);
  return state == kRunning || (state == kUnknown && askMpi() == kRunning);
}

bool notRunning(JNIEnv *env) {
  if (mpiRunning()) {
    return false;
  }
  int state = mpiState.load(std::memory_order_acquire);
  throwJava(env, "java/lang/IllegalStateException",
            state == kEnded ? "MPI has ended (MPI.Finalize or the device's Comm.finish ran): no MPI call may follow"
                            : "MPI has not been started: call MPI.Init first");
  return true;  // exception pending
}

bool callRefused(JNIEnv *env) {
  clearFreeList(env);
  if (env->ExceptionCheck()) {
    return true;  // exception pending from clearFreeList
  }
  return notRunning(env);
}
