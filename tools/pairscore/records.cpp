// Reading, scoring and printing the records of the assignment file.
#include "pairscore.h"

#include <cstdlib>

long long recordNumber;
int* assignment;

// Records per batch: enough that a batch reads most entries of every pair
// table, while the batch's values stay within the fast caches.
static const int batchRecordLimit = 2048;
static const int batchValueBudget = 1 << 18;

RecordRead readAssignment(const InputFile* assignments, long long number)
{
    FILE* in = assignments->stream;
    // The lead-in (a number and a word) is skipped; whether it matched is
    // not examined: the value reads below meet the end of the file or a bad
    // token, and stop there.  Only a read that failed before the end of the
    // file (EOF without the end-of-file flag: the C library could not hold a
    // long token) stops here, as the value reads would start inside it.
    if (fscanf(in, "%*f %*s:") == EOF && !feof(in)) {
        reportShortRead(assignments, EOF, "a lead-in", "record %lld, lead-in", number);
        return recordMalformed;
    }
    for (int i = 0; i < variableCount; ++i) {
        // Read wide so that a number beyond the int range is refused, not wrapped.
        long long index;
        int got = fscanf(in, "%lld", &index);
        if (got == EOF) {
            // The end of the file ends the run, also inside a record: a
            // record cut short is dropped.
            if (feof(in) && !ferror(in))
                return assignmentsEnded;
            reportShortRead(assignments, got, "a value index", "record %lld, variable %d", number, i);
            return recordMalformed;
        }
        if (got != 1) {
            // Also a token cut by the end of the file, such as a lone "-".
            reportProblem(assignments, "record %lld, variable %d: not a number, expected a value index", number, i);
            return recordMalformed;
        }
        if (index < 0 || index >= domainSize[i]) {
            reportProblem(assignments, "record %lld, variable %d: value index %s out of range, expected 0 to %d",
                          number, i, shown(index).text, domainSize[i] - 1);
            return recordMalformed;
        }
        assignment[i] = (int)index;
    }
    return recordComplete;
}

void printAssignment()
{
    int n = variableCount;
    printf("%lld:", recordNumber);
    for (int i = 0; i < n; ++i)
        printf(" %s", valueLabel[i][assignment[i]]);
    putchar(':');
    for (int i = 0; i < n; ++i)
        printf(" %d", valueCode[i][assignment[i]]);
    putchar(':');
}

bool openBatch(RecordBatch* batch, bool oneAtATime)
{
    int capacity = oneAtATime ? 1 : batchValueBudget / variableCount;
    batch->capacity = capacity < 1 ? 1 : capacity > batchRecordLimit ? batchRecordLimit : capacity;
    batch->count = 0;
    batch->values = (int*)malloc((size_t)variableCount * batch->capacity * sizeof(int));
    batch->scores = (double*)malloc(batch->capacity * sizeof(double));
    return batch->values != nullptr && batch->scores != nullptr;
}

void closeBatch(RecordBatch* batch)
{
    free(batch->values);
    free(batch->scores);
    batch->values = nullptr;
    batch->scores = nullptr;
}

RecordRead readBatch(const InputFile* assignments, RecordBatch* batch)
{
    int n = variableCount;
    int capacity = batch->capacity;
    batch->count = 0;
    while (batch->count < capacity) {
        RecordRead read = readAssignment(assignments, recordNumber + batch->count + 1);
        if (read != recordComplete)
            return read;
        int* column = batch->values + batch->count;
        for (int i = 0; i < n; ++i)
            column[(size_t)i * capacity] = assignment[i];
        ++batch->count;
    }
    return recordComplete;
}

void scoreAssignments(RecordBatch* batch)
{
    int n = variableCount;
    int count = batch->count;
    size_t capacity = batch->capacity;
    double* s = batch->scores;
    for (int r = 0; r < count; ++r)
        s[r] = scoreOffset;
    for (int i = 0; i < n; ++i) {
        const double* unary = unaryScore[i];
        const int* xi = batch->values + i * capacity;
        for (int r = 0; r < count; ++r)
            s[r] = unary[xi[r]] + s[r];
    }
    for (int i = 0; i < n - 1; ++i) {
        const int* xi = batch->values + i * capacity;
        for (int j = i + 1; j < n; ++j) {
            const double* table = pairScore[(size_t)i * n + j];
            const int* xj = batch->values + j * capacity;
            size_t columns = domainSize[j];
            for (int r = 0; r < count; ++r)
                s[r] = table[xi[r] * columns + xj[r]] + s[r];
        }
    }
}

void printBatch(const RecordBatch* batch)
{
    int n = variableCount;
    for (int r = 0; r < batch->count; ++r) {
        for (int i = 0; i < n; ++i)
            assignment[i] = batch->values[(size_t)i * batch->capacity + r];
        ++recordNumber;
        printAssignment();
        printf(" %lf\n", batch->scores[r]);
    }
}

int scoreRecords(const InputFile* assignments, bool oneAtATime)
{
    RecordBatch batch;
    int status;
    if (!openBatch(&batch, oneAtATime)) {
        reportProblem(assignments, "cannot allocate room for the records of %d variables", variableCount);
        status = 2;
    } else {
        // Once a write has failed the lines are lost: reading on would be
        // for nothing.
        RecordRead read;
        bool written;
        do {
            read = readBatch(assignments, &batch);
            scoreAssignments(&batch);
            printBatch(&batch);
            written = outputWritten();
        } while (read == recordComplete && written);
        status = read == assignmentsEnded && written ? 0 : 2;
    }
    closeBatch(&batch);
    return status;
}
