// The hooks of the tests: what the test helper libraries read of libmpibind
// (which a JVM cannot see) and the failures they arm. A program never calls
// them. They are exported (MPIBIND_TEST_HOOK) under names of their own, so
// that the export check tells them from the library's interface; nothing
// else internal leaves the library.
#ifndef MPIBIND_TESTHOOKS_H
#define MPIBIND_TESTHOOKS_H

#include <jni.h>

#include <cstddef>

#define MPIBIND_TEST_HOOK __attribute__((visibility("default")))

extern "C" {

// Starts the count of the native records of non-blocking operations; a test
// helper calls it as it loads, before any record exists.
MPIBIND_TEST_HOOK void mpibind_test_count_records(void);

// The native records of non-blocking operations alive now (posted and not
// yet ended, since the count started), by every thread.
MPIBIND_TEST_HOOK int mpibind_test_records_alive(void);

// Bytes of scratch memory the buffer services keep between calls for the
// calling thread.
MPIBIND_TEST_HOOK size_t mpibind_test_scratch_bytes(void);

// Bytes copied between Java arrays and native memory so far, by every thread.
MPIBIND_TEST_HOOK unsigned long long mpibind_test_bytes_copied(void);

// The calling thread's loans of the buffer services now out (0 between calls).
MPIBIND_TEST_HOOK int mpibind_test_loans_out(void);

// Gives back the scratch memory the buffer services keep for the calling
// thread (as MPI.Finalize does), so that its next loans allocate afresh.
MPIBIND_TEST_HOOK void mpibind_test_release_scratch(void);

// The bytes from which the blocking calls lend an array's span in place
// (where the thread level allows), and its setting, for the tests and the
// benchmarks that time both ways.
MPIBIND_TEST_HOOK jlong mpibind_test_in_place_bytes(void);
MPIBIND_TEST_HOOK void mpibind_test_set_in_place_bytes(jlong bytes);

// Arms a failure: of the native allocations and array lends that the
// library makes from now on (malloc, calloc, GetPrimitiveArrayCritical,
// Get<Type>ArrayElements of the services), the first after ones succeed and
// the next one fails as if memory had run out; then none fails any more.
// after < 0 disarms.
MPIBIND_TEST_HOOK void mpibind_test_fail_allocation(int after);

// Takes the two loans of a collective in the wrong order, the send side
// (sendbuf at soffset) first and the receive side (recvbuf at roffset)
// second, as a native would that swapped them, under the plan the Java front
// armed; both of base type code. True when both were lent (and ended);
// false with the exception of the failed loan pending.
MPIBIND_TEST_HOOK jboolean mpibind_test_lend_swapped(JNIEnv *env, jobject recvbuf, jint roffset, jobject sendbuf,
                                                     jint soffset, jint code);

}  // extern "C"

// Inside the library: whether the failure armed by
// mpibind_test_fail_allocation falls on this allocation or lend (counting it).
// One relaxed atomic load when nothing is armed.
bool injectedFailure();

#endif
