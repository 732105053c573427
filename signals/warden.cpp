// libwarden: saving and restoring signal handlers is a no-op here. The JVM
// and MPI keep the dispositions they set themselves; these natives only have
// to exist, so that mpi.MPI can call them, and touch nothing.
#include "mpi_MPI.h"

extern "C" {

JNIEXPORT void JNICALL Java_mpi_MPI_saveSignalHandlers(JNIEnv *, jclass) {}

JNIEXPORT void JNICALL Java_mpi_MPI_restoreSignalHandlers(JNIEnv *, jclass) {}

}  // extern "C"
