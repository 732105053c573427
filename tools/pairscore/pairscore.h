// pairscore: scores assignments of a pairwise model over discrete variables.
//
// The model tables are process-wide: filled once by loadModel and then only
// read.  Each kind of table is one contiguous block (all labels, all codes,
// all unary scores, all pair tables), reached through per-variable row
// pointers and per-pair slot pointers, so scoring walks flat memory.  The
// values of all variables are numbered in one run, in variable order (the
// flat index: valueStart[v] + x for value x of variable v), and the rows of
// the per-value tables lie in that order, so that row 0 reaches every value
// by its flat index (unaryScore[0][valueStart[v] + x] is unaryScore[v][x]).
//
// Written as C-style C++ with no use of the C++ runtime, so the program links
// statically against the C library alone.
#ifndef PAIRSCORE_H
#define PAIRSCORE_H

#include <cstddef>
#include <cstdio>

// A label: a word of at most 3 characters and its terminating NUL.
typedef char Label[4];

// --- Model tables (filled by loadModel) ---------------------------------
extern int variableCount;     // n, at least 1
extern double scoreOffset;    // added to every score
extern int pairCount;         // (n-1)*n/2, the number of pair blocks
extern int* domainSize;       // n: number of values of each variable
extern Label** valueLabel;    // n rows of domainSize[v] labels
extern int** valueCode;       // n rows of domainSize[v] codes
extern double** unaryScore;   // n rows of domainSize[v] unary scores
// n*n slots, slot i*n+j (i < j) points at the table of pair (i, j): the
// score of combination (xi, xj) is at xi*pairRowLength(i)+xj.  The rows of
// all tables of variable i are interleaved: row xi of the block of variable
// i holds row xi of the tables of (i, i+1), ..., (i, n-1), one after the
// other, so that it can be addressed by flat index (scoring does that).
// Slots with i >= j stay null.
extern double** pairScore;
// n+1: flat index of value 0 of each variable; [n] is the number of values.
extern size_t* valueStart;
// Length of a row of the pair tables of variable i: the number of values of
// the variables i+1, ..., n-1.
size_t pairRowLength(int i);

// A value's label or code as a record line shows it: " %s" of the label,
// " %d" of the code, formatted once at load.  The bytes are not
// NUL-terminated; the line printer copies a fixed number of them and moves
// on by the length.
struct PrintedText {
    char bytes[15];
    unsigned char length;
};
extern PrintedText** labelText;  // n rows of domainSize[v] texts of the labels
extern PrintedText** codeText;   // n rows of domainSize[v] texts of the codes

// Largest number of bytes the tables of one model may take; a model needing
// more is refused as too large.  No limit unless lowered (the fuzz target
// lowers it to stay within its memory budget).
extern size_t tableByteLimit;

// --- Scoring state ---------------------------------------------------------
extern long long recordNumber;  // records printed so far
extern int* assignment;         // n value indices of the current record
// Room for the part of a record line that printAssignment builds from the
// texts of the labels and codes; lineTextSize() bytes.
extern char* lineText;
size_t lineTextSize();

// An input file and the path it was opened from (named in every message).
struct InputFile {
    FILE* stream;
    const char* path;
};

// Opens path for reading; on failure reports the problem and returns false.
bool openInput(InputFile* file, const char* path, const char* role);

// Keeps "pairscore: <path>: <message>" as the problem that stops the run
// (the first one reported); writeProblem writes it.
void reportProblem(const InputFile* file, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Flushes standard output, then writes the kept problem, if any, as one line
// on stderr.
void writeProblem();

// Reports a read that converted fewer fields than asked; `got` is what
// fscanf returned.  The file ended early, the next token was not a number,
// or the read itself failed (also when fscanf returns EOF before the end of
// the file: the C library could not hold a token).  "expected" says what
// should have come.  The item is given by a printf format and its arguments.
void reportShortRead(const InputFile* file, int got, const char* expected, const char* itemFormat, ...)
    __attribute__((format(printf, 4, 5)));

// A number read with "%lld" as a message shows it.  Integer fields are read
// that wide (the same tokens "%d" takes) so that a number beyond the int
// range is seen and refused instead of wrapping; fscanf gives a token beyond
// the 64-bit range as the nearest 64-bit limit, shown as "<limit> or more"
// or "<limit> or less".
struct NumberText {
    char text[48];
};
NumberText shown(long long number);

// False once a write to standard output has failed.
bool outputWritten();

// Flushes standard output.  If any write to it failed, reports that on
// stderr (one line) and returns false.  Then forgets the failure, so that
// the fuzz target can go on with the next input.
bool finishOutput();

// Reads the whole model file into the tables and allocates `assignment`.
// On malformed input reports the first problem on stderr and returns false.
bool loadModel(const InputFile* model);

// Frees the tables and resets the model and scoring state to their start
// values.  The program itself never calls this (its tables live until exit);
// the fuzz target loads many models in one process.
void releaseModel();

// Outcome of reading one record of the assignment file.
enum RecordRead { recordComplete, assignmentsEnded, recordMalformed };

// Reads the lead-in and the n value indices of the next record into
// `assignment`, checking every index against its variable's domain.
// `number` is the record's number, for messages.  The file ends (without a
// message) only where fscanf returns EOF with the end-of-file flag set.
RecordRead readAssignment(const InputFile* assignments, long long number);

// Prints "<recordNumber>:", the labels, ":", the codes and ":" of the
// current assignment, from the texts formatted at load.
void printAssignment();

// Records read ahead of scoring.  Scoring works through a batch a few pair
// tables at a time, adding their terms to every record of the batch, so
// each table is fetched from memory once per batch rather than once per
// record; each record's terms are still added in the fixed order.  Values
// are stored variable by variable, as flat indices: the values of variable
// i in records 0, 1, ... lie at values[i*stride + 0, 1, ...].
struct RecordBatch {
    int capacity;
    int count;
    size_t stride;  // capacity and some padding
    unsigned* values;
    double* scores;
    ptrdiff_t* rowOffsets;  // for scoring: each record's row offset in the tables of one variable
};

// Allocates a batch sized for the loaded model, of one record if
// oneAtATime; false if that fails.
bool openBatch(RecordBatch* batch, bool oneAtATime);
void closeBatch(RecordBatch* batch);

// Reads records into the emptied batch until it is full (recordComplete),
// the file ends (assignmentsEnded; a record cut short is dropped) or a
// record is malformed (recordMalformed, reported).  The records read before
// stay in the batch in every case.
RecordRead readBatch(const InputFile* assignments, RecordBatch* batch);

// Scores every record of the batch: per record, the offset, then the unary
// scores by variable, then the pair scores by (i, j) with i < j, each term
// added to the sum so far in that order.
void scoreAssignments(RecordBatch* batch);

// Prints the line of every record of the batch, numbering them on.
void printBatch(const RecordBatch* batch);

// Reads, scores and prints every complete record.  oneAtATime prints each
// record before the next is read (for a reader waiting for each line);
// otherwise records go in batches.  Returns the exit status: 0 at the end
// of the file; 2 on a malformed record or a failed read (after the lines of
// the records before it) or once a write to standard output has failed.
int scoreRecords(const InputFile* assignments, bool oneAtATime);

#endif
