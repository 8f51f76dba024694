/* The SQL floor of the benchmarks: the statements a command runs, each
 * prepared once, then run again and again on the same file through the same
 * SQLite library the program links, with every column of every row read.
 * The repetitions run in read transactions (BEGIN ... COMMIT) of
 * <per-transaction> repetitions each (default 1): one a command, as a
 * command's reads are, or many, as a batch of pipelined commands' are.
 *
 *   halvern-sql-floor <database> <statements> <repeats> <runs> [<per-transaction>]
 *
 * <statements> holds the statements separated by NUL bytes. Prints the median
 * over <runs> of the time of <repeats> repetitions, in microseconds per
 * repetition. */
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now_us(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

static int compare(const void* a, const void* b) {
    double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}

static void die(const char* what, sqlite3* db) {
    fprintf(stderr, "halvern-sql-floor: %s%s%s\n", what, db ? ": " : "", db ? sqlite3_errmsg(db) : "");
    exit(1);
}

/* Steps through every row, reading each column as its storage class. */
static long long run_statement(sqlite3* db, sqlite3_stmt* statement) {
    long long sink = 0;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        int columns = sqlite3_column_count(statement);
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(statement, c)) {
                case SQLITE_INTEGER: sink += sqlite3_column_int64(statement, c); break;
                case SQLITE_FLOAT: sink += (long long)sqlite3_column_double(statement, c); break;
                case SQLITE_TEXT:
                    sink += (long long)(size_t)sqlite3_column_text(statement, c);
                    sink += sqlite3_column_bytes(statement, c);
                    break;
                default: break;
            }
        }
    }
    if (rc != SQLITE_DONE) die("a statement failed", db);
    sqlite3_reset(statement);
    return sink;
}

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        fprintf(stderr, "usage: halvern-sql-floor <database> <statements> <repeats> <runs> [<per-transaction>]\n");
        return 2;
    }
    int repeats = atoi(argv[3]), runs = atoi(argv[4]), per_transaction = argc == 6 ? atoi(argv[5]) : 1;
    if (repeats < 1 || runs < 1 || per_transaction < 1) die("repeats, runs and per-transaction must be positive", NULL);

    FILE* file = fopen(argv[2], "rb");
    if (!file) die("cannot read the statements", NULL);
    size_t size = 0, capacity = 1 << 16;
    char* text = malloc(capacity + 1);
    size_t got;
    while (text && (got = fread(text + size, 1, capacity - size, file)) > 0) {
        size += got;
        if (size == capacity) text = realloc(text, (capacity *= 2) + 1);
    }
    fclose(file);
    if (!text) die("out of memory", NULL);
    text[size] = '\0';

    sqlite3* db = NULL;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, NULL) != SQLITE_OK) die("cannot open the database", db);
    sqlite3_busy_timeout(db, 5000);

    sqlite3_stmt* statements[4096];
    int count = 0;
    for (size_t at = 0; at < size;) {
        size_t length = strlen(text + at);
        if (length > 0) {
            if (count == 4096) die("too many statements", NULL);
            if (sqlite3_prepare_v3(db, text + at, (int)length, SQLITE_PREPARE_PERSISTENT, &statements[count], NULL) !=
                SQLITE_OK)
                die("a statement does not compile", db);
            if (statements[count]) ++count;
        }
        at += length + 1;
    }
    sqlite3_stmt *begin = NULL, *commit = NULL;
    if (sqlite3_prepare_v2(db, "BEGIN", -1, &begin, NULL) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "COMMIT", -1, &commit, NULL) != SQLITE_OK)
        die("cannot prepare BEGIN and COMMIT", db);

    long long sink = 0;
    double* times = malloc(sizeof(double) * (size_t)runs);
    if (!times) die("out of memory", NULL);
    for (int run = -1; run < runs; ++run) { /* run -1 warms the caches and is not counted */
        double start = now_us();
        for (int r = 0; r < repeats; ++r) {
            if (r % per_transaction == 0) sink += run_statement(db, begin);
            for (int k = 0; k < count; ++k) sink += run_statement(db, statements[k]);
            if ((r + 1) % per_transaction == 0 || r + 1 == repeats) sink += run_statement(db, commit);
        }
        if (run >= 0) times[run] = (now_us() - start) / repeats;
    }
    qsort(times, (size_t)runs, sizeof(double), compare);
    printf("%.3f\n", times[runs / 2]);
    fprintf(stderr, "checksum %lld\n", sink);

    for (int k = 0; k < count; ++k) sqlite3_finalize(statements[k]);
    sqlite3_finalize(begin);
    sqlite3_finalize(commit);
    sqlite3_close(db);
    free(times);
    free(text);
    return 0;
}
