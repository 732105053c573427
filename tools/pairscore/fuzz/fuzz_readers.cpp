// libFuzzer target for the model and assignment readers of pairscore.
//
// An input is a model file, optionally followed by a NUL byte and an
// assignment file.  The model is loaded from memory; when it loads, every
// record of the assignment part is read, scored and printed, as the program
// does: in batches for inputs of even length, one record at a time for
// inputs of odd length.  The tables are freed after each input.
#include "pairscore.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

// Tables of a model the fuzzer may build; larger models are refused as the
// program refuses models that cannot be allocated.
static const size_t fuzzTableLimit = 32u << 20;

// Opens bytes as a read-only stream.  An empty part becomes one blank,
// which every reader treats as the end of the file.
static FILE* openBytes(char* copy, const uint8_t* bytes, size_t size)
{
    if (size == 0) {
        copy[0] = ' ';
        return fmemopen(copy, 1, "r");
    }
    memcpy(copy, bytes, size);
    return fmemopen(copy, size, "r");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tableByteLimit = fuzzTableLimit;
    const uint8_t* split = (const uint8_t*)memchr(data, 0, size);
    size_t modelSize = split != nullptr ? (size_t)(split - data) : size;
    size_t assignmentsSize = split != nullptr ? size - modelSize - 1 : 0;

    char* modelBytes = (char*)malloc(modelSize + 1);
    char* assignmentBytes = (char*)malloc(assignmentsSize + 1);
    InputFile model = {openBytes(modelBytes, data, modelSize), "model"};
    InputFile assignments = {openBytes(assignmentBytes, data + modelSize + 1, assignmentsSize), "assignments"};
    if (model.stream != nullptr && assignments.stream != nullptr && loadModel(&model))
        scoreRecords(&assignments, size % 2 == 1);
    finishOutput();  // also forgets a failed write for the next input
    writeProblem();  // also clears the kept problem for the next input

    if (model.stream != nullptr)
        fclose(model.stream);
    if (assignments.stream != nullptr)
        fclose(assignments.stream);
    free(modelBytes);
    free(assignmentBytes);
    releaseModel();
    return 0;
}
