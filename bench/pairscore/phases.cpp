// pairscore with timers: the same loader and record functions, run in the
// same order as the program runs them, with the time of each phase summed
// and reported on stderr.
//
//   pairscore_phases MODEL ASSIGNMENTS > lines
//
// Phases: loading (the model file), reading (lead-ins and value indices),
// scoring (scoreAssignment), printing (the record lines).
#include "pairscore.h"

#include <ctime>

static double now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

int main(int argc, char** argv)
{
    if (argc != 3)
        return 1;
    setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    InputFile model, assignments;
    double start = now();
    if (!openInput(&model, argv[1], "model") || !openInput(&assignments, argv[2], "assignment") ||
        !loadModel(&model)) {
        writeProblem();
        return 2;
    }
    double loaded = now();
    double reading = 0, scoring = 0, printing = 0;
    RecordBatch batch;
    if (!openBatch(&batch, false))
        return 2;
    RecordRead read;
    do {
        double t0 = now();
        read = readBatch(&assignments, &batch);
        double t1 = now();
        scoreAssignments(&batch);
        double t2 = now();
        printBatch(&batch);
        double t3 = now();
        reading += t1 - t0;
        scoring += t2 - t1;
        printing += t3 - t2;
    } while (read == recordComplete);
    int status = read == assignmentsEnded ? 0 : 2;
    closeBatch(&batch);
    fflush(stdout);
    double end = now();
    fprintf(stderr,
            "records %lld\nloading_s %.4f\nreading_s %.4f\nscoring_s %.4f\nprinting_s %.4f\ntotal_s %.4f\n"
            "scoring_ns_per_record %.1f\n",
            recordNumber, loaded - start, reading, scoring, printing, end - start,
            recordNumber > 0 ? scoring / recordNumber * 1e9 : 0.0);
    return status;
}
