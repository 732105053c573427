// Natives of tavrel.Request: waiting for one request or for the first of a
// set, and tavrel_complete, the device's own work on the request that finished.
#include "tavrel_Request.h"

#include <cstdlib>

#include "frame.h"
#include "pinned_sends.h"
#include "received.h"
#include "tavrel.h"

namespace {

// Finishes a receive whose first message arrived into the buffer of the
// request: takes its dynamic bytes, from the frame or as a second message
// from the first message's source and tag, into a new byte[] in byte_buf.
void finishReceive(JNIEnv *env, jobject request, int source, const MPI_Status &status) {
  jobject buffer = env->GetObjectField(request, tavrel_bufferID);
  NativeBuffer *nb = bufferOf(env, buffer);
  int count;
  MPI_Get_count(&status, MPI_BYTE, &count);
  frame::Sizes sizes;
  if (!checkReceived(env, nb, count, &sizes)) return;  // malformed frame: exception pending
  if (sizes.dynamicSize == 0) return;
  takeDynamicBytes(env, buffer, nb, sizes, source, status.MPI_TAG,
                   [env, request] { return toComm(env->GetLongField(request, tavrel_commID)); });
}

}  // namespace

// typeTag 1 with opTag 0 is the data request of a two-message send: its
// message has gone, so its pinned dynamic bytes are released, then the header
// request is waited for through its iwait(). opTag 1 finishes a receive.
// Anything else has nothing left to do.
void tavrel_complete(JNIEnv *env, jobject request, int source, MPI_Status status) {
  if (env->GetIntField(request, tavrel_typeTagID) != 1) return;
  int op = env->GetIntField(request, tavrel_opTagID);
  if (op == 0) {
    pinned::release(env, request);
    jobject header = env->GetObjectField(request, tavrel_hdrReqID);
    jobject headerStatus = env->CallObjectMethod(header, tavrel_iwaitID);
    if (env->ExceptionCheck()) return;  // the header request's iwait threw: pending for the caller
    env->DeleteLocalRef(headerStatus);  // not used
    return;
  }
  if (op == 1) finishReceive(env, request, source, status);
}

// Waits for the request, stores the finished handle (MPI_REQUEST_NULL) back,
// completes it and returns a new Status with the message's source and tag.
JNIEXPORT jobject JNICALL Java_tavrel_Request_iwait(JNIEnv *env, jobject self) {
  MPI_Request mpiRequest = requestOf(env, self);
  MPI_Status mpiStatus;
  MPI_Wait(&mpiRequest, &mpiStatus);
  setRequestId(env, self, mpiRequest);
  jobject status = newStatus(env, mpiStatus);
  if (status == nullptr) return nullptr;  // OutOfMemoryError pending
  tavrel_complete(env, self, mpiStatus.MPI_SOURCE, mpiStatus);
  return status;  // with an exception pending from completion, Java ignores it
}

// Waits for the first of the requests to finish and completes it. Every
// element gets its handle back as MPI_Waitany left it; the null request
// (Request.MPI_REQUEST_NULL, recognised by identity) stands for
// MPI_REQUEST_NULL. Returns the one shared Status, with index MPI_UNDEFINED
// when no element held an active request.
JNIEXPORT jobject JNICALL Java_tavrel_Request_iwaitany(JNIEnv *env, jclass, jobjectArray requests) {
  jsize n = env->GetArrayLength(requests);
  MPI_Request *handles = static_cast<MPI_Request *>(std::calloc(static_cast<size_t>(n) + 1, sizeof(MPI_Request)));
  if (handles == nullptr) {
    tavrel_outOfMemoryError(env);
    return nullptr;  // OutOfMemoryError pending, nothing waited for
  }
  jclass requestClass = env->FindClass("tavrel/Request");
  jfieldID nullID = env->GetStaticFieldID(requestClass, "MPI_REQUEST_NULL", "Ltavrel/Request;");
  jobject nullRequest = env->GetStaticObjectField(requestClass, nullID);
  for (jsize i = 0; i < n; i++) {
    jobject element = env->GetObjectArrayElement(requests, i);
    handles[i] = env->IsSameObject(element, nullRequest) ? MPI_REQUEST_NULL : requestOf(env, element);
    env->DeleteLocalRef(element);  // only a few local references are guaranteed in a loop
  }

  int index;
  MPI_Status mpiStatus;
  MPI_Waitany(n, handles, &index, &mpiStatus);

  jobject status = env->NewLocalRef(tavrel_staticStatusObject);
  env->SetIntField(status, tavrel_sourceID, mpiStatus.MPI_SOURCE);
  env->SetIntField(status, tavrel_tagID, mpiStatus.MPI_TAG);
  env->SetIntField(status, tavrel_indexID, index);
  for (jsize i = 0; i < n; i++) {
    jobject element = env->GetObjectArrayElement(requests, i);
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
