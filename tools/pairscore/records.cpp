// Reading, scoring and printing the records of the assignment file.
#include "pairscore.h"

long long recordNumber;
int* assignment;

RecordRead readAssignment(const InputFile* assignments)
{
    FILE* in = assignments->stream;
    // The lead-in (a number and a word) is skipped; whether it matched is
    // not examined: the value reads below meet the end of the file or a bad
    // token, and stop there.
    fscanf(in, "%*f %*s:");
    for (int i = 0; i < variableCount; ++i) {
        int got = fscanf(in, "%d", &assignment[i]);
        if (got == EOF) {
            // The end of the file ends the run, also inside a record: a
            // record cut short is dropped.
            if (!ferror(in))
                return assignmentsEnded;
            reportShortRead(assignments, "a value index", "record %lld, variable %d", recordNumber + 1, i);
            return recordMalformed;
        }
        if (got != 1) {
            // Also a token cut by the end of the file, such as a lone "-".
            reportProblem(assignments, "record %lld, variable %d: not a number, expected a value index",
                          recordNumber + 1, i);
            return recordMalformed;
        }
        if (assignment[i] < 0 || assignment[i] >= domainSize[i]) {
            reportProblem(assignments, "record %lld, variable %d: value index %d out of range, expected 0 to %d",
                          recordNumber + 1, i, assignment[i], domainSize[i] - 1);
            return recordMalformed;
        }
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

// Rows of the pair tables that scoring reads are spread over the whole pair
// block, so most reads miss the cache.  Their addresses depend only on the
// assignment, so the rows of a variable some variables ahead are requested
// while the current ones are added up; the additions keep their order.
static const int prefetchDistance = 8;

// Asks for the scores that the pairs (i, j), j > i, contribute.
static void prefetchPairRow(const int* chosen, int i)
{
    int n = variableCount;
    double* const* slot = pairScore + (size_t)i * n;
    size_t row = (size_t)chosen[i] * pairRowLength[i];
    for (int j = i + 1; j < n; ++j)
        __builtin_prefetch(&slot[j][row + chosen[j]], 0, 1);
}

double scoreAssignment()
{
    int n = variableCount;
    const int* chosen = assignment;
    for (int i = 0; i < prefetchDistance && i < n - 1; ++i)
        prefetchPairRow(chosen, i);
    double s = scoreOffset;
    for (int i = 0; i < n; ++i)
        s = unaryScore[i][chosen[i]] + s;
    for (int i = 0; i < n - 1; ++i) {
        if (i + prefetchDistance < n - 1)
            prefetchPairRow(chosen, i + prefetchDistance);
        // Row chosen[i] of the tables of pairs (i, j), j > i: one run.
        double* const* slot = pairScore + (size_t)i * n;
        size_t row = (size_t)chosen[i] * pairRowLength[i];
        for (int j = i + 1; j < n; ++j)
            s = slot[j][row + chosen[j]] + s;
    }
    return s;
}

int scoreRecords(const InputFile* assignments)
{
    for (;;) {
        switch (readAssignment(assignments)) {
        case assignmentsEnded:
            return 0;
        case recordMalformed:
            return 2;
        case recordComplete:
            break;
        }
        ++recordNumber;
        printAssignment();
        printf(" %lf\n", scoreAssignment());
    }
}
