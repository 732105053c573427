// The table of pinned dynamic bytes of two-message non-blocking sends.
#include "pinned_sends.h"

#include <cstdlib>

#include "tavrel.h"

namespace pinned {
namespace {

struct Entry {
  jobject request;     // global ref: the data Request of the send
  jbyteArray array;    // global ref: the array whose elements are pinned
  jbyte *elements;     // the pinned elements that MPI reads
};

Entry *entries = nullptr;
int used = 0;
int room = 0;

// Makes room for one more entry. False when the table could not grow
// (nothing changed).
bool reserve() {
  if (used < room) return true;
  int grown = room == 0 ? 8 : room * 2;
  void *p = std::realloc(entries, sizeof(Entry) * static_cast<size_t>(grown));
  if (p == nullptr) return false;
  entries = static_cast<Entry *>(p);
  room = grown;
  return true;
}

}  // namespace

bool hold(JNIEnv *env, jobject dataRequest, jbyteArray array, jbyte *elements) {
  if (!reserve()) {
    tavrel_outOfMemoryError(env);
    return false;  // OutOfMemoryError pending, nothing recorded
  }
  // NewGlobalRef raises nothing when it fails: the error is raised here.
  jobject request = env->NewGlobalRef(dataRequest);
  jobject kept = request == nullptr ? nullptr : env->NewGlobalRef(array);
  if (kept == nullptr) {
    if (request != nullptr) env->DeleteGlobalRef(request);
    tavrel_outOfMemoryError(env);
    return false;  // OutOfMemoryError pending, nothing recorded
  }
  entries[used++] = {request, static_cast<jbyteArray>(kept), elements};
  return true;
}

void release(JNIEnv *env, jobject dataRequest) {
  // Sends usually complete in the order they were posted: search from the oldest.
  for (int i = 0; i < used; i++) {
    if (!env->IsSameObject(entries[i].request, dataRequest)) continue;
    Entry e = entries[i];
    // Keep the order of the remaining entries: move the later ones down.
    for (int j = i + 1; j < used; j++) entries[j - 1] = entries[j];
    used--;
    env->ReleaseByteArrayElements(e.array, e.elements, JNI_ABORT);
    env->DeleteGlobalRef(e.array);
    env->DeleteGlobalRef(e.request);
    return;
  }
}

int count() { return used; }

}  // namespace pinned
