// pairscore MODEL ASSIGNMENTS
//
// Loads the pairwise model from MODEL, then prints one line per complete
// record of ASSIGNMENTS: its number, the labels and codes of the chosen
// values, and the total score.  Standard output carries only these lines;
// problems with the files go to standard error, one line each.
//
// Exit status: 0 at the end of ASSIGNMENTS, 1 (nothing printed) for a wrong
// number of arguments, 2 for a file that cannot be opened or does not hold
// what is expected.
#include "pairscore.h"

// Output is written in large chunks; the lines are the same.
static const size_t outputBufferSize = 1 << 16;

int main(int argc, char** argv)
{
    if (argc != 3)
        return 1;
    setvbuf(stdout, nullptr, _IOFBF, outputBufferSize);
    InputFile model, assignments;
    if (!openInput(&model, argv[1], "model") || !openInput(&assignments, argv[2], "assignment"))
        return 2;
    if (!loadModel(&model))
        return 2;
    return scoreRecords(&assignments);
}
