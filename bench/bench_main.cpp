// The benchmark: generates its inputs, measures this project's readers side
// by side with Assimp, stb_image and Pillow in the same run, and the games'
// reading and the writer beside the viewer's reading, and prints Markdown
// tables of medians and ratios on standard output (progress on standard
// error). Exits 1 when a measurement fails or two readers disagree on what a
// file holds; targets missed are reported, not treated as failures.
#include "bench_data.h"
#include "bench_measure.h"
#include "gl_context.h"

#include <GL/gl.h>
#include <msa/image.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace msa;

// Room in each size list and in LoadSummary's table of times per size; parseList stops filling at
// this count.
enum : int { MOST_SIZES = 8 };

// Filled by parseOptions and passed on as const, so every table measures the same sizes. The two
// lists hold sizeCount and sideCount valid entries; the last model size is the one the targets,
// the peak-memory table and the frame table use.
struct Options {
    uint64_t sizes[MOST_SIZES]; // model sizes in triangles
    int sizeCount;
    uint64_t sides[MOST_SIZES]; // TGA sides in pixels
    int sideCount;
    int imageSide; // PNG, JPEG and BMP side in pixels
    int repeat;
    double budget; // seconds
    int frames;
    const char* dataDir;
    const char* program; // this program, for the peak-memory children
    bool gamesOnly;      // only the games' reading and the writer
};

// Targets from the benchmark's brief.
static const double TARGET_LOAD_RATIO = 8.0;
// The other decoder's time divided by ours, so for this and the raw and Pillow targets a larger
// ratio is better and the target is a minimum.
static const double TARGET_RLE_RATIO = 2.0;
static const double TARGET_RAW_RATIO = 1.0;
// Peak memory over array memory, so here, unlike the speed ratios above, smaller is better and the
// target is a maximum.
static const double TARGET_PEAK_RATIO = 1.3;
static const double TARGET_PILLOW_RATIO = 1.0;
// The games' reading against the viewer's, and the writer against the
// games' reading, both at most.
static const double TARGET_GAMES_RATIO = 1.2;
static const double TARGET_WRITE_RATIO = 1.0;
// What a load may add beyond that ratio: the read block, the scratch counts
// of the normal pass, the heap's own bookkeeping.
static const double PEAK_CONSTANT_MB = 4.0;

// Binary megabytes, used for file sizes, throughput and memory alike. Being a double, it also
// makes integer byte counts divide without truncation.
static const double MB = 1024.0 * 1024.0;

// Quick cases get more runs than --repeat asks for, up to MOST_RUNS, so that
// each spends about --budget seconds in this project's reader: a median of
// many short runs stands up better to other work on the machine.
static const int MOST_RUNS = 101;

// Every table row goes through this stream, not through stdout: main points it at a duplicate of
// the original output before it sends stdout to /dev/null.
static FILE* table = stdout;
static int fewestRuns = MOST_RUNS; // for the footer
static int mostRuns = 0;
// Cleared by problem() and never set again, so one failure anywhere decides the exit status
// although later measurements still run.
static bool allChecksPassed = true;

// Besides printing, marks the whole run as failed. Use it for failed measurements and disagreeing
// readers, not for a missed target. The attribute lets the compiler check the arguments against
// the format.
__attribute__((format(printf, 1, 2))) static void problem(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::fputs("bench: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputs("\n", stderr);
    va_end(args);
    allChecksPassed = false;
}

// Goes to standard error so that the Markdown on standard output stays clean to redirect. Adds no
// newline and leaves the exit status alone.
__attribute__((format(printf, 1, 2))) static void progress(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

// Returns 0 when the file cannot be examined; the result is only printed in tables, so a missing
// size is not treated as an error.
static uint64_t fileBytes(const char* path)
{
    struct stat status;
    return stat(path, &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
}

// ---- command line ----

static int parseList(const char* text, uint64_t* values)
{
    // Returns how many values were stored, or 0 for malformed text or a zero value, which
    // parseOptions turns into a usage error. "2048,4096" gives 2; a trailing comma is accepted;
    // "20x" gives 0. Reading stops after MOST_SIZES values.
    int count = 0;
    while (*text && count < MOST_SIZES) {
        char* end = nullptr;
        unsigned long long value = std::strtoull(text, &end, 10);
        if (end == text || value == 0)
            return 0;
        values[count++] = value;
        text = *end == ',' ? end + 1 : end;
        // The test uses end, which still points at the character after the number, because text
        // has already moved past a comma.
        if (*end && *end != ',')
            return 0;
    }
    return count;
}

static void usage()
{
    std::fprintf(stderr,
                 "usage: viewer_bench [--sizes N,N,...] [--tga-sides N,...] [--image-side N]\n"
                 "                    [--repeat N] [--budget SECONDS] [--frames N] [--data DIR]\n"
                 "  --sizes      model sizes in triangles (default 10000,100000,1000000)\n"
                 "  --tga-sides  TGA image sides in pixels (default 2048,4096)\n"
                 "  --image-side PNG, JPEG and BMP image side in pixels (default 4096)\n"
                 "  --repeat     fewest timed runs per measurement, median reported (default 5;\n"
                 "               quick ones get more, up to 101)\n"
                 "  --budget     seconds of this project's reader per measurement that decide\n"
                 "               how many more runs a quick one gets (default 0.25; 0: none)\n"
                 "  --frames     timed frames of the viewer's display (default 20)\n"
                 "  --data       folder for the generated files (default bench-data)\n"
                 "  --only games only the games' reading and the writer, with their targets\n");
}

static bool parseOptions(int argc, char** argv, Options* options)
{
    *options = {};
    // The defaults go through the same parser and are set before any flag is read, so a flag
    // simply overwrites its list and count.
    options->sizeCount = parseList("10000,100000,1000000", options->sizes);
    options->sideCount = parseList("2048,4096", options->sides);
    options->imageSide = 4096;
    options->repeat = 5;
    options->budget = 0.25;
    options->frames = 20;
    options->dataDir = "bench-data";
    options->program = "/proc/self/exe"; // argv[0] may be a bare name found on PATH
    for (int i = 1; i < argc; i++) {
        const char* flag = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        // Each flag takes exactly one value, so a last argument without a partner is an error.
        // This also makes a lone --help print the usage text.
        if (!value)
            return false;
        if (std::strcmp(flag, "--sizes") == 0)
            options->sizeCount = parseList(value, options->sizes);
        else if (std::strcmp(flag, "--tga-sides") == 0)
            options->sideCount = parseList(value, options->sides);
        else if (std::strcmp(flag, "--image-side") == 0)
            options->imageSide = std::atoi(value);
        else if (std::strcmp(flag, "--repeat") == 0)
            options->repeat = std::atoi(value);
        else if (std::strcmp(flag, "--budget") == 0)
            options->budget = std::atof(value);
        else if (std::strcmp(flag, "--frames") == 0)
            options->frames = std::atoi(value);
        else if (std::strcmp(flag, "--data") == 0)
            options->dataDir = value;
        else if (std::strcmp(flag, "--only") == 0 && std::strcmp(value, "games") == 0)
            options->gamesOnly = true;
        else
            return false;
        // Skips the value just used; the loop's own increment then moves to the next flag.
        ++i;
    }
    // Checked once at the end for defaults and flags together. atoi gives 0 for text that is not a
    // number, so such values fail the tests for being positive. A budget of 0 is allowed and means
    // no runs beyond --repeat.
    return options->sizeCount > 0 && options->sideCount > 0 && options->imageSide > 0 &&
           options->imageSide <= IMAGE_MAX_SIDE && options->repeat > 0 &&
           options->budget >= 0 &&
           options->frames > 0;
}

// Chooses the run count from one warm-up time. With 5 repeats and a budget of 0.25 s, a 10 ms load
// gets 25 runs, a 1 ms load would get 250 and is cut to 101, and a 100 ms load keeps 5 because it
// fills the budget already.
static int runsFor(const Options* options, double warmSeconds)
{
    int runs = options->repeat;
    if (warmSeconds > 0 && warmSeconds * runs < options->budget)
        runs = static_cast<int>(options->budget / warmSeconds);
    // The cap limits only the extra runs: a --repeat above MOST_RUNS is what the user asked for
    // and is kept.
    if (runs > MOST_RUNS)
        runs = options->repeat > MOST_RUNS ? options->repeat : MOST_RUNS;
    // Setting the lowest bit raises an even count by one, so --repeat 4 gives 5 runs, and never
    // lowers the count below what was asked.
    runs |= 1; // an odd count has a middle run
    // Keeps the range over all measurements so far; the footer prints it, so it must be written
    // after the last table.
    fewestRuns = runs < fewestRuns ? runs : fewestRuns;
    mostRuns = runs > mostRuns ? runs : mostRuns;
    return runs;
}

// ---- model load ----

struct ModelCase {
    // Set layout and manyMeshes before calling modelCasePaths, which builds both paths from them.
    MeshLayout layout;
    bool manyMeshes;
    char milkshapePath[4096];
    char objPath[4096];
};

// Names the files by the triangles the layout really has, not by the size asked for: 10000 in one
// mesh becomes 71 × 71 quads and "model-10082-one.txt". The same layout always gives the same
// name, which is how main finds the file that the tables leave behind.
static void modelCasePaths(const Options* options, ModelCase* c)
{
    std::snprintf(c->milkshapePath, sizeof c->milkshapePath, "%s/model-%" PRIu64 "-%s.txt",
                  options->dataDir, layoutTriangles(c->layout), c->manyMeshes ? "many" : "one");
    std::snprintf(c->objPath, sizeof c->objPath, "%s/model-%" PRIu64 "-%s.obj", options->dataDir,
                  layoutTriangles(c->layout), c->manyMeshes ? "many" : "one");
}

// The times are medians in seconds and are filled only when all runs succeed; the byte counts come
// from the untimed first reads.
struct ModelResult {
    double readBytesSeconds; // the model file's bytes alone
    double ownSeconds;
    double assimpSeconds;
    uint64_t milkshapeBytes;
    uint64_t objBytes;
};

// Runs the two loaders in turn, so that noise from other work on the
// machine falls on both alike.
static bool measureModelCase(const Options* options, const ModelCase* c, ModelResult* result)
{
    // One untimed run of each first: the files come into the page cache and
    // both loaders' code and heaps warm up alike.
    double warm = 0;
    // The time is thrown away; these calls serve to warm the page cache and to fetch the file
    // sizes for the table.
    timeFileRead(c->milkshapePath, &warm, &result->milkshapeBytes);
    timeFileRead(c->objPath, &warm, &result->objBytes);
    char warmMessage[8192] = "";
    // Both loaders write into the same warmRun. Ours goes second so that the seconds left in it
    // are ours, since the budget is counted in this project's reader; swapping the two calls would
    // size the run count by Assimp.
    LoadRun warmRun = {};
    timeAssimpLoad(c->objPath, &warmRun, warmMessage, sizeof warmMessage);
    timeModelLoad(c->milkshapePath, &warmRun, warmMessage, sizeof warmMessage);
    int runs = runsFor(options, warmRun.seconds);
    double* own = new double[runs];
    double* assimp = new double[runs];
    double* bytes = new double[runs];
    bool ok = true;
    uint64_t expectedTriangles = layoutTriangles(c->layout);
    // Any failure clears ok, which skips the rest of this round and ends the loop. The arrays may
    // then be only partly filled, so the medians below are taken only while ok holds.
    for (int r = 0; ok && r < runs; r++) {
        char message[8192] = "";
        LoadRun run = {};
        uint64_t read = 0;
        ok = timeFileRead(c->milkshapePath, &bytes[r], &read);
        if (ok && !timeModelLoad(c->milkshapePath, &run, message, sizeof message)) {
            problem("%s: %s", c->milkshapePath, message);
            ok = false;
        }
        // Guards the timing against a reader that is fast because it leaves something out: a run
        // counts only if it delivers every triangle and mesh that was written.
        if (ok && (run.triangles != expectedTriangles || run.meshes != c->layout.meshCount)) {
            problem("%s: read %" PRIu64 " triangles in %" PRIu64 " meshes", c->milkshapePath,
                    run.triangles, run.meshes);
            ok = false;
        }
        // Must be saved before the Assimp call, which reuses run for its own time.
        own[r] = run.seconds;
        if (ok && !timeAssimpLoad(c->objPath, &run, message, sizeof message)) {
            problem("%s: Assimp: %s", c->objPath, message);
            ok = false;
        }
        // Only triangles are compared for Assimp; its mesh count is not checked.
        if (ok && run.triangles != expectedTriangles) {
            problem("%s: Assimp read %" PRIu64 " triangles", c->objPath, run.triangles);
            ok = false;
        }
        assimp[r] = run.seconds;
    }
    if (ok) {
        result->ownSeconds = medianOf(own, runs);
        result->assimpSeconds = medianOf(assimp, runs);
        result->readBytesSeconds = medianOf(bytes, runs);
    }
    delete[] own;
    delete[] assimp;
    delete[] bytes;
    return ok;
}

// Both files are needed before a case can be timed. The second is not tried when the first fails,
// so errno still belongs to the write that failed.
static bool writeModelFiles(const ModelCase* c)
{
    if (!writeMilkshapeModel(c->milkshapePath, c->layout) || !writeObjModel(c->objPath, c->layout)) {
        problem("cannot write %s or %s: %s", c->milkshapePath, c->objPath, std::strerror(errno));
        return false;
    }
    return true;
}

// Passed from printModelTable to printTargets. A time per triangle of 0 marks a case that could
// not be measured, and the growth line leaves such cases out.
struct LoadSummary {
    double worstRatio;       // smallest Assimp / this reader
    double nsPerTriangle[2][MOST_SIZES]; // [one, many][size]
};

// Runs every size first as one mesh, then as many, writing the files for each case just before it
// is measured and deleting them afterwards, so the data folder holds few large files at a time. A
// failed case gives no row, and the others go on.
static void printModelTable(const Options* options, LoadSummary* summary)
{
    std::fprintf(table, "### Model load (reading and normals, no textures)\n\n");
    std::fprintf(table, "| meshes | triangles | file MB | read bytes ms | loadModel ms | "
                        "M triangles/s | MB/s | ns/triangle | Assimp (OBJ) ms | Assimp / loadModel |\n");
    std::fprintf(table, "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    // Starts above any real ratio, so the first measured case replaces it and the smallest one
    // remains.
    summary->worstRatio = 1e30;
    for (int many = 0; many < 2; many++)
        for (int s = 0; s < options->sizeCount; s++) {
            ModelCase c = {};
            c.manyMeshes = many != 0;
            c.layout = layoutFor(options->sizes[s], c.manyMeshes);
            modelCasePaths(options, &c);
            progress("model load: %" PRIu64 " triangles, %u meshes\n", layoutTriangles(c.layout),
                     c.layout.meshCount);
            ModelResult r = {};
            // Set before the measurement can fail, so a skipped case holds 0.
            summary->nsPerTriangle[many][s] = 0;
            if (!writeModelFiles(&c) || !measureModelCase(options, &c, &r))
                continue;
            // Uses the real size of the grid, so the rates stay right where the layout rounds the
            // requested size.
            double triangles = static_cast<double>(layoutTriangles(c.layout));
            double ratio = r.assimpSeconds / r.ownSeconds;
            if (ratio < summary->worstRatio)
                summary->worstRatio = ratio;
            // Dividing by the size makes cases comparable: 10 ms for 100000 triangles is 100 ns
            // each, and a reader that scales linearly shows about the same figure in every row.
            summary->nsPerTriangle[many][s] = r.ownSeconds / triangles * 1e9;
            std::fprintf(table,
                         "| %u | %.0f | %.1f | %.2f | %.2f | %.1f | %.0f | %.0f | %.1f | %.1f× |\n",
                         c.layout.meshCount, triangles, r.milkshapeBytes / MB,
                         r.readBytesSeconds * 1e3, r.ownSeconds * 1e3,
                         triangles / r.ownSeconds / 1e6, r.milkshapeBytes / MB / r.ownSeconds,
                         summary->nsPerTriangle[many][s], r.assimpSeconds * 1e3, ratio);
            // Shows each row as soon as it is ready and keeps finished rows if a later case stops
            // the program.
            std::fflush(table);
            // The OBJ file is no longer needed here; printPeakTable writes it again for the one
            // size it uses.
            std::remove(c.objPath);
            // The largest one-mesh model stays for the memory and frame measurements.
            if (many || s != options->sizeCount - 1)
                std::remove(c.milkshapePath);
        }
    std::fprintf(table, "\n");
}

// ---- the games' reading and the writer ----

struct GamesSummary {
    double worstReadRatio;  // largest games' reading / readModel, at the largest size
    double worstWriteRatio; // largest writer into a file / games' reading, there
    double worstTextRatio;  // largest writer into memory / games' reading, there
};

// Medians in seconds, except textBytes, which is the length of the written text as the last run
// reported it.
struct GamesResult {
    double viewerSeconds;
    double readSeconds;
    double writeFileSeconds;
    double writeTextSeconds;
    uint64_t textBytes;
};

// readModel and the games' reading with the writer in turn, as the load
// table runs its two loaders.
static bool measureGamesCase(const Options* options, const ModelCase* c, GamesResult* result)
{
    char message[8192] = "";
    // Longer than ModelCase's path of 4096 characters, so the added ".written" always fits.
    char outPath[4200];
    std::snprintf(outPath, sizeof outPath, "%s.written", c->milkshapePath);
    LoadRun warmLoad = {};
    GamesRun warmGames = {};
    timeModelLoad(c->milkshapePath, &warmLoad, message, sizeof message);
    // This untimed call also shows whether reading and writing work at all. It runs before the
    // arrays are allocated, so the early return has nothing to free.
    if (!timeGamesReadAndWrite(c->milkshapePath, outPath, &warmGames, true, message, sizeof message)) {
        problem("%s: the games' reading or the writer: %s", c->milkshapePath, message);
        return false;
    }
    // The budget is counted in the games' reading alone; the viewer's reading and the two writes
    // get the same number of runs but do not affect it.
    int runs = runsFor(options, warmGames.readSeconds);
    double* viewer = new double[runs];
    double* reads = new double[runs];
    double* fileWrites = new double[runs];
    double* textWrites = new double[runs];
    bool ok = true;
    uint64_t expectedTriangles = layoutTriangles(c->layout);
    for (int r = 0; ok && r < runs; r++) {
        LoadRun load = {};
        GamesRun games = {};
        // If the viewer's reader fails, the second call is skipped, so message still holds the
        // error that belongs to the failure.
        ok = timeModelLoad(c->milkshapePath, &load, message, sizeof message) &&
             timeGamesReadAndWrite(c->milkshapePath, outPath, &games, false, message, sizeof message);
        if (!ok)
            problem("%s: %s", c->milkshapePath, message);
        // The counts must match the layout here as well, otherwise the ratio would compare readers
        // doing different amounts of work.
        if (ok && (games.triangles != expectedTriangles || games.meshes != c->layout.meshCount)) {
            problem("%s: the games' reading read %" PRIu64 " triangles in %" PRIu64 " meshes",
                    c->milkshapePath, games.triangles, games.meshes);
            ok = false;
        }
        viewer[r] = load.seconds;
        reads[r] = games.readSeconds;
        fileWrites[r] = games.writeFileSeconds;
        textWrites[r] = games.writeTextSeconds;
        result->textBytes = games.textBytes;
    }
    if (ok) {
        result->viewerSeconds = medianOf(viewer, runs);
        result->readSeconds = medianOf(reads, runs);
        result->writeFileSeconds = medianOf(fileWrites, runs);
        result->writeTextSeconds = medianOf(textWrites, runs);
    }
    delete[] viewer;
    delete[] reads;
    delete[] fileWrites;
    delete[] textWrites;
    return ok;
}

// Like the load table, goes through one mesh and many meshes at each size, but gives every size a
// row while only the largest counts towards the targets.
static void printGamesTable(const Options* options, GamesSummary* summary)
{
    std::fprintf(table, "### The games' reading and the writer (the load table's files)\n\n");
    std::fprintf(table, "| meshes | triangles | file MB | readModel ms | readMilkshape ms | "
                        "readMilkshape / readModel | writeMilkshape to a file ms | written MB | "
                        "writeMilkshape / readMilkshape | writeMilkshapeToText ms |\n");
    std::fprintf(table, "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    // These ratios are better when small, so the worst is the largest and the search starts at 0.
    // A value still 0 at the end means nothing was measured, and printGamesTargets does not accept
    // that as met.
    summary->worstReadRatio = 0;
    summary->worstWriteRatio = 0;
    summary->worstTextRatio = 0;
    for (int many = 0; many < 2; many++)
        for (int s = 0; s < options->sizeCount; s++) {
            ModelCase c = {};
            c.manyMeshes = many != 0;
            c.layout = layoutFor(options->sizes[s], c.manyMeshes);
            modelCasePaths(options, &c);
            progress("games' reading: %" PRIu64 " triangles, %u meshes\n", layoutTriangles(c.layout),
                     c.layout.meshCount);
            // Written anew because the load table has deleted most of these files, and with --only
            // games it never ran. The largest one-mesh file is simply overwritten with the same
            // content.
            if (!writeMilkshapeModel(c.milkshapePath, c.layout)) {
                problem("cannot write %s: %s", c.milkshapePath, std::strerror(errno));
                continue;
            }
            GamesResult r = {};
            if (measureGamesCase(options, &c, &r)) {
                // Compares the two readers on the same file; 1.10 means the games' reading takes
                // 10 percent longer than the viewer's.
                double readRatio = r.readSeconds / r.viewerSeconds;
                double writeRatio = r.writeFileSeconds / r.readSeconds;
                // Reached twice, for one mesh and for many, so the summary keeps the worse of the
                // two. Small sizes are shown but not judged.
                if (s == options->sizeCount - 1) {
                    summary->worstReadRatio = std::max(summary->worstReadRatio, readRatio);
                    summary->worstWriteRatio = std::max(summary->worstWriteRatio, writeRatio);
                    summary->worstTextRatio =
                        std::max(summary->worstTextRatio, r.writeTextSeconds / r.readSeconds);
                }
                std::fprintf(table,
                             "| %u | %" PRIu64 " | %.1f | %.2f | %.2f | %.2f× | %.2f | %.1f | %.2f× | %.2f |\n",
                             c.layout.meshCount, layoutTriangles(c.layout),
                             fileBytes(c.milkshapePath) / MB, r.viewerSeconds * 1e3,
                             r.readSeconds * 1e3, readRatio, r.writeFileSeconds * 1e3,
                             r.textBytes / MB, writeRatio, r.writeTextSeconds * 1e3);
                std::fflush(table);
            }
            // The largest one-mesh model stays for the memory and frame measurements.
            if (many || s != options->sizeCount - 1)
                std::remove(c.milkshapePath);
        }
    std::fprintf(table, "\n");
}

// ---- TGA decode ----

struct DecodeSummary {
    // Smallest stb_image / loadTga ratio over the run-length files; the field below is the same
    // for raw files. They are kept apart because their targets differ.
    double worstRunLengthRatio;
    double worstRawRatio;
};

// Times both decoders in turn on one file and returns the medians through own and stb, which stay
// untouched on failure.
static bool measureDecode(const Options* options, const char* path, double* own, double* stb)
{
    double warm = 0;
    uint64_t bytes = 0;
    timeFileRead(path, &warm, &bytes);
    DecodeRun warmRun = {};
    // stb_image first and loadTga second, into the same warmRun, so that the run count follows
    // from loadTga's time.
    timeStbDecode(path, &warmRun);
    timeTgaDecode(path, &warmRun);
    int runs = runsFor(options, warmRun.seconds);
    double* ownRuns = new double[runs];
    double* stbRuns = new double[runs];
    bool ok = true;
    for (int r = 0; ok && r < runs; r++) {
        DecodeRun mine = {};
        DecodeRun theirs = {};
        // Each run compares size, channels and checksum as well, so a time enters the table only
        // if both decoders produced the same pixels.
        if (!timeTgaDecode(path, &mine) || !timeStbDecode(path, &theirs)) {
            problem("%s: a decoder refused the file", path);
            ok = false;
        } else if (mine.width != theirs.width || mine.height != theirs.height ||
                   mine.channels != theirs.channels || mine.checksum != theirs.checksum) {
            problem("%s: loadTga and stb_image give different pixels", path);
            ok = false;
        }
        ownRuns[r] = mine.seconds;
        stbRuns[r] = theirs.seconds;
    }
    if (ok) {
        *own = medianOf(ownRuns, runs);
        *stb = medianOf(stbRuns, runs);
    }
    delete[] ownRuns;
    delete[] stbRuns;
    return ok;
}

// Covers each side with 24 and 32 bits, raw and run-length, photographic and flat, which makes 8
// files a side. Each file is written, measured and removed before the next, so only one is on disk
// at a time.
static void printDecodeTable(const Options* options, DecodeSummary* summary)
{
    std::fprintf(table, "### TGA decode (to the pixel buffer, no upload)\n\n");
    std::fprintf(table, "| image | bits | data | content | file MB | loadTga ms | MB/s (pixels) | "
                        "stb_image ms | stb_image / loadTga |\n");
    std::fprintf(table, "|---|---:|---|---|---:|---:|---:|---:|---:|\n");
    summary->worstRunLengthRatio = 1e30;
    summary->worstRawRatio = 1e30;
    for (int s = 0; s < options->sideCount; s++)
        for (int bits = 24; bits <= 32; bits += 8)
            for (int rle = 0; rle < 2; rle++)
                for (int content = 0; content < 2; content++) {
                    TgaRecipe recipe = {static_cast<int32_t>(options->sides[s]), bits, rle != 0,
                                    content ? CONTENT_FLAT : CONTENT_PHOTO};
                    char path[4096];
                    std::snprintf(path, sizeof path, "%s/image-%d-%d-%s-%s.tga", options->dataDir,
                                  recipe.side, bits, rle ? "rle" : "raw",
                                  content ? "flat" : "photo");
                    progress("TGA decode: %s\n", path);
                    if (!writeTga(path, recipe)) {
                        problem("cannot write %s: %s", path, std::strerror(errno));
                        // Skips to the next recipe; the failure is already recorded in the exit
                        // status.
                        continue;
                    }
                    double own = 0;
                    double stb = 0;
                    if (measureDecode(options, path, &own, &stb)) {
                        double ratio = stb / own;
                        // Picks the summary field for this kind of data, so one comparison serves
                        // both.
                        double* worst = rle ? &summary->worstRunLengthRatio : &summary->worstRawRatio;
                        if (ratio < *worst)
                            *worst = ratio;
                        // Converting the side first keeps the product out of int. The rate counts
                        // decoded pixels, not file bytes: a 2048 × 2048 image at 32 bits is 16 MB,
                        // and 10 ms for it gives 1600 MB/s however small the run-length file is.
                        double pixelBytes = double(recipe.side) * recipe.side * (bits / 8);
                        std::fprintf(table, "| %d × %d | %d | %s | %s | %.1f | %.3f | %.0f | %.3f | %.2f× |\n",
                                     recipe.side, recipe.side, bits, rle ? "run-length" : "raw",
                                     content ? "flat" : "photographic", fileBytes(path) / MB,
                                     own * 1e3, pixelBytes / MB / own, stb * 1e3, ratio);
                        std::fflush(table);
                    }
                    std::remove(path);
                }
    std::fprintf(table, "\n");
}

// ---- PNG, JPEG and BMP decode ----

enum { IMAGE_KINDS = 3 }; // PNG, JPEG, BMP

// Filled by printImageTable and read by printTargets. A ratio left at 1e30 means that no image of
// that format was measured.
struct ImageSummary {
    bool measured;
    double worstPillowRatio[IMAGE_KINDS]; // smallest Pillow / decodeImage of each format
};

// One row of the image table. Several rows may share a kind; the summary then keeps the worst
// ratio among them.
struct ImageCase {
    const char* file; // as bench/image_inputs.py names it
    const char* label;
    int kind;          // index into ImageSummary
    bool samePixels;   // stb_image decodes to the same bytes (not so for JPEG)
};

// The file names must match what the Python script writes into the data folder. JPEG rows ask for
// equal size and channels only, because decoders may round and upsample the colour differently.
static const ImageCase kImageCases[] = {
    {"png-rgb.png", "PNG RGB", 0, true},
    {"png-rgba.png", "PNG RGBA", 0, true},
    {"jpeg-baseline.jpg", "JPEG baseline 4:2:0", 1, false},
    {"jpeg-progressive.jpg", "JPEG progressive 4:2:0", 1, false},
    {"bmp-24.bmp", "BMP 24-bit", 2, true},
};
// In the order of the kind numbers in kImageCases; a new format needs an entry here, a new kind
// number and a larger IMAGE_KINDS.
static const char* const kImageKinds[IMAGE_KINDS] = {"PNG", "JPEG", "BMP"};

// Ratios are formed from these three by the caller; the struct is filled only when all decoders
// succeeded and agreed.
struct ImageResult {
    double own, stb, pillow; // median seconds
};

// decodeImage and stb_image in turn, run by run, then Pillow for as many
// runs in its own process.
static bool measureImage(const Options* options, const ImageCase& c, const char* path, ImageResult* result)
{
    DecodeRun warm = {};
    char message[256] = "";
    // Its result is not checked here, since the timed runs report a refusal. Our decoder follows
    // so that warm ends up holding our time for runsFor and our image size for the check against
    // Pillow.
    timeStbDecode(path, &warm);
    if (!timeImageDecode(path, &warm, message, sizeof message)) {
        problem("%s: decodeImage: %s", path, message);
        return false;
    }
    int runs = runsFor(options, warm.seconds);
    double* own = new double[runs];
    double* stb = new double[runs];
    bool ok = true;
    // Stops at the first refusal or mismatch; Pillow is then not started at all.
    for (int r = 0; ok && r < runs; r++) {
        DecodeRun mine = {}, theirs = {};
        if (!timeImageDecode(path, &mine, message, sizeof message) || !timeStbDecode(path, &theirs)) {
            problem("%s: a decoder refused the file (%s)", path, message);
            ok = false;
        } else if (mine.width != theirs.width || mine.height != theirs.height || mine.channels != theirs.channels ||
                   (c.samePixels && mine.checksum != theirs.checksum)) {
            problem("%s: decodeImage and stb_image give different images", path);
            ok = false;
        }
        own[r] = mine.seconds;
        stb[r] = theirs.seconds;
    }
    DecodeRun pillow = {};
    // Pillow gets the same number of runs, so its figure rests on as many samples as the other
    // two. One call covers all of them, and its seconds are used as they come back.
    if (ok && !timePillowDecode(BENCH_PYTHON, BENCH_IMAGE_INPUTS, path, runs, &pillow)) {
        problem("%s: Pillow's decode failed", path);
        ok = false;
    }
    // Only the size and channels can be compared with Pillow here; its pixels are not checked
    // against ours.
    if (ok && (pillow.width != warm.width || pillow.height != warm.height || pillow.channels != warm.channels)) {
        problem("%s: Pillow decodes %d x %d x %d", path, pillow.width, pillow.height, pillow.channels);
        ok = false;
    }
    if (ok)
        *result = {medianOf(own, runs), medianOf(stb, runs), pillow.seconds};
    delete[] own;
    delete[] stb;
    return ok;
}

// Depends on Python with Pillow both for writing the images and for the comparison. Without it the
// table is replaced by a note and the run does not count as failed, whereas a script that fails to
// write the images does.
static void printImageTable(const Options* options, ImageSummary* summary)
{
    int side = options->imageSide;
    std::fprintf(table, "### PNG, JPEG and BMP decode (%d × %d, written by Pillow; file read and decoded)\n\n",
                 side, side);
    *summary = {};
    // Set before the early returns below, so that printTargets says "not measured" for every
    // format when the table is skipped.
    for (double& ratio : summary->worstPillowRatio)
        ratio = 1e30;
    if (!*BENCH_PYTHON) {
        std::fprintf(table, "Not measured: no Python with Pillow (python3-pil).\n\n");
        return;
    }
    progress("image decode: writing %d x %d images with Pillow\n", side, side);
    if (!writePillowImages(BENCH_PYTHON, BENCH_IMAGE_INPUTS, options->dataDir, side)) {
        problem("bench/image_inputs.py could not write the images");
        return;
    }
    summary->measured = true;
    std::fprintf(table, "| image | file MB | decodeImage ms | MB/s (pixels) | Pillow ms | stb_image ms | "
                        "Pillow / decodeImage | stb_image / decodeImage |\n");
    std::fprintf(table, "|---|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const ImageCase& c : kImageCases) {
        char path[4096];
        std::snprintf(path, sizeof path, "%s/%s", options->dataDir, c.file);
        progress("image decode: %s\n", path);
        ImageResult r = {};
        if (measureImage(options, c, path, &r)) {
            // Taken from the file name, where only the RGBA image contains "rgba". A new case with
            // four channels needs that in its name for the pixel rate to be right.
            int channels = std::strstr(c.file, "rgba") ? 4 : 3;
            // Size of the decoded image: 4096 × 4096 with 3 channels is 48 MB, so a decode of 0.5
            // s is shown as 96 MB/s.
            double pixelMB = double(side) * side * channels / MB;
            double ratio = r.pillow / r.own;
            // Both PNG rows, like both JPEG rows, feed the same entry, so a format is judged by
            // its slowest case relative to Pillow.
            if (ratio < summary->worstPillowRatio[c.kind])
                summary->worstPillowRatio[c.kind] = ratio;
            std::fprintf(table, "| %s | %.1f | %.2f | %.0f | %.2f | %.2f | %.2f× | %.2f× |\n", c.label,
                         fileBytes(path) / MB, r.own * 1e3, pixelMB / r.own, r.pillow * 1e3, r.stb * 1e3, ratio,
                         r.stb / r.own);
            std::fflush(table);
        } else {
            summary->measured = false;
        }
        std::remove(path);
    }
    std::fprintf(table, "\n");
}

// ---- peak memory and frames ----

struct PeakSummary {
    // Taken from the loadModel measurement only; Assimp's peak appears in the table but has no
    // target.
    double peakMB;   // 0 when not measured
    double arraysMB;
};

// Starts this program again for each loader, so that heaps and files from earlier measurements do
// not count in the peak. Needs the one-mesh model the earlier tables kept; the OBJ file is written
// here and removed again.
static PeakSummary printPeakTable(const Options* options, const ModelCase* c)
{
    std::fprintf(table, "### Peak memory of one load (resident memory added, child process)\n\n");
    std::fprintf(table, "| loader | triangles | arrays MB | peak MB | peak / arrays |\n");
    std::fprintf(table, "|---|---:|---:|---:|---:|\n");
    double worst = 0;
    PeakMemory own = {};
    if (measurePeak(options->program, "model", c->milkshapePath, &own)) {
        worst = double(own.peakBytes) / double(own.arrayBytes);
        std::fprintf(table, "| loadModel | %" PRIu64 " | %.1f | %.1f | %.2f |\n",
                     layoutTriangles(c->layout), own.arrayBytes / MB, own.peakBytes / MB, worst);
        // Checks the child's report against the size worked out from the layout. A mismatch means
        // that the reader's arrays and layoutArrayBytes no longer agree, and the peak ratio would
        // be misleading.
        if (own.arrayBytes != layoutArrayBytes(c->layout))
            problem("the loaded arrays are not the size the layout gives");
    } else {
        problem("%s: the peak memory measurement failed", c->milkshapePath);
    }
    // Its peak is divided by the size of our arrays, not of Assimp's own, so both rows share one
    // yardstick. If our measurement failed there is nothing to divide by, and 0.0 is shown.
    PeakMemory assimp = {};
    if (writeObjModel(c->objPath, c->layout) &&
        measurePeak(options->program, "assimp", c->objPath, &assimp))
        std::fprintf(table, "| Assimp (OBJ, smooth normals) | %" PRIu64 " | — | %.1f | %.2f |\n",
                     layoutTriangles(c->layout), assimp.peakBytes / MB,
                     own.arrayBytes ? double(assimp.peakBytes) / double(own.arrayBytes) : 0.0);
    else
        problem("%s: the peak memory measurement of Assimp failed", c->objPath);
    std::remove(c->objPath);
    std::fprintf(table, "\n");
    // own starts zeroed, and a peak of 0 makes printTargets report the memory target as not met.
    return {own.peakBytes / MB, own.arrayBytes / MB};
}

// Draws the kept one-mesh model and prints the median frame time. A missing display is a normal
// case with a note in the table; a model that cannot be read or a frame that fails counts as a
// problem.
static void printFrameTable(const Options* options, const char* milkshapePath)
{
    if (!std::getenv("DISPLAY")) {
        std::fprintf(table, "### Frame time of display\n\n");
        std::fprintf(table, "Not measured: no X display (scripts/bench provides one).\n\n");
        return;
    }
    // Needs a current OpenGL context, which main sets up under the same DISPLAY test. glGetString
    // may return null, so the heading has a fallback name.
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    std::fprintf(table, "### Frame time of display (%s, 250 × 250 window)\n\n",
                 renderer ? renderer : "unknown renderer");
    char message[8192];
    Model* model = readModel(milkshapePath, message, sizeof message);
    if (!model) {
        problem("%s: %s", milkshapePath, message);
        return;
    }
    uint64_t triangles = 0;
    // Counted from the loaded model, so the rate refers to what is actually drawn.
    for (uint32_t i = 0; i < model->meshCount; i++)
        triangles += model->meshes[i].triangleCount;
    double median = 0;
    if (timeFrames(model, options->frames, &median)) {
        std::fprintf(table, "| triangles | frames | median ms | M triangles/s |\n");
        std::fprintf(table, "|---:|---:|---:|---:|\n");
        // Triangles over seconds, in millions: 1000000 triangles in a 10 ms frame give 100 M
        // triangles/s.
        std::fprintf(table, "| %" PRIu64 " | %d | %.2f | %.1f |\n\n", triangles, options->frames,
                     median * 1e3, double(triangles) / median / 1e6);
    } else {
        problem("display drew nothing or raised an OpenGL error");
    }
    freeModel(model);
}

// Only chooses the words; a "NOT met" does not touch allChecksPassed or the exit status.
static const char* verdict(bool met)
{
    return met ? "met" : "NOT met";
}

// Shared by the full report and --only games. Both ratios come from the largest size and must be
// above 0, so a measurement that never happened is not reported as met.
static void printGamesTargets(const Options* options, const GamesSummary* games)
{
    int last = options->sizeCount - 1;
    std::fprintf(table,
                 "- The games' reading against readModel at %" PRIu64 " triangles: worst ratio %.2f× "
                 "(target at most %.1f×): %s.\n",
                 options->sizes[last], games->worstReadRatio, TARGET_GAMES_RATIO,
                 verdict(games->worstReadRatio > 0 && games->worstReadRatio <= TARGET_GAMES_RATIO));
    // One verdict covers both ways of writing: with 0.80 into memory and 1.10 into a file, the
    // target of 1.0 is missed.
    double writerWorst = std::max(games->worstTextRatio, games->worstWriteRatio);
    std::fprintf(table,
                 "- The writer against the games' reading at %" PRIu64 " triangles: worst ratio %.2f× "
                 "into memory, %.2f× into a file (target at most %.1f×): %s.\n",
                 options->sizes[last], games->worstTextRatio, games->worstWriteRatio,
                 TARGET_WRITE_RATIO,
                 verdict(games->worstTextRatio > 0 && writerWorst <= TARGET_WRITE_RATIO));
}

// Reads the summaries the tables filled, so it must come after all of them. Speed against other
// libraries is judged as "at least", the games' ratios and peak memory as "at most".
static void printTargets(const Options* options, const LoadSummary* load,
                         const GamesSummary* games, const DecodeSummary* decode, const ImageSummary* images,
                         PeakSummary peak)
{
    int last = options->sizeCount - 1;
    std::fprintf(table, "### Targets\n\n");
    std::fprintf(table, "- Model load against Assimp: worst ratio %.1f× (target %.0f×): %s.\n",
                 load->worstRatio, TARGET_LOAD_RATIO, verdict(load->worstRatio >= TARGET_LOAD_RATIO));
    for (int many = 0; many < 2; many++) {
        const double* ns = load->nsPerTriangle[many];
        // Growth compares the first and last sizes as listed, so it needs at least two sizes and a
        // measured time for both. 100 ns per triangle at the first and 120 at the last is a ratio
        // of 1.20. It is information only and has no verdict.
        if (last > 0 && ns[0] > 0 && ns[last] > 0)
            std::fprintf(table,
                         "- Growth, %s: %.0f ns/triangle at %" PRIu64 " triangles, %.0f at %" PRIu64
                         " (ratio %.2f; 1.00 is exactly linear).\n",
                         many ? "many meshes" : "one mesh", ns[0], options->sizes[0], ns[last],
                         options->sizes[last], ns[last] / ns[0]);
    }
    printGamesTargets(options, games);
    std::fprintf(table, "- Run-length TGA against stb_image: worst ratio %.2f× (target %.0f×): %s.\n",
                 decode->worstRunLengthRatio, TARGET_RLE_RATIO,
                 verdict(decode->worstRunLengthRatio >= TARGET_RLE_RATIO));
    std::fprintf(table, "- Raw TGA against stb_image: worst ratio %.2f× (target %.0f×): %s.\n",
                 decode->worstRawRatio, TARGET_RAW_RATIO,
                 verdict(decode->worstRawRatio >= TARGET_RAW_RATIO));
    for (int kind = 0; kind < IMAGE_KINDS; kind++) {
        double worst = images->worstPillowRatio[kind];
        // Still 1e30 means that the format was skipped or failed, and it is named as such instead
        // of being judged.
        if (worst < 1e30)
            std::fprintf(table, "- %s decode against Pillow: worst ratio %.2f× (target %.0f×): %s.\n",
                         kImageKinds[kind], worst, TARGET_PILLOW_RATIO, verdict(worst >= TARGET_PILLOW_RATIO));
        else
            std::fprintf(table, "- %s decode against Pillow: not measured.\n", kImageKinds[kind]);
    }
    // With 100 MB of arrays the limit is 1.3 × 100 + 4 = 134 MB. The constant matters mostly for
    // small models, where fixed buffers outweigh the arrays.
    double allowedMB = TARGET_PEAK_RATIO * peak.arraysMB + PEAK_CONSTANT_MB;
    std::fprintf(table,
                 "- Peak memory of a load: %.1f MB for %.1f MB of arrays (target at most %.1f × arrays + "
                 "%.0f MB = %.1f MB): %s.\n",
                 peak.peakMB, peak.arraysMB, TARGET_PEAK_RATIO, PEAK_CONSTANT_MB, allowedMB,
                 verdict(peak.peakMB > 0 && peak.peakMB <= allowedMB));
    std::fprintf(table, "\n%ld cores (nproc); each figure the median of %d to %d runs.\n",
                 sysconf(_SC_NPROCESSORS_ONLN), fewestRuns, mostRuns);
}

int main(int argc, char** argv)
{
    // The child mode behind the peak measurements. It comes before everything else because
    // parseOptions does not know the flag, and because the folder, the output and the OpenGL
    // context are not needed and would only add to the child's work.
    if (argc == 4 && std::strcmp(argv[1], "--peak-child") == 0)
        return runPeakChild(argv[2], argv[3]);
    Options options;
    // Exit status 2 sets a wrong command line apart from a failed measurement, which gives 1.
    if (!parseOptions(argc, argv, &options)) {
        usage();
        return 2;
    }
    // A folder left from an earlier run is fine. Only the last part of the path is created, so its
    // parent must exist.
    if (mkdir(options.dataDir, 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "bench: cannot make %s: %s\n", options.dataDir, std::strerror(errno));
        return 1;
    }
    // The readers print their console lines on standard output; the tables
    // go to the standard output the benchmark was given.
    std::fflush(stdout);
    // The duplicate must be made before freopen: it keeps the original output open under another
    // descriptor while stdout itself is sent to /dev/null, so the readers' messages cannot mix
    // with the tables.
    table = fdopen(dup(STDOUT_FILENO), "w");
    if (!table || !std::freopen("/dev/null", "w", stdout)) {
        std::fprintf(stderr, "bench: cannot set up the output\n");
        return 1;
    }
    // One context for the whole run, made only when there is a display; the measurements before
    // the frame table do not depend on it.
    if (std::getenv("DISPLAY"))
        ensureGlContext();

    GamesSummary games = {};
    // The short mode prints one table, its two targets and the footer, then leaves without
    // touching Assimp, the image decoders or the peak measurement.
    if (options.gamesOnly) {
        printGamesTable(&options, &games);
        // printGamesTable leaves the largest one-mesh model for the memory and frame tables, which
        // do not run here, so it is removed. The same layout leads to the same path.
        ModelCase kept = {};
        kept.layout = layoutFor(options.sizes[options.sizeCount - 1], false);
        modelCasePaths(&options, &kept);
        std::remove(kept.milkshapePath);
        std::fprintf(table, "### Targets\n\n");
        printGamesTargets(&options, &games);
        std::fprintf(table, "\n%ld cores (nproc); each figure the median of %d to %d runs.\n",
                     sysconf(_SC_NPROCESSORS_ONLN), fewestRuns, mostRuns);
        std::fclose(table);
        return allChecksPassed ? 0 : 1;
    }
    LoadSummary load = {};
    // The order matters: these two tables leave the largest one-mesh model on disk, which the peak
    // and frame tables below read and which is deleted only after them.
    printModelTable(&options, &load);
    printGamesTable(&options, &games);
    DecodeSummary decode = {};
    printDecodeTable(&options, &decode);
    ImageSummary images = {};
    printImageTable(&options, &images);

    // The one-mesh model the load table kept.
    ModelCase largest = {};
    // Must be built exactly as the tables build it, from the last size and as one mesh, because
    // the path follows from the layout.
    largest.layout = layoutFor(options.sizes[options.sizeCount - 1], false);
    modelCasePaths(&options, &largest);
    progress("peak memory and frame time: %s\n", largest.milkshapePath);
    PeakSummary peak = printPeakTable(&options, &largest);
    printFrameTable(&options, largest.milkshapePath);
    std::remove(largest.milkshapePath);
    printTargets(&options, &load, &games, &decode, &images, peak);
    // Flushes what is still buffered, so the end of the report reaches the output before the
    // program ends.
    std::fclose(table);
    return allChecksPassed ? 0 : 1;
}
