// The hooks of the tests (testhooks.h): counters read through the modules
// that keep them, the armed failure of an allocation, and a native that takes
// its loans in the wrong order.
#include "testhooks.h"

#include <atomic>

#include "mpi_buffers.h"
#include "p2p.h"

namespace {

// The allocations and lends still to succeed before the armed failure; -1
// when none is armed. Process-wide and atomic, so safe at every thread level:
// a test arms it on one thread, and any thread's allocation may take it.
std::atomic<int> failCountdown{-1};

}  // namespace

bool injectedFailure() {
  int left = failCountdown.load(std::memory_order_relaxed);
  while (left >= 0) {
    if (failCountdown.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
      return left == 0;
    }
  }
  return false;
}

extern "C" {

void mpibind_test_count_records(void) {
  startCountingRecords();
}

int mpibind_test_records_alive(void) {
  return pendingRecordsAlive();
}

size_t mpibind_test_scratch_bytes(void) {
  return scratchBytesHeld();
}

unsigned long long mpibind_test_bytes_copied(void) {
  return arrayBytesCopied();
}

int mpibind_test_loans_out(void) {
  return loansOutstanding();
}

jlong mpibind_test_in_place_bytes(void) {
  return inPlaceBytes();
}

void mpibind_test_set_in_place_bytes(jlong bytes) {
  setInPlaceBytes(bytes);
}

void mpibind_test_release_scratch(void) {
  releaseScratch();
}

void mpibind_test_fail_allocation(int after) {
  failCountdown.store(after < 0 ? -1 : after, std::memory_order_relaxed);
}

jboolean mpibind_test_lend_swapped(JNIEnv *env, jobject recvbuf, jint roffset, jobject sendbuf, jint soffset,
                                   jint code) {
  CallLoans loans(env);
  void *sendAt = nullptr, *recvAt = nullptr;
  bool lent = loans.send(sendbuf, code, soffset, &sendAt) && loans.receive(recvbuf, code, roffset, &recvAt);
  loans.release(false);
  return lent ? JNI_TRUE : JNI_FALSE;
}

}  // extern "C"
