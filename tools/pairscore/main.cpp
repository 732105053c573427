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

#include <sys/stat.h>
#include <unistd.h>

// Output to a file or a pipe is written in large chunks; the lines are the same.
static const size_t outputBufferSize = 1 << 16;

static bool isRegularFile(FILE* stream)
{
    struct stat status;
    return fstat(fileno(stream), &status) == 0 && S_ISREG(status.st_mode);
}

static int run(const char* modelPath, const char* assignmentPath)
{
    InputFile model, assignments;
    if (!openInput(&model, modelPath, "model") || !openInput(&assignments, assignmentPath, "assignment"))
        return 2;
    // Where nobody can watch the lines appear (output to a file or a pipe,
    // records from a regular file), records are read in batches and the
    // lines written in large chunks.  Output to a terminal, or records from
    // a pipe or a terminal (whoever writes them may wait for each line
    // before the next record), get each line as soon as its record is read:
    // one record at a time, written line by line (a terminal keeps the C
    // library's own buffering, which is by line).
    bool terminal = isatty(STDOUT_FILENO);
    bool oneAtATime = terminal || !isRegularFile(assignments.stream);
    if (!terminal)
        setvbuf(stdout, nullptr, oneAtATime ? _IOLBF : _IOFBF, outputBufferSize);
    if (!loadModel(&model))
        return 2;
    return scoreRecords(&assignments, oneAtATime);
}

int main(int argc, char** argv)
{
    if (argc != 3)
        return 1;
    int status = run(argv[1], argv[2]);
    if (!finishOutput())
        status = 2;
    writeProblem();
    return status;
}
