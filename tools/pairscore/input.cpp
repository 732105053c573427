// Opening the input files, reporting problems found in them, and checking
// that the record lines were written.
#include "pairscore.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstring>

// Input is read in large chunks: the files are long streams of small tokens.
static const size_t inputBufferSize = 1 << 16;

bool openInput(InputFile* file, const char* path, const char* role)
{
    file->path = path;
    file->stream = fopen(path, "r");
    if (file->stream == nullptr) {
        reportProblem(file, "cannot open the %s file for reading: %s", role, strerror(errno));
        return false;
    }
    setvbuf(file->stream, nullptr, _IOFBF, inputBufferSize);
    return true;
}

// The problem that stops the run. It is written only after the lines of the
// records before it, so that standard output and standard error sent to one
// place keep their order although records are printed in batches.
static char problemLine[8192];
static bool problemPending = false;

void reportProblem(const InputFile* file, const char* format, ...)
{
    if (problemPending)
        return;  // the first problem stops the run; it is the one to tell
    va_list arguments;
    va_start(arguments, format);
    int used = snprintf(problemLine, sizeof problemLine, "pairscore: %s: ", file->path);
    if (used < 0 || (size_t)used >= sizeof problemLine)
        used = 0;
    vsnprintf(problemLine + used, sizeof problemLine - used, format, arguments);
    va_end(arguments);
    problemPending = true;
}

void writeProblem()
{
    fflush(stdout);
    if (!problemPending)
        return;
    fputs(problemLine, stderr);
    fputc('\n', stderr);
    problemPending = false;
}

void reportShortRead(const InputFile* file, int got, const char* expected, const char* itemFormat, ...)
{
    int error = errno;  // of the failed read, before anything else can change it
    char item[160];
    va_list arguments;
    va_start(arguments, itemFormat);
    vsnprintf(item, sizeof item, itemFormat, arguments);
    va_end(arguments);
    // fscanf stops at the end of the file, at a failing read, or at a token
    // it cannot convert.  It also returns EOF, with both stream flags clear,
    // when the C library cannot allocate room for a long token: that is a
    // failed read, not the end of the file.
    if (ferror(file->stream) || (got == EOF && !feof(file->stream)))
        reportProblem(file, "%s: cannot read the file: %s", item, error != 0 ? strerror(error) : "input failure");
    else if (feof(file->stream))
        reportProblem(file, "%s: the file ends early, expected %s", item, expected);
    else
        reportProblem(file, "%s: not a number, expected %s", item, expected);
}

NumberText shown(long long number)
{
    NumberText shown;
    snprintf(shown.text, sizeof shown.text, "%lld%s", number,
             number == LLONG_MAX ? " or more" : number == LLONG_MIN ? " or less" : "");
    return shown;
}

// errno of the first failed write to standard output, 0 while none failed.
static int outputError = 0;

bool outputWritten()
{
    if (outputError == 0 && ferror(stdout))
        outputError = errno != 0 ? errno : EIO;
    return outputError == 0;
}

bool finishOutput()
{
    if (fflush(stdout) != 0 && outputError == 0)
        outputError = errno != 0 ? errno : EIO;
    bool written = outputWritten();
    if (!written)
        fprintf(stderr, "pairscore: standard output: cannot write the record lines: %s\n", strerror(outputError));
    outputError = 0;
    clearerr(stdout);
    return written;
}
