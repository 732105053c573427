// Natives of mpi.MessageArea: the native memory that object messages are
// written into before they are sent and received into.
//
// An area is a mapping of kAreaBytes of address space, readable and
// writable, that reserves no memory (MAP_NORESERVE): the kernel gives it a
// page when it is first written. A receive of an object message is posted
// into a whole area (MPI_Irecv of the area's capacity), so a message of any
// size up to the capacity lands in one piece, and the memory it costs is the
// message's own pages. The Java side pools areas and trims those that a large
// message filled (MADV_DONTNEED gives the pages back), see MessageArea.java.
//
// The natives make no MPI call and keep no state: any thread may call them
// at any time, before MPI starts and after it has ended too.
#include "mpi_MessageArea.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "mpibind.h"

namespace {

// The bytes of one area: the capacity of a direct buffer (Integer.MAX_VALUE)
// rounded up to pages.
constexpr size_t kAreaBytes = size_t{1} << 31;

// The page size, for the trims.
size_t pageBytes() {
  static const size_t page = [] {
    long p = sysconf(_SC_PAGESIZE);
    return p > 0 ? static_cast<size_t>(p) : size_t{4096};
  }();
  return page;
}

}  // namespace

extern "C" {

// A new area as a direct buffer of capacity bytes (at most kAreaBytes);
// OutOfMemoryError, naming the system's reason, when the address space cannot
// be had (a limit on it, ulimit -v, or a kernel that accounts every mapping
// in full, vm.overcommit_memory=2).
JNIEXPORT jobject JNICALL Java_mpi_MessageArea_reserve(JNIEnv *env, jclass, jint capacity) {
  void *area = mmap(nullptr, kAreaBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (area == MAP_FAILED) {
    char message[256];
    snprintf(message, sizeof message,
             "no address space for the area of an object message (2 GiB reserved, no memory taken): %s",
             strerror(errno));
    throwJava(env, "java/lang/OutOfMemoryError", message);
    return nullptr;  // exception pending
  }
  // Small pages: a message of a few bytes takes one page, not a huge one.
  madvise(area, kAreaBytes, MADV_NOHUGEPAGE);
  jobject buffer = env->NewDirectByteBuffer(area, capacity);
  if (buffer == nullptr) {
    munmap(area, kAreaBytes);
    return nullptr;  // exception pending
  }
  return buffer;
}

// The address of an area's first byte.
JNIEXPORT jlong JNICALL Java_mpi_MessageArea_address(JNIEnv *env, jclass, jobject buffer) {
  return handleToLong(env->GetDirectBufferAddress(buffer));
}

// Gives back the pages of bytes [keep, touched) of the area at address
// (whole pages only), so that the area holds at most keep bytes of memory;
// the range reads as zeros afterwards.
JNIEXPORT void JNICALL Java_mpi_MessageArea_trim(JNIEnv *, jclass, jlong address, jlong keep, jlong touched) {
  size_t page = pageBytes();
  size_t from = (static_cast<size_t>(keep) + page - 1) / page * page;
  size_t to = (static_cast<size_t>(touched) + page - 1) / page * page;
  if (to > kAreaBytes) {
    to = kAreaBytes;
  }
  if (to > from) {
    madvise(longToHandle<char *>(address) + from, to - from, MADV_DONTNEED);
  }
}

// Unmaps the area at address. Its buffer must be unreachable: the free list
// runs this once the collector has found it so (or once it was released).
JNIEXPORT void JNICALL Java_mpi_MessageArea_unreserve(JNIEnv *, jclass, jlong address) {
  munmap(longToHandle<void *>(address), kAreaBytes);
}

}  // extern "C"
