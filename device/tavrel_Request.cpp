// Natives of tavrel.Request: waiting for one request or for the first of a
// set, and tavrel_complete, the device's own work on the request that finished.
#include "tavrel_Request.h"

#include <cstdio>
#include <cstdlib>

#include "frame.h"
#include "pinned_sends.h"
#include "received.h"
#include "tavrel.h"

namespace {

// Finishes a receive whose first message arrived into the buffer of the
// request: takes its dynamic bytes, from the frame or as a second message
// from the first message's source and tag, into a new byte[] in byte_buf
// (null when L is 0). A receive from MPI_PROC_NULL received nothing and has
// nothing to finish.
void finishReceive(JNIEnv *env, jobject request, int source, const MPI_Status &status) {
  if (source == MPI_PROC_NULL) return;
  jobject buffer = env->GetObjectField(request, tavrel_bufferID);
  NativeBuffer *nb = liveBuffer(env, buffer);
  if (nb == nullptr) return;  // the Buffer was freed: exception pending
  int count;
  MPI_Get_count(&status, MPI_BYTE, &count);
  frame::Sizes sizes;
  if (!checkReceived(env, nb, count, &sizes)) return;  // malformed frame: exception pending
  takeDynamicBytes(env, buffer, nb, sizes, source, status.MPI_TAG,
                   [env, request] { return toComm(env->GetLongField(request, tavrel_commID)); });
}

// requestId of a Request that no native has posted (nor iwaitany given
// MPI_REQUEST_NULL): the Request constructor leaves it 0, which is no handle
// of the MPI library.
constexpr jlong kNeverPosted = 0;

// The static Request.MPI_REQUEST_NULL (read at each call).
jobject nullRequest(JNIEnv *env) { return env->GetStaticObjectField(tavrel::requestClass, tavrel::requestNullID); }

void raiseNeverPosted(JNIEnv *env, const char *message) {
  raise(env, "java/lang/IllegalStateException", message);
}

// Whether Comm's initialisation has cached the IDs that these natives use
// (the null request's is the last it looks up); else raises
// IllegalStateException. Only a Request that no isend or irecv made can be
// waited for before Comm is initialised.
bool cached(JNIEnv *env) {
  if (tavrel::requestNullID != nullptr) return true;
  raise(env, "java/lang/IllegalStateException",
        "tavrel.Comm is not initialised (or its initialisation failed): the device's IDs are not cached.");
  return false;
}

}  // namespace

// typeTag 1 with opTag 0 is the data request of a two-message send: its
// message has gone, so its pinned dynamic bytes are released, then the header
// request is waited for through its iwait(). opTag 1 finishes a receive.
// Anything else has nothing left to do.
//
// Once its work is done, typeTag becomes 0 (nothing left), so that waiting on
// a completed request again does nothing more. A receive's is done at once:
// its message is taken, whatever comes of its dynamic bytes. A send's is done
// once its header request's iwait has returned; when that throws, a later
// iwait on the data request waits for the header request again.
void tavrel_complete(JNIEnv *env, jobject request, int source, MPI_Status status) {
  if (env->GetIntField(request, tavrel_typeTagID) != 1) return;
  int op = env->GetIntField(request, tavrel_opTagID);
  if (op == 0) {
    pinned::release(env, request);
    jobject header = env->GetObjectField(request, tavrel_hdrReqID);
    if (header != nullptr) {
      jobject headerStatus = env->CallObjectMethod(header, tavrel_iwaitID);
      if (env->ExceptionCheck()) return;  // the header request's iwait threw: pending, work left
      env->DeleteLocalRef(headerStatus);  // not used
    }
    env->SetIntField(request, tavrel_typeTagID, 0);
    return;
  }
  if (op == 1) {
    env->SetIntField(request, tavrel_typeTagID, 0);
    finishReceive(env, request, source, status);
  }
}

// Waits for the request, stores the finished handle (MPI_REQUEST_NULL) back,
// completes it and returns a new Status with the message's source and tag.
// The null request (Request.MPI_REQUEST_NULL) is waited for as
// MPI_REQUEST_NULL, also before iwaitany has given it that handle; any other
// Request that was never posted raises IllegalStateException, nothing waited
// for. The Status is made first: when it cannot be, nothing is waited for
// and the request stays as it was.
JNIEXPORT jobject JNICALL Java_tavrel_Request_iwait(JNIEnv *env, jobject self) {
  if (!cached(env)) return nullptr;  // Comm not initialised: exception pending
  MPI_Request mpiRequest = requestOf(env, self);
  if (toJlong(mpiRequest) == kNeverPosted) {
    if (!env->IsSameObject(self, nullRequest(env))) {
      raiseNeverPosted(env, "Request has not been posted.");
      return nullptr;
    }
    mpiRequest = MPI_REQUEST_NULL;
  }
  jobject status = newStatus(env);
  if (status == nullptr) return nullptr;  // OutOfMemoryError pending, nothing waited for
  MPI_Status mpiStatus;
  MPI_Wait(&mpiRequest, &mpiStatus);
  setRequestId(env, self, mpiRequest);
  setStatus(env, status, mpiStatus);
  tavrel_complete(env, self, mpiStatus.MPI_SOURCE, mpiStatus);
  return status;  // with an exception pending from completion, Java ignores it
}

// Waits for the first of the requests to finish and completes it. Every
// element gets its handle back as MPI_Waitany left it; the null request
// (Request.MPI_REQUEST_NULL, recognised by identity) stands for
// MPI_REQUEST_NULL. A null element is an empty slot: inactive, like the null
// request, and never written to. Returns the one shared Status, with index
// MPI_UNDEFINED when no element held an active request. A null array raises
// NullPointerException, an element that was never posted
// IllegalStateException, before anything is waited for or changed.
JNIEXPORT jobject JNICALL Java_tavrel_Request_iwaitany(JNIEnv *env, jclass, jobjectArray requests) {
  if (!cached(env)) return nullptr;  // Comm not initialised: exception pending
  if (requests == nullptr) {
    raiseNull(env, "requests");
    return nullptr;
  }
  jsize n = env->GetArrayLength(requests);
  MPI_Request *handles = static_cast<MPI_Request *>(std::calloc(static_cast<size_t>(n) + 1, sizeof(MPI_Request)));
  if (handles == nullptr) {
    tavrel_outOfMemoryError(env);
    return nullptr;  // OutOfMemoryError pending, nothing waited for
  }
  jobject nullReq = nullRequest(env);
  for (jsize i = 0; i < n; i++) {
    jobject element = env->GetObjectArrayElement(requests, i);
    bool neverPosted = false;
    if (element == nullptr || env->IsSameObject(element, nullReq)) {
      handles[i] = MPI_REQUEST_NULL;
    } else {
      handles[i] = requestOf(env, element);
      neverPosted = toJlong(handles[i]) == kNeverPosted;
    }
    env->DeleteLocalRef(element);  // only a few local references are guaranteed in a loop
    if (neverPosted) {
      std::free(handles);
      char message[80];
      std::snprintf(message, sizeof message, "Request at index %d has not been posted.", static_cast<int>(i));
      raiseNeverPosted(env, message);
      return nullptr;
    }
  }

  jobject status = env->NewLocalRef(tavrel_staticStatusObject);
  if (status == nullptr) {
    std::free(handles);
    tavrel_outOfMemoryError(env);
    return nullptr;  // no room for the reference: OutOfMemoryError pending, nothing waited for
  }

  int index;
  MPI_Status mpiStatus;
  MPI_Waitany(n, handles, &index, &mpiStatus);

  setStatus(env, status, mpiStatus);
  env->SetIntField(status, tavrel_indexID, index);
  for (jsize i = 0; i < n; i++) {
    jobject element = env->GetObjectArrayElement(requests, i);
    if (element == nullptr) continue;  // an empty slot
    setRequestId(env, element, handles[i]);
    env->DeleteLocalRef(element);
  }
  if (index != MPI_UNDEFINED) {
    jobject finished = env->GetObjectArrayElement(requests, index);
    tavrel_complete(env, finished, mpiStatus.MPI_SOURCE, mpiStatus);
  }
  std::free(handles);
  return status;
}
