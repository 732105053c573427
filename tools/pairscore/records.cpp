// Reading, scoring and printing the records of the assignment file.
#include "pairscore.h"

#include <cstdlib>
#include <cstring>

long long recordNumber;
int* assignment;
char* lineText;

// Bytes printAssignment copies for each label and each code: their texts at
// the longest, " abc" and " -2147483648".
static const size_t labelCopy = 4;
static const size_t codeCopy = 12;
static_assert(labelCopy <= sizeof(PrintedText::bytes) && codeCopy <= sizeof(PrintedText::bytes),
              "a copy stays within the text");

// Records per batch: the pair tables are fetched from memory once per batch
// and then serve every record of it, so a batch should be long; longer ones
// stop paying once a pass's values (four bytes per record and variable) no
// longer stay in the caches.
static const int batchRecordLimit = 8192;
static const int batchValueBudget = 1 << 20;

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

size_t lineTextSize()
{
    return (size_t)variableCount * (labelCopy + codeCopy) + 2;
}

// The labels and codes are copied from their texts, formatted at load with
// " %s" and " %d": the same bytes as printing each of them, without the
// work of a printf call per field.
void printAssignment()
{
    int n = variableCount;
    printf("%lld:", recordNumber);
    char* end = lineText;
    for (int i = 0; i < n; ++i) {
        const PrintedText* text = &labelText[i][assignment[i]];
        memcpy(end, text->bytes, labelCopy);
        end += text->length;
    }
    *end++ = ':';
    for (int i = 0; i < n; ++i) {
        const PrintedText* text = &codeText[i][assignment[i]];
        memcpy(end, text->bytes, codeCopy);
        end += text->length;
    }
    *end++ = ':';
    fwrite(lineText, 1, end - lineText, stdout);
}

bool openBatch(RecordBatch* batch, bool oneAtATime)
{
    int capacity = oneAtATime ? 1 : batchValueBudget / variableCount;
    batch->capacity = capacity < 1 ? 1 : capacity > batchRecordLimit ? batchRecordLimit : capacity;
    batch->count = 0;
    // Rows of the values a power of two long would all fall into the same
    // cache sets; a line of padding between them spreads them out.
    batch->stride = batch->capacity + 16;
    batch->values = (unsigned*)malloc((size_t)variableCount * batch->stride * sizeof(unsigned));
    batch->scores = (double*)malloc(batch->capacity * sizeof(double));
    batch->rowOffsets = (ptrdiff_t*)malloc(batch->capacity * sizeof(ptrdiff_t));
    return batch->values != nullptr && batch->scores != nullptr && batch->rowOffsets != nullptr;
}

void closeBatch(RecordBatch* batch)
{
    free(batch->values);
    free(batch->scores);
    free(batch->rowOffsets);
    batch->values = nullptr;
    batch->scores = nullptr;
    batch->rowOffsets = nullptr;
}

RecordRead readBatch(const InputFile* assignments, RecordBatch* batch)
{
    int n = variableCount;
    int capacity = batch->capacity;
    size_t stride = batch->stride;
    batch->count = 0;
    while (batch->count < capacity) {
        RecordRead read = readAssignment(assignments, recordNumber + batch->count + 1);
        if (read != recordComplete)
            return read;
        unsigned* flat = batch->values + batch->count;
        for (int i = 0; i < n; ++i)
            flat[i * stride] = (unsigned)(valueStart[i] + assignment[i]);
        ++batch->count;
    }
    return recordComplete;
}

// Pair-table entries (8 bytes each) one pass of scoring works on: they
// should stay in the first-level data cache for the whole batch.
static const size_t passEntryBudget = 2048;

// The score of pair (i, j) for values xi and xj lies at xi*pairRowLength(i)
// + valueStart[j] - valueStart[i+1] + xj from the start of the tables of
// variable i: a record's row offset for variable i plus the flat index of
// its value of j.  For each variable i the pairs (i, j) are taken in runs of
// consecutive j whose part of the tables fits passEntryBudget; a pass adds
// one run's terms to every record of the batch, so the entries it reads stay
// in the fastest cache.  Passes go in the order of i and j, so every record
// gets its terms in the fixed order.  Four records are worked on at once,
// so that their sums (each one chain of additions) proceed side by side.
void scoreAssignments(RecordBatch* batch)
{
    size_t n = variableCount;
    int count = batch->count;
    size_t stride = batch->stride;
    const unsigned* values = batch->values;
    double* s = batch->scores;
    ptrdiff_t* rowOffset = batch->rowOffsets;
    const double* unaryByFlat = unaryScore[0];
    for (int r = 0; r < count; ++r)
        s[r] = scoreOffset;
    for (size_t i = 0; i < n; ++i) {
        const unsigned* x = values + i * stride;
        for (int r = 0; r < count; ++r)
            s[r] = unaryByFlat[x[r]] + s[r];
    }
    for (size_t i = 0; i + 1 < n; ++i) {
        // The table of (i, i+1) comes first in the block of variable i.
        const double* tables = pairScore[i * n + i + 1];
        ptrdiff_t rowLength = pairRowLength((int)i);
        ptrdiff_t own = valueStart[i], later = valueStart[i + 1];
        const unsigned* x = values + i * stride;
        for (int r = 0; r < count; ++r)
            rowOffset[r] = (x[r] - own) * rowLength - later;
        size_t rows = domainSize[i];
        for (size_t first = i + 1, end; first < n; first = end) {
            // At least one pair per pass, however large its table.
            end = first + 1;
            while (end < n && rows * (valueStart[end + 1] - valueStart[first]) <= passEntryBudget)
                ++end;
            int r = 0;
            for (; r + 4 <= count; r += 4) {
                ptrdiff_t rowA = rowOffset[r], rowB = rowOffset[r + 1];
                ptrdiff_t rowC = rowOffset[r + 2], rowD = rowOffset[r + 3];
                double sumA = s[r], sumB = s[r + 1], sumC = s[r + 2], sumD = s[r + 3];
                for (size_t j = first; j < end; ++j) {
                    const unsigned* y = values + j * stride + r;
                    sumA = tables[rowA + y[0]] + sumA;
                    sumB = tables[rowB + y[1]] + sumB;
                    sumC = tables[rowC + y[2]] + sumC;
                    sumD = tables[rowD + y[3]] + sumD;
                }
                s[r] = sumA;
                s[r + 1] = sumB;
                s[r + 2] = sumC;
                s[r + 3] = sumD;
            }
            for (; r < count; ++r) {
                double sum = s[r];
                for (size_t j = first; j < end; ++j)
                    sum = tables[rowOffset[r] + values[j * stride + r]] + sum;
                s[r] = sum;
            }
        }
    }
}

void printBatch(const RecordBatch* batch)
{
    int n = variableCount;
    for (int r = 0; r < batch->count; ++r) {
        const unsigned* flat = batch->values + r;
        for (int i = 0; i < n; ++i)
            assignment[i] = (int)(flat[i * batch->stride] - valueStart[i]);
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
