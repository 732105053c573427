// Loading the model file into the model tables.
//
// The file is read in one pass: header, domain sizes, value blocks, pair
// blocks.  Every field is checked as it is read, so a model that loads is
// complete: each variable's value block and each pair block came exactly
// once, and every value entry and every pair-table position was written
// exactly once.  A missing block or entry therefore always shows up: as the
// end of the file, as another block or entry given twice, or as a token out
// of place.
#include "pairscore.h"

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

int variableCount;
double scoreOffset;
int pairCount;
int* domainSize;
Label** valueLabel;
int** valueCode;
double** unaryScore;
double** pairScore;
PrintedText** labelText;
PrintedText** codeText;
size_t* valueStart;

size_t pairRowLength(int i)
{
    return valueStart[variableCount] - valueStart[i + 1];
}
size_t tableByteLimit = SIZE_MAX;

// The blocks behind the row pointers and the pair slots.  The values of all
// variables lie in variable order.  The pair tables of variable i (pairs
// (i, j), j > i) share one block of domainSize[i] rows: row x holds, for
// j = i+1, ..., n-1 in turn, the scores of (x, 0), ..., (x, domainSize[j]-1)
// of pair (i, j).  The blocks of the variables follow each other.
static Label* labelBlock;
static int* codeBlock;
static double* unaryBlock;
static double* pairBlock;
static PrintedText* labelTextBlock;
static PrintedText* codeTextBlock;

// Most variables a model may have: pairCount must fit in an int.
static const int variableLimit = 65536;

// Loader bookkeeping, freed once the model is read.
struct ModelLoad {
    const InputFile* model;
    size_t* pairRowStart;         // n: index in pairBlock of the block of variable i's tables
    unsigned char* blockGiven;    // n: value block of the variable read
    unsigned char* valueGiven;    // one per value: its entry read
    unsigned char* entryGiven;    // one per pair-table position: its entry read
};

// Integers are read with "%lld" and range-checked before they are stored in
// an int: "%d" would wrap a number beyond the int range.

static bool readHeader(const InputFile* model)
{
    long long count;
    int got = fscanf(model->stream, "%lld %lf\n", &count, &scoreOffset);
    if (got != 2) {
        reportShortRead(model, got, got < 1 ? "the variable count (an integer)" : "the score offset (a number)",
                        "header");
        return false;
    }
    if (count < 1) {
        reportProblem(model, "header: variable count %s, expected at least 1", shown(count).text);
        return false;
    }
    if (count > variableLimit) {
        reportProblem(model, "header: variable count %s is too large, expected at most %d", shown(count).text,
                      variableLimit);
        return false;
    }
    variableCount = (int)count;
    long long n = variableCount;
    pairCount = (int)((n - 1) * n / 2);
    return true;
}

static bool readDomainSizes(const InputFile* model)
{
    domainSize = (int*)calloc(variableCount, sizeof(int));
    if (domainSize == nullptr) {
        reportProblem(model, "header: variable count %d: cannot allocate the domain sizes", variableCount);
        return false;
    }
    for (int v = 0; v < variableCount; ++v) {
        long long size;
        int got = fscanf(model->stream, "%lld", &size);
        if (got != 1) {
            reportShortRead(model, got, "an integer", "domain size of variable %d", v);
            return false;
        }
        if (size < 1) {
            reportProblem(model, "domain size of variable %d is %s, expected at least 1", v, shown(size).text);
            return false;
        }
        if (size > INT_MAX) {
            reportProblem(model, "domain size of variable %d is %s, expected at most %d", v, shown(size).text,
                          INT_MAX);
            return false;
        }
        domainSize[v] = (int)size;
    }
    return true;
}

// Adds count items of itemSize bytes to *total; false if that overflows.
static bool addBytes(size_t* total, size_t count, size_t itemSize)
{
    size_t bytes;
    return !__builtin_mul_overflow(count, itemSize, &bytes) && !__builtin_add_overflow(*total, bytes, total);
}

// Works out where every value and every pair table lies, checks that the
// model fits, then allocates the tables and the loader bookkeeping.  Blocks
// are zero-filled by calloc, so their pages are touched only as the file
// fills them.
static bool allocateTables(ModelLoad* load)
{
    const InputFile* model = load->model;
    size_t n = variableCount;
    valueStart = (size_t*)calloc(n + 1, sizeof(size_t));
    load->pairRowStart = (size_t*)calloc(n, sizeof(size_t));
    if (valueStart == nullptr || load->pairRowStart == nullptr) {
        reportProblem(model, "domain sizes: cannot allocate the model's tables");
        return false;
    }
    for (size_t v = 0; v < n; ++v)
        valueStart[v + 1] = valueStart[v] + domainSize[v];
    size_t valueTotal = valueStart[n];

    // The tables of pairs (i, j), j > i, lie in one block of domainSize[i]
    // rows, each as long as all the values of the later variables together
    // (pairRowLength(i)).
    size_t entryTotal = 0;
    bool fits = true;
    for (size_t i = 0; i < n && fits; ++i) {
        load->pairRowStart[i] = entryTotal;
        fits = addBytes(&entryTotal, domainSize[i], valueTotal - valueStart[i + 1]);
    }
    // Scoring holds values by their flat index in 32 bits.
    fits = fits && valueTotal <= UINT32_MAX;
    size_t tableBytes = 0;
    fits = fits && addBytes(&tableBytes, n * n, sizeof(double*)) &&
           addBytes(&tableBytes, n, 5 * sizeof(void*) + 2 * sizeof(size_t) + sizeof(int) + 1) &&
           addBytes(&tableBytes, valueTotal, sizeof(Label) + sizeof(int) + sizeof(double) + 2 * sizeof(PrintedText) + 1) &&
           addBytes(&tableBytes, entryTotal, sizeof(double) + 1);
    if (!fits || tableBytes > tableByteLimit) {
        reportProblem(model, "domain sizes: the model's tables are too large to allocate, expected a smaller model");
        return false;
    }

    pairScore = (double**)calloc(n * n, sizeof(double*));
    valueLabel = (Label**)calloc(n, sizeof(Label*));
    valueCode = (int**)calloc(n, sizeof(int*));
    unaryScore = (double**)calloc(n, sizeof(double*));
    labelText = (PrintedText**)calloc(n, sizeof(PrintedText*));
    codeText = (PrintedText**)calloc(n, sizeof(PrintedText*));
    labelBlock = (Label*)calloc(valueTotal, sizeof(Label));
    codeBlock = (int*)calloc(valueTotal, sizeof(int));
    unaryBlock = (double*)calloc(valueTotal, sizeof(double));
    pairBlock = (double*)calloc(entryTotal > 0 ? entryTotal : 1, sizeof(double));
    labelTextBlock = (PrintedText*)calloc(valueTotal, sizeof(PrintedText));
    codeTextBlock = (PrintedText*)calloc(valueTotal, sizeof(PrintedText));
    load->blockGiven = (unsigned char*)calloc(n, 1);
    load->valueGiven = (unsigned char*)calloc(valueTotal, 1);
    load->entryGiven = (unsigned char*)calloc(entryTotal > 0 ? entryTotal : 1, 1);
    if (pairScore == nullptr || valueLabel == nullptr || valueCode == nullptr || unaryScore == nullptr ||
        labelBlock == nullptr || codeBlock == nullptr || unaryBlock == nullptr || pairBlock == nullptr ||
        labelText == nullptr || codeText == nullptr || labelTextBlock == nullptr || codeTextBlock == nullptr ||
        load->blockGiven == nullptr || load->valueGiven == nullptr || load->entryGiven == nullptr) {
        reportProblem(model, "domain sizes: the model's tables are too large to allocate, expected a smaller model");
        return false;
    }
    for (size_t v = 0; v < n; ++v) {
        valueLabel[v] = labelBlock + valueStart[v];
        valueCode[v] = codeBlock + valueStart[v];
        unaryScore[v] = unaryBlock + valueStart[v];
        labelText[v] = labelTextBlock + valueStart[v];
        codeText[v] = codeTextBlock + valueStart[v];
    }
    return true;
}

// Formats " %s" of a label or " %d" of a code, as printf would print it.
static void formatText(PrintedText* text, const char* format, ...) __attribute__((format(printf, 2, 3)));
static void formatText(PrintedText* text, const char* format, ...)
{
    char bytes[sizeof text->bytes + 1];
    va_list arguments;
    va_start(arguments, format);
    int length = vsnprintf(bytes, sizeof bytes, format, arguments);
    va_end(arguments);
    // At most " -2147483648" or a space and three characters: always fits.
    memcpy(text->bytes, bytes, sizeof text->bytes);
    text->length = (unsigned char)length;
}

// Writes a label taken from the file into a message: printable ASCII as it
// is, a backslash or a quote escaped, every other byte as \xHH, so that no
// byte of the file reaches the reader's terminal raw.
static void escapeLabel(char* escaped, const char* label)
{
    for (const unsigned char* c = (const unsigned char*)label; *c != 0; ++c) {
        if (*c == '\\' || *c == '"') {
            *escaped++ = '\\';
            *escaped++ = (char)*c;
        } else if (*c >= 0x20 && *c < 0x7f) {
            *escaped++ = (char)*c;
        } else {
            escaped += sprintf(escaped, "\\x%02x", *c);
        }
    }
    *escaped = 0;
}

// Reads one value entry of variable v: index, label, code, unary score.
static bool readValueEntry(ModelLoad* load, int v, int entry)
{
    const InputFile* model = load->model;
    FILE* in = model->stream;
    long long index;
    int got = fscanf(in, "%lld", &index);
    if (got != 1) {
        reportShortRead(model, got, "a value index", "variable %d, value entry %d of %d", v, entry + 1,
                        domainSize[v]);
        return false;
    }
    if (index < 0 || index >= domainSize[v]) {
        reportProblem(model, "variable %d, value entry %d of %d: value index %s out of range, expected 0 to %d", v,
                      entry + 1, domainSize[v], shown(index).text, domainSize[v] - 1);
        return false;
    }
    int x = (int)index;
    unsigned char* given = &load->valueGiven[valueStart[v] + x];
    if (*given) {
        reportProblem(model, "variable %d, value %d: given twice, expected each value once", v, x);
        return false;
    }
    *given = 1;

    // Four characters are read into room for five: a fourth means the
    // label is longer than a label buffer can hold.
    char label[sizeof(Label) + 1];
    got = fscanf(in, "%4s", label);
    if (got != 1) {
        reportShortRead(model, got, "a label", "variable %d, value %d", v, x);
        return false;
    }
    if (strlen(label) >= sizeof(Label)) {
        char escaped[4 * sizeof label];
        escapeLabel(escaped, label);
        reportProblem(model, "variable %d, value %d: label \"%s...\" is too long, expected at most %d characters", v,
                      x, escaped, (int)sizeof(Label) - 1);
        return false;
    }
    memcpy(valueLabel[v][x], label, sizeof(Label));
    formatText(&labelText[v][x], " %s", label);
    long long code;
    got = fscanf(in, "%lld", &code);
    if (got != 1) {
        reportShortRead(model, got, "an integer", "variable %d, value %d: code", v, x);
        return false;
    }
    if (code < INT_MIN || code > INT_MAX) {
        reportProblem(model, "variable %d, value %d: code %s out of range, expected %d to %d", v, x,
                      shown(code).text, INT_MIN, INT_MAX);
        return false;
    }
    valueCode[v][x] = (int)code;
    formatText(&codeText[v][x], " %d", valueCode[v][x]);
    got = fscanf(in, "%lf\n", &unaryScore[v][x]);
    if (got != 1) {
        reportShortRead(model, got, "a number", "variable %d, value %d: unary score", v, x);
        return false;
    }
    return true;
}

// Reads the n value blocks, in any order of variables and of values.
static bool readValueBlocks(ModelLoad* load)
{
    const InputFile* model = load->model;
    for (int block = 0; block < variableCount; ++block) {
        long long index;
        int got = fscanf(model->stream, "%lld", &index);
        if (got != 1) {
            reportShortRead(model, got, "a variable index", "value block %d of %d", block + 1, variableCount);
            return false;
        }
        if (index < 0 || index >= variableCount) {
            reportProblem(model, "value block %d of %d: variable index %s out of range, expected 0 to %d", block + 1,
                          variableCount, shown(index).text, variableCount - 1);
            return false;
        }
        int v = (int)index;
        if (load->blockGiven[v]) {
            reportProblem(model, "value block %d of %d: variable %d given twice, expected each variable's block once",
                          block + 1, variableCount, v);
            return false;
        }
        load->blockGiven[v] = 1;
        for (int entry = 0; entry < domainSize[v]; ++entry)
            if (!readValueEntry(load, v, entry))
                return false;
    }
    return true;
}

// Reads the entries of the block of pair (a, b) as named in the file, into
// the table of pair (low, high).  Entries of a reversed block (a > b) name
// the value of the higher-numbered variable first and are swapped.
static bool readPairEntries(ModelLoad* load, int a, int b)
{
    const InputFile* model = load->model;
    FILE* in = model->stream;
    bool reversed = a > b;
    int low = reversed ? b : a;
    int high = reversed ? a : b;
    double* table = pairScore[(size_t)low * variableCount + high];
    unsigned char* written = load->entryGiven + (table - pairBlock);
    size_t rowLength = pairRowLength(low);
    long long entryCount = (long long)domainSize[a] * domainSize[b];
    for (long long entry = 0; entry < entryCount; ++entry) {
        long long first, second;
        int got = fscanf(in, "%lld %lld", &first, &second);
        if (got != 2) {
            reportShortRead(model, got, "two value indices", "pair %d %d, entry %lld of %lld", a, b, entry + 1,
                            entryCount);
            return false;
        }
        if (first < 0 || first >= domainSize[a] || second < 0 || second >= domainSize[b]) {
            bool firstWrong = first < 0 || first >= domainSize[a];
            int var = firstWrong ? a : b;
            reportProblem(model, "pair %d %d, entry %lld of %lld: value index %s of variable %d out of range, expected 0 to %d",
                          a, b, entry + 1, entryCount, shown(firstWrong ? first : second).text, var,
                          domainSize[var] - 1);
            return false;
        }
        int x = (int)first, y = (int)second;
        size_t position = reversed ? (size_t)y * rowLength + x : (size_t)x * rowLength + y;
        if (written[position]) {
            reportProblem(model, "pair %d %d, entry %lld of %lld: values %d %d given twice, expected each combination once",
                          a, b, entry + 1, entryCount, x, y);
            return false;
        }
        written[position] = 1;
        got = fscanf(in, "%lf\n", &table[position]);
        if (got != 1) {
            reportShortRead(model, got, "a number", "pair %d %d, values %d %d: pair score", a, b, x, y);
            return false;
        }
    }
    return true;
}

// Reads the pairCount pair blocks, each pair once in either order.
static bool readPairBlocks(ModelLoad* load)
{
    const InputFile* model = load->model;
    int n = variableCount;
    for (int block = 0; block < pairCount; ++block) {
        long long first, second;
        int got = fscanf(model->stream, "%lld %lld", &first, &second);
        if (got != 2) {
            reportShortRead(model, got, "two variable indices", "pair block %d of %d", block + 1, pairCount);
            return false;
        }
        if (first < 0 || first >= n || second < 0 || second >= n) {
            reportProblem(model, "pair block %d of %d: variable index %s out of range, expected 0 to %d", block + 1,
                          pairCount, shown((first < 0 || first >= n) ? first : second).text, n - 1);
            return false;
        }
        int a = (int)first, b = (int)second;
        if (a == b) {
            reportProblem(model, "pair block %d of %d: pair %d %d, expected two different variables", block + 1,
                          pairCount, a, b);
            return false;
        }
        int low = a < b ? a : b;
        int high = a < b ? b : a;
        double** slot = &pairScore[(size_t)low * n + high];
        if (*slot != nullptr) {
            reportProblem(model, "pair block %d of %d: pair %d %d given twice, expected each pair once in either order",
                          block + 1, pairCount, a, b);
            return false;
        }
        // Row x of each table of variable low is a run within row x of the
        // block of variable low, at the place of the values of variable high.
        *slot = pairBlock + load->pairRowStart[low] + (valueStart[high] - valueStart[low + 1]);
        if (!readPairEntries(load, a, b))
            return false;
    }
    return true;
}

bool loadModel(const InputFile* model)
{
    ModelLoad load = {model, nullptr, nullptr, nullptr, nullptr};
    bool loaded = readHeader(model) && readDomainSizes(model) && allocateTables(&load) && readValueBlocks(&load) &&
                  readPairBlocks(&load);
    if (loaded) {
        assignment = (int*)calloc(variableCount, sizeof(int));
        lineText = (char*)malloc(lineTextSize());
        if (assignment == nullptr || lineText == nullptr) {
            reportProblem(model, "cannot allocate the assignment of %d variables", variableCount);
            loaded = false;
        }
    }
    free(load.pairRowStart);
    free(load.blockGiven);
    free(load.valueGiven);
    free(load.entryGiven);
    return loaded;
}

void releaseModel()
{
    free(assignment);
    free(pairScore);
    free(pairBlock);
    free(unaryScore);
    free(unaryBlock);
    free(valueCode);
    free(codeBlock);
    free(valueLabel);
    free(labelBlock);
    free(domainSize);
    free(valueStart);
    free(lineText);
    free(labelText);
    free(labelTextBlock);
    free(codeText);
    free(codeTextBlock);
    lineText = nullptr;
    labelText = nullptr;
    labelTextBlock = nullptr;
    codeText = nullptr;
    codeTextBlock = nullptr;
    assignment = nullptr;
    pairScore = nullptr;
    pairBlock = nullptr;
    unaryScore = nullptr;
    unaryBlock = nullptr;
    valueCode = nullptr;
    codeBlock = nullptr;
    valueLabel = nullptr;
    labelBlock = nullptr;
    domainSize = nullptr;
    valueStart = nullptr;
    variableCount = 0;
    pairCount = 0;
    scoreOffset = 0;
    recordNumber = 0;
}
