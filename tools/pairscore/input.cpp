// Opening the input files and reporting problems found in them.
#include "pairscore.h"

#include <cerrno>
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

void reportProblem(const InputFile* file, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    fprintf(stderr, "pairscore: %s: ", file->path);
    vfprintf(stderr, format, arguments);
    fputc('\n', stderr);
    va_end(arguments);
}

void reportShortRead(const InputFile* file, const char* expected, const char* itemFormat, ...)
{
    char item[160];
    va_list arguments;
    va_start(arguments, itemFormat);
    vsnprintf(item, sizeof item, itemFormat, arguments);
    va_end(arguments);
    // fscanf stops at the end of the file, at a failing read, or at a token
    // it cannot convert; only the last leaves both stream flags clear.
    if (ferror(file->stream))
        reportProblem(file, "%s: cannot read the file: %s", item, strerror(errno));
    else if (feof(file->stream))
        reportProblem(file, "%s: the file ends early, expected %s", item, expected);
    else
        reportProblem(file, "%s: not a number, expected %s", item, expected);
}
