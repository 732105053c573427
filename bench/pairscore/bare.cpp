// The floor for pairscore: reads every token of both files with the same
// fscanf patterns and prints lines of the same form with the same printf
// calls, but keeps no score tables and does no scoring (each line ends with
// the score offset instead of the total).
//
//   pairscore_bare MODEL ASSIGNMENTS > lines
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 1;
    setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    FILE* model = fopen(argv[1], "r");
    FILE* assignments = fopen(argv[2], "r");
    if (model == nullptr || assignments == nullptr)
        return 2;
    setvbuf(model, nullptr, _IOFBF, 1 << 16);
    setvbuf(assignments, nullptr, _IOFBF, 1 << 16);
    int n;
    double offset;
    if (fscanf(model, "%d %lf\n", &n, &offset) != 2 || n < 1)
        return 2;
    int* size = (int*)malloc(n * sizeof(int));
    int* start = (int*)malloc((n + 1) * sizeof(int));
    start[0] = 0;
    for (int v = 0; v < n; ++v) {
        if (fscanf(model, "%d", &size[v]) != 1)
            return 2;
        start[v + 1] = start[v] + size[v];
    }
    // Labels and codes are kept: the lines print them.
    char (*label)[4] = (char (*)[4])malloc(start[n] * 4);
    int* code = (int*)malloc(start[n] * sizeof(int));
    for (int b = 0; b < n; ++b) {
        int v, x;
        double unary;
        char word[5];
        if (fscanf(model, "%d", &v) != 1)
            return 2;
        for (int e = 0; e < size[v]; ++e) {
            if (fscanf(model, "%d", &x) != 1 || fscanf(model, "%4s", word) != 1 ||
                fscanf(model, "%d", &code[start[v] + x]) != 1 || fscanf(model, "%lf\n", &unary) != 1)
                return 2;
            for (int k = 0; k < 4; ++k)
                label[start[v] + x][k] = word[k];
        }
    }
    long long pairs = (long long)(n - 1) * n / 2;
    for (long long p = 0; p < pairs; ++p) {
        int a, b, x, y;
        double score;
        if (fscanf(model, "%d %d", &a, &b) != 2)
            return 2;
        for (long long e = 0; e < (long long)size[a] * size[b]; ++e)
            if (fscanf(model, "%d %d", &x, &y) != 2 || fscanf(model, "%lf\n", &score) != 1)
                return 2;
    }
    int* chosen = (int*)malloc(n * sizeof(int));
    for (long long record = 1;; ++record) {
        fscanf(assignments, "%*f %*s:");
        for (int i = 0; i < n; ++i)
            if (fscanf(assignments, "%d", &chosen[i]) != 1)
                return 0;
        printf("%lld:", record);
        for (int i = 0; i < n; ++i)
            printf(" %s", label[start[i] + chosen[i]]);
        putchar(':');
        for (int i = 0; i < n; ++i)
            printf(" %d", code[start[i] + chosen[i]]);
        putchar(':');
        printf(" %lf\n", offset);
    }
}
