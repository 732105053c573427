// pairscore MODEL ASSIGNMENTS
//
// Loads the pairwise model from MODEL, then prints one line per complete
// record of ASSIGNMENTS: its number, the labels and codes of the chosen
// values, and the total score.  Standard output carries only these lines;
// problems with the files go to standard error, one line each.
//
// Exit status: 0 at the end of ASSIGNMENTS, 1 (nothing printed) for a wrong
// number of arguments, 2 for a file that cannot be opened or read or does
// not hold what is expected, and for lines that could not be written.
#include "pairscore.h"

// Output is written in large chunks; the lines are the same.
static const size_t outputBufferSize = 1 << 16;

static int run(const char* modelPath, const char* assignmentPath)
{
    InputFile model, assignments;
    if (!openInput(&model, modelPath, "model") || !openInput(&assignments, assignmentPath, "assignment"))
        return 2;
    if (!loadModel(&model))
        return 2;
    return scoreRecords(&assignments);
}

int main(int argc, char** argv)
{
    if (argc != 3)
        return 1;
    setvbuf(stdout, nullptr, _IOFBF, outputBufferSize);
    int status = run(argv[1], argv[2]);
    if (!finishOutput())
        status = 2;
    writeProblem();
    return status;
}
