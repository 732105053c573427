// Writes a random pairwise model and a file of assignment records for the
// pairscore benchmark.
//
//   pairscore_genmodel MODEL ASSIGNMENTS VARIABLES VALUES RECORDS [SEED]
//
// Value blocks come in descending variable order, and every other pair
// block is written reversed (higher-numbered variable first), so loading
// takes the paths of a real file.  Labels are three characters, codes are
// distinct per value, scores have three decimals.
#include <cstdio>
#include <cstdlib>

static unsigned long long randomState;

static unsigned next(unsigned bound)
{
    randomState = randomState * 6364136223846793005ULL + 1442695040888963407ULL;
    return (unsigned)(randomState >> 33) % bound;
}

static double nextScore()
{
    return ((double)next(20001) - 10000.0) / 1000.0;
}

static void writeModel(FILE* out, int variables, int values)
{
    fprintf(out, "%d %.3f\n", variables, nextScore());
    for (int v = 0; v < variables; ++v)
        fprintf(out, "%d%c", values, v + 1 < variables ? ' ' : '\n');
    for (int v = variables - 1; v >= 0; --v) {
        fprintf(out, "%d\n", v);
        for (int x = 0; x < values; ++x)
            fprintf(out, "%d %c%02d %d %.3f\n", x, 'a' + v % 26, x % 100, v * 1000 + x, nextScore());
    }
    int block = 0;
    for (int i = 0; i < variables; ++i)
        for (int j = i + 1; j < variables; ++j, ++block) {
            bool reversed = block % 2 == 1;
            fprintf(out, "%d %d\n", reversed ? j : i, reversed ? i : j);
            for (int x = 0; x < values; ++x)
                for (int y = 0; y < values; ++y)
                    fprintf(out, "%d %d %.3f\n", x, y, nextScore());
        }
}

static void writeAssignments(FILE* out, int variables, int values, long records)
{
    for (long r = 0; r < records; ++r) {
        fprintf(out, "%u.%u r%ld:", next(100), next(10), r + 1);
        for (int v = 0; v < variables; ++v)
            fprintf(out, " %u", next(values));
        fputc('\n', out);
    }
}

int main(int argc, char** argv)
{
    if (argc != 6 && argc != 7) {
        fprintf(stderr, "usage: %s MODEL ASSIGNMENTS VARIABLES VALUES RECORDS [SEED]\n", argv[0]);
        return 1;
    }
    int variables = atoi(argv[3]);
    int values = atoi(argv[4]);
    long records = atol(argv[5]);
    randomState = argc == 7 ? strtoull(argv[6], nullptr, 10) : 1;
    FILE* model = fopen(argv[1], "w");
    FILE* assignments = fopen(argv[2], "w");
    if (model == nullptr || assignments == nullptr || variables < 1 || values < 1 || records < 0) {
        fprintf(stderr, "%s: cannot write the files or bad sizes\n", argv[0]);
        return 1;
    }
    writeModel(model, variables, values);
    writeAssignments(assignments, variables, values, records);
    return fclose(model) == 0 && fclose(assignments) == 0 ? 0 : 1;
}
