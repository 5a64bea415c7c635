// The benchmark of msa, the command-line tool, run as a user runs it (one
// process per run, start-up included): `msa check` on the six real models,
// the 1M-triangle model checked and converted to .glb, .gltf and .obj, each
// against the check (time and peak memory) and beside `assimp export` of
// the same geometry from OBJ, its .glb brought back to .txt beside `assimp
// export` of the .glb to OBJ, and the same model to a 250 x 250 PNG beside
// `f3d --output` of its OBJ (f3d needs an X server: scripts/bench gives it
// a private one), in the same run and in turn; and `msa render` of the
// real model with the most texture pixels beside the same model with its
// textures written as TGA files. Prints Markdown
// tables of medians on standard output, progress on standard error. Exits 1
// when a run fails or gives the wrong counts; targets missed are reported,
// not treated as failures.
#include "bench_data.h"
#include "bench_measure.h"
#include "paths.h"
#include "textures.h"

#include <msa/model.h>

#include <dirent.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The conversion goals: a tenth of Assimp's time or less (to .glb, and from
// it back to .txt), and in
// every format at most 1.5 times the time and twice the peak memory of
// `msa check` on the same model, which reads it as a conversion must; the
// picture's: a fifth of f3d's time; a picture with the model's own
// textures at most 1.5 times the time of one with them as TGA.
const double TARGET_CONVERT_RATIO = 10.0;
const double TARGET_CONVERT_TIME_PER_CHECK = 1.5;
const double TARGET_CONVERT_PEAK_PER_CHECK = 2.0;
const double TARGET_RENDER_RATIO = 5.0;
const double TARGET_TEXTURES_PER_TGA = 1.5;
const double TARGET_SKINNED_PER_PLAIN = 1.5;

const char* const REAL_MODELS[] = {"arrow.txt", "bomb.txt", "flare.txt", "laser.txt", "soldier.txt", "tap-note.txt"};

struct Options {
    int repeat;
    uint64_t triangles;
    std::string dataDir;
    std::string modelsDir;
    std::string worldDir;
    std::string msa;
};

bool allPassed = true;

void problem(const std::string& what)
{
    std::fprintf(stderr, "msa_bench: %s\n", what.c_str());
    allPassed = false;
}

// One run of a program: its wall time and its peak resident memory.
struct ProgramRun {
    double seconds;
    double peakMegabytes;
};

// Runs argv to its end with standard output into outPath (or nowhere).
// False when it did not exit with status 0.
bool runProgram(const std::vector<std::string>& args, const std::string& outPath, ProgramRun* run)
{
    std::vector<char*> argv;
    std::vector<std::string> copies = args;
    for (std::string& arg : copies)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    std::fflush(nullptr);
    double start = nowSeconds();
    pid_t child = fork();
    if (child == 0) {
        int out = open(outPath.empty() ? "/dev/null" : outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int none = open("/dev/null", O_RDWR);
        if (out < 0 || none < 0)
            _exit(126);
        dup2(none, 0);
        dup2(out, 1);
        dup2(none, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage = {};
    bool ok = child > 0 && wait4(child, &status, 0, &usage) == child && WIFEXITED(status) &&
              WEXITSTATUS(status) == 0;
    run->seconds = nowSeconds() - start;
    run->peakMegabytes = usage.ru_maxrss / 1024.0; // kilobytes on Linux
    return ok;
}

bool timeProgram(const std::vector<std::string>& args, const std::string& outPath, double* seconds)
{
    ProgramRun run = {};
    bool ok = runProgram(args, outPath, &run);
    *seconds = run.seconds;
    return ok;
}

// Medians of repeated runs.
struct Medians {
    double seconds;
    double peakMegabytes;
    double fastestSeconds;
};

Medians mediansOf(std::vector<ProgramRun> runs)
{
    std::vector<double> seconds, peaks;
    for (const ProgramRun& run : runs) {
        seconds.push_back(run.seconds);
        peaks.push_back(run.peakMegabytes);
    }
    int count = static_cast<int>(runs.size());
    double fastest = *std::min_element(seconds.begin(), seconds.end());
    return {medianOf(seconds.data(), count), medianOf(peaks.data(), count), fastest};
}

std::string readText(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint64_t fileSize(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
}

void checkRow(const Options& options)
{
    std::vector<std::string> args = {options.msa, "check"};
    for (const char* name : REAL_MODELS) {
        std::string path = options.modelsDir + "/" + name;
        if (fileSize(path) == 0) {
            std::printf("(no real models in %s: the check row is left out)\n\n", options.modelsDir.c_str());
            return;
        }
        args.push_back(path);
    }
    std::string outPath = options.dataDir + "/check.out";
    std::vector<double> times(static_cast<size_t>(options.repeat));
    double warm = 0;
    timeProgram(args, outPath, &warm);
    for (double& t : times)
        if (!timeProgram(args, outPath, &t))
            problem("msa check on the real models failed");
    std::string out = readText(outPath);
    size_t ok = 0;
    for (size_t at = out.find(": ok ("); at != std::string::npos; at = out.find(": ok (", at + 1))
        ok++;
    if (ok != 6)
        problem("msa check found " + std::to_string(ok) + " of 6 models ok:\n" + out);
    std::remove(outPath.c_str());
    double median = medianOf(times.data(), options.repeat);
    std::printf("### msa check (six real models, one run of the program)\n\n");
    std::printf("| models | msa check ms |\n|---:|---:|\n| 6 | %.1f |\n\n", median * 1e3);
}

// Triangles Assimp's own reading of a file finds (`assimp info -r`).
uint64_t assimpFaces(const std::string& path, const std::string& scratch)
{
    double ignored = 0;
    if (!timeProgram({"assimp", "info", path, "-r"}, scratch, &ignored))
        return 0;
    std::string out = readText(scratch);
    std::remove(scratch.c_str());
    size_t at = out.find("\nFaces:");
    return at == std::string::npos ? 0 : std::strtoull(out.c_str() + at + 7, nullptr, 10);
}

// The one-mesh model of options.triangles, as MilkShape ASCII and as OBJ
// of the same geometry, for the tools compared with msa.
bool writeOneMeshModel(const Options& options, const char* what, std::string* model, std::string* obj,
                       uint64_t* triangles)
{
    MeshLayout layout = layoutFor(options.triangles, false);
    *triangles = layoutTriangles(layout);
    *model = options.dataDir + "/msa-model.txt";
    *obj = options.dataDir + "/msa-model.obj";
    std::fprintf(stderr, "%s: %" PRIu64 " triangles\n", what, *triangles);
    if (!writeMilkshapeModel(model->c_str(), layout) || !writeObjModel(obj->c_str(), layout)) {
        problem("cannot write " + *model + " or " + *obj + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

// One output format: msa's file and Assimp's of the same geometry.
struct Format {
    const char* extension;
    const char* assimpFormat; // assimp export -f
    const char* companion;    // the file msa writes beside OUT, or null
};

const Format FORMATS[] = {{"glb", "glb2", nullptr}, {"gltf", "gltf2", "bin"}, {"obj", "obj", nullptr}};

// Every file of one output, so that each run writes new files, as a first
// conversion does.
void removeOutput(const std::string& stem, const Format& format)
{
    std::remove((stem + "." + format.extension).c_str());
    std::remove((stem + ".mtl").c_str());
    std::remove((stem + ".bin").c_str());
}

uint64_t outputSize(const std::string& stem, const Format& format)
{
    uint64_t size = fileSize(stem + "." + format.extension);
    if (format.companion)
        size += fileSize(stem + "." + format.companion);
    return size;
}

struct FormatRow {
    Medians check;
    Medians msa;
    Medians assimp;
    double msaMegabytes;
    double assimpMegabytes;
};

// msa check, msa convert and assimp export to one format, in turn, run
// after run, so that the check the conversion is measured against runs
// beside it, on the same machine at the same moment. Both outputs read
// back by Assimp must hold every triangle.
FormatRow measureFormat(const Options& options, const Format& format, const std::string& model,
                        const std::string& obj, uint64_t triangles)
{
    std::string ours = options.dataDir + "/msa-ours", theirs = options.dataDir + "/msa-assimp";
    std::string oursFile = ours + "." + format.extension, theirsFile = theirs + "." + format.extension;
    std::vector<std::string> check = {options.msa, "check", model};
    std::vector<std::string> convert = {options.msa, "convert", model, oursFile};
    std::vector<std::string> assimp = {"assimp", "export", obj, theirsFile, std::string("-f") + format.assimpFormat};
    // msa's runs are short and move with the core each lands on (the cores
    // of a shared machine differ in speed), so they get three rounds for
    // each of Assimp's. The first round warms the caches and is not counted.
    size_t rounds = 3 * static_cast<size_t>(options.repeat) + 1;
    std::vector<ProgramRun> own(rounds), checked(rounds), other;
    for (size_t r = 0; r < rounds; r++) {
        removeOutput(ours, format);
        if (!runProgram(check, "", &checked[r]))
            problem("msa check failed on " + model);
        if (!runProgram(convert, "", &own[r]))
            problem("msa convert failed on " + model + " to ." + format.extension);
        if (r % 3 == 0) {
            removeOutput(theirs, format);
            other.push_back({});
            if (!runProgram(assimp, "", &other.back()))
                problem("assimp export failed on " + obj + " to ." + format.extension);
        }
    }
    own.erase(own.begin());
    other.erase(other.begin());
    checked.erase(checked.begin());
    std::string scratch = options.dataDir + "/msa-info.out";
    uint64_t ourFaces = assimpFaces(oursFile, scratch), theirFaces = assimpFaces(theirsFile, scratch);
    if (ourFaces != triangles || theirFaces != triangles)
        problem(std::string("triangles read back from .") + format.extension + ": msa's " +
                std::to_string(ourFaces) + ", Assimp's " + std::to_string(theirFaces) + ", of " +
                std::to_string(triangles));
    FormatRow row = {mediansOf(checked), mediansOf(own), mediansOf(other), outputSize(ours, format) / 1048576.0,
                     outputSize(theirs, format) / 1048576.0};
    removeOutput(ours, format);
    removeOutput(theirs, format);
    return row;
}

void printTarget(const char* what, double worst, const char* format, double target, const char* unit)
{
    std::printf("- %s: worst %.2f%s, %s (target at most %.1f%s): %s.\n", what, worst, unit, format, target, unit,
                worst <= target ? "met" : "NOT met");
}

bool convertRow(const Options& options)
{
    std::string model, obj;
    uint64_t triangles = 0;
    if (!writeOneMeshModel(options, "msa convert", &model, &obj, &triangles))
        return false;
    std::printf("### msa convert against msa check and assimp export (from OBJ), one mesh\n\n");
    std::printf("%" PRIu64 " triangles: the model %.1f MB, the same geometry as OBJ (Assimp's input) %.1f MB. "
                "`msa check` on the model runs beside each conversion, round by round; msa's figures are "
                "medians of %d runs, Assimp's of %d.\n\n",
                triangles, fileSize(model) / 1048576.0, fileSize(obj) / 1048576.0, 3 * options.repeat,
                options.repeat);
    std::printf("| format | msa check ms | msa convert ms | time / check | check peak MB | convert peak MB | "
                "peak / check | output MB | assimp export ms | peak MB | output MB | Assimp / msa time |\n"
                "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    double worstTime = 0, worstPeak = 0, worstFastest = 0, glbRatio = 0;
    const char *slowest = "", *largest = "", *slowestFastest = "";
    for (const Format& format : FORMATS) {
        FormatRow row = measureFormat(options, format, model, obj, triangles);
        double time = row.msa.seconds / row.check.seconds;
        double peak = row.msa.peakMegabytes / row.check.peakMegabytes;
        double ratio = row.assimp.seconds / row.msa.seconds;
        std::printf("| .%s | %.1f | %.1f | %.2f× | %.1f | %.1f | %.2f× | %.1f | %.1f | %.1f | %.1f | %.1f× |\n",
                    format.extension, row.check.seconds * 1e3, row.msa.seconds * 1e3, time,
                    row.check.peakMegabytes, row.msa.peakMegabytes, peak, row.msaMegabytes,
                    row.assimp.seconds * 1e3, row.assimp.peakMegabytes, row.assimpMegabytes, ratio);
        if (time > worstTime) {
            worstTime = time;
            slowest = format.extension;
        }
        if (peak > worstPeak) {
            worstPeak = peak;
            largest = format.extension;
        }
        double fastest = row.msa.fastestSeconds / row.check.fastestSeconds;
        if (fastest > worstFastest) {
            worstFastest = fastest;
            slowestFastest = format.extension;
        }
        if (std::strcmp(format.extension, "glb") == 0)
            glbRatio = ratio;
    }
    std::printf("\n");
    std::string slowestName = std::string(".") + slowest, largestName = std::string(".") + largest;
    printTarget("Conversion time against msa check", worstTime, slowestName.c_str(), TARGET_CONVERT_TIME_PER_CHECK,
                "×");
    // The machine's cores differ in speed, and a median moves with the cores
    // the runs land on; the fastest run of each is the program on the
    // fastest core.
    std::printf("- The same from each program's fastest run: worst %.2f×, .%s.\n", worstFastest, slowestFastest);
    printTarget("Conversion peak memory against msa check", worstPeak, largestName.c_str(),
                TARGET_CONVERT_PEAK_PER_CHECK, "×");
    std::printf("- Conversion to .glb against Assimp: %.1f× (target %.0f×): %s.\n\n", glbRatio, TARGET_CONVERT_RATIO,
                glbRatio >= TARGET_CONVERT_RATIO ? "met" : "NOT met");
    std::remove(model.c_str());
    std::remove(obj.c_str());
    return true;
}

// A square grid of triangles in one mesh, its rows shared out among a
// chain of bones, each bone keyed at every tenth frame over 120; and the
// same file with no bones. False when a file cannot be written.
const uint32_t SKIN_BONES = 16;

bool writeSkinModels(const Options& options, std::string* boned, std::string* plain, uint64_t* triangles)
{
    uint32_t side = 2;
    while (2ull * side * side < options.triangles / 4)
        side++;
    *triangles = 2ull * (side - 1) * (side - 1);
    *boned = options.dataDir + "/msa-skinned.txt";
    *plain = options.dataDir + "/msa-unskinned.txt";
    std::string meshes = "Frames: 30\nFrame: 1\nMeshes: 1\n\"grid\" 0 -1\n" + std::to_string(side * side) + "\n";
    char line[160];
    for (uint32_t y = 0; y < side; y++)
        for (uint32_t x = 0; x < side; x++) {
            std::snprintf(line, sizeof line, "0 %.4f %.4f 0.0 %.4f %.4f %u\n", x * 0.01, y * 0.01,
                          x / double(side), y / double(side), y * SKIN_BONES / side);
            meshes += line;
        }
    meshes += "1\n0.0 0.0 1.0\n" + std::to_string(*triangles) + "\n";
    for (uint32_t y = 0; y + 1 < side; y++)
        for (uint32_t x = 0; x + 1 < side; x++) {
            uint32_t a = y * side + x, b = a + 1, c = a + side, d = c + 1;
            std::snprintf(line, sizeof line, "0 %u %u %u 0 0 0 1\n0 %u %u %u 0 0 0 1\n", a, b, d, a, d, c);
            meshes += line;
        }
    meshes += "Materials: 0\n";
    std::string bones = "Bones: " + std::to_string(SKIN_BONES) + "\n";
    for (uint32_t b = 0; b < SKIN_BONES; b++) {
        bones += "\"bone" + std::to_string(b) + "\"\n\"" + (b ? "bone" + std::to_string(b - 1) : "") + "\"\n";
        std::snprintf(line, sizeof line, "8 0.0 %.4f 0.0 0.0 0.0 0.0\n13\n", b ? side * 0.01 / SKIN_BONES : 0.0);
        bones += line;
        for (int k = 0; k <= 12; k++) {
            std::snprintf(line, sizeof line, "%d.0 0.0 0.0 %.3f\n", 1 + 10 * k, 0.01 * (k % 3));
            bones += line;
        }
        bones += "13\n";
        for (int k = 0; k <= 12; k++) {
            std::snprintf(line, sizeof line, "%d.0 0.1 0.0 %.3f\n", 1 + 10 * k, 0.05 * k);
            bones += line;
        }
    }
    FILE* b = std::fopen(boned->c_str(), "wb");
    FILE* p = std::fopen(plain->c_str(), "wb");
    bool written = b && p && std::fwrite(meshes.data(), 1, meshes.size(), b) == meshes.size() &&
                   std::fwrite(bones.data(), 1, bones.size(), b) == bones.size() &&
                   std::fwrite(meshes.data(), 1, meshes.size(), p) == meshes.size() && std::fputs("Bones: 0\n", p) >= 0;
    written = (b && std::fclose(b) == 0) && written;
    written = (p && std::fclose(p) == 0) && written;
    if (!written)
        problem("cannot write the skinned models in " + options.dataDir);
    return written;
}

// The same model converted to .glb with its bones (skin, joints, weights,
// animation) and without, run after run in turn.
void skinRow(const Options& options)
{
    std::string boned, plain;
    uint64_t triangles = 0;
    if (!writeSkinModels(options, &boned, &plain, &triangles))
        return;
    std::string out = options.dataDir + "/msa-skin.glb";
    size_t rounds = 3 * static_cast<size_t>(options.repeat) + 1;
    std::vector<ProgramRun> skinned(rounds), unskinned(rounds);
    for (size_t r = 0; r < rounds; r++) {
        if (!runProgram({options.msa, "convert", "--force", plain, out}, "", &unskinned[r]))
            problem("msa convert failed on " + plain);
        if (!runProgram({options.msa, "convert", "--force", boned, out}, "", &skinned[r]))
            problem("msa convert failed on " + boned);
    }
    double skinnedBytes = fileSize(out);
    skinned.erase(skinned.begin());
    unskinned.erase(unskinned.begin());
    Medians with = mediansOf(skinned), without = mediansOf(unskinned);
    double ratio = with.seconds / without.seconds;
    std::printf("### msa convert to .glb with bones against the same model without\n\n");
    std::printf("%" PRIu64 " triangles in one mesh, its vertices on %u bones in a chain, each with 13 position "
                "and 13 rotation keys; medians of %d runs each.\n\n",
                triangles, SKIN_BONES, 3 * options.repeat);
    std::printf("| model | msa convert ms | peak MB | .glb MB |\n|---|---:|---:|---:|\n");
    std::printf("| without bones | %.1f | %.1f | |\n", without.seconds * 1e3, without.peakMegabytes);
    std::printf("| with bones | %.1f | %.1f | %.1f |\n\n", with.seconds * 1e3, with.peakMegabytes,
                skinnedBytes / 1048576.0);
    printTarget("Skinned conversion against the same without bones", ratio, ".glb", TARGET_SKINNED_PER_PLAIN, "×");
    std::printf("\n");
    std::remove(boned.c_str());
    std::remove(plain.c_str());
    std::remove(out.c_str());
}

// The triangles of a MilkShape 3D ASCII file as the viewer's reading finds
// them.
uint64_t modelTriangles(const std::string& path)
{
    char message[1024] = "";
    msa::Model* model = msa::readModel(path.c_str(), message, sizeof message);
    if (!model)
        return 0;
    uint64_t triangles = 0;
    for (uint32_t m = 0; m < model->meshCount; m++)
        triangles += model->meshes[m].triangleCount;
    msa::releaseModel(model);
    return triangles;
}

// The .glb msa writes of the one-mesh model, brought back to .txt by msa
// and exported to OBJ by Assimp, in turn, run after run; both outputs must
// hold every triangle.
bool importRow(const Options& options)
{
    std::string model, obj;
    uint64_t triangles = 0;
    if (!writeOneMeshModel(options, "msa convert from .glb", &model, &obj, &triangles))
        return false;
    std::string glb = options.dataDir + "/msa-import.glb";
    std::string ours = options.dataDir + "/msa-import.txt", theirs = options.dataDir + "/msa-import-assimp.obj";
    std::remove(glb.c_str());
    ProgramRun made = {};
    if (!runProgram({options.msa, "convert", model, glb}, "", &made))
        problem("msa convert failed on " + model + " to .glb");
    std::vector<std::string> convert = {options.msa, "convert", glb, ours};
    std::vector<std::string> assimp = {"assimp", "export", glb, theirs, "-fobj"};
    // One warm-up round, not counted.
    size_t rounds = static_cast<size_t>(options.repeat) + 1;
    std::vector<ProgramRun> own(rounds), other(rounds);
    for (size_t r = 0; r < rounds; r++) {
        std::remove(ours.c_str());
        if (!runProgram(convert, "", &own[r]))
            problem("msa convert failed on " + glb + " to .txt");
        std::remove(theirs.c_str());
        std::remove((options.dataDir + "/msa-import-assimp.mtl").c_str());
        if (!runProgram(assimp, "", &other[r]))
            problem("assimp export failed on " + glb + " to .obj");
    }
    own.erase(own.begin());
    other.erase(other.begin());
    std::string scratch = options.dataDir + "/msa-info.out";
    uint64_t ourTriangles = modelTriangles(ours), theirFaces = assimpFaces(theirs, scratch);
    if (ourTriangles != triangles || theirFaces != triangles)
        problem("triangles from the .glb: msa's " + std::to_string(ourTriangles) + ", Assimp's " +
                std::to_string(theirFaces) + ", of " + std::to_string(triangles));
    Medians mine = mediansOf(own), theirsTime = mediansOf(other);
    double ratio = theirsTime.seconds / mine.seconds;
    std::printf("### msa convert from .glb to .txt against assimp export of the same .glb to OBJ, one mesh\n\n");
    std::printf("%" PRIu64 " triangles, the .glb %.1f MB; medians of %d runs each, in turn.\n\n", triangles,
                fileSize(glb) / 1048576.0, options.repeat);
    std::printf("| msa convert ms | peak MB | output MB | assimp export ms | peak MB | output MB | Assimp / msa time |\n"
                "|---:|---:|---:|---:|---:|---:|---:|\n");
    std::printf("| %.1f | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f× |\n\n", mine.seconds * 1e3, mine.peakMegabytes,
                fileSize(ours) / 1048576.0, theirsTime.seconds * 1e3, theirsTime.peakMegabytes,
                fileSize(theirs) / 1048576.0, ratio);
    std::printf("- From .glb against Assimp: %.1f× (target %.0f×): %s.\n\n", ratio, TARGET_CONVERT_RATIO,
                ratio >= TARGET_CONVERT_RATIO ? "met" : "NOT met");
    for (const std::string& path : {model, obj, glb, ours, theirs, options.dataDir + "/msa-import-assimp.mtl"})
        std::remove(path.c_str());
    return true;
}

// Both programs frame the whole model: msa with --fit, f3d by itself.
bool renderRow(const Options& options)
{
    std::string model, obj;
    uint64_t triangles = 0;
    if (!writeOneMeshModel(options, "msa render", &model, &obj, &triangles))
        return false;
    std::string ours = options.dataDir + "/msa-ours.png", theirs = options.dataDir + "/msa-f3d.png";
    std::vector<std::string> render = {options.msa, "render", "--fit", "--force", model, ours};
    std::vector<std::string> f3d = {"f3d", "--output", theirs, "--resolution", "250,250", obj};
    double warm = 0;
    timeProgram(render, "", &warm);
    timeProgram(f3d, "", &warm);
    std::vector<double> own(static_cast<size_t>(options.repeat)), other(own.size());
    for (size_t r = 0; r < own.size(); r++) {
        if (!timeProgram(render, "", &own[r]))
            problem("msa render failed on " + model);
        if (!timeProgram(f3d, "", &other[r]))
            problem("f3d --output failed on " + obj + " (it needs an X server in DISPLAY)");
    }
    if (fileSize(ours) == 0 || fileSize(theirs) == 0)
        problem("a picture is missing: " + ours + " or " + theirs);
    double ownMedian = medianOf(own.data(), options.repeat), otherMedian = medianOf(other.data(), options.repeat);
    double ratio = otherMedian / ownMedian;
    std::printf("### msa render to a 250 x 250 PNG against f3d --output (OBJ), one mesh\n\n");
    std::printf("| triangles | msa render ms | f3d ms | ratio |\n|---:|---:|---:|---:|\n");
    std::printf("| %" PRIu64 " | %.1f | %.1f | %.1f× |\n\n", triangles, ownMedian * 1e3, otherMedian * 1e3, ratio);
    std::printf("- Picture against f3d: %.1f× (target %.0f×): %s.\n\n", ratio, TARGET_RENDER_RATIO,
                ratio >= TARGET_RENDER_RATIO ? "met" : "NOT met");
    for (const std::string& path : {model, obj, ours, theirs})
        std::remove(path.c_str());
    return true;
}

// ---- real textures against TGA ----

// A model file and the pixels of the textures msa draws for it.
struct TexturedModel {
    std::string path;
    uint64_t pixels;
};

// Every regular file below dir, in a stable order.
void filesBelow(const std::string& dir, std::vector<std::string>* files)
{
    DIR* folder = opendir(dir.c_str());
    if (!folder)
        return;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(folder))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    closedir(folder);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string path = dir + "/" + name;
        struct stat status;
        if (lstat(path.c_str(), &status) != 0)
            continue;
        if (S_ISDIR(status.st_mode))
            filesBelow(path, files);
        else if (S_ISREG(status.st_mode))
            files->push_back(path);
    }
}

bool startsWith(const std::string& path, const char* text)
{
    std::ifstream in(path, std::ios::binary);
    std::string head(std::strlen(text), '\0');
    return in.read(&head[0], std::streamsize(head.size())) && head == text;
}

// The texture pixels msa draws for the model at path, each picture's file
// once.
uint64_t texturePixels(const std::string& path)
{
    char message[1024] = "";
    msa::Model* model = msa::readModel(path.c_str(), message, sizeof message);
    if (!model)
        return 0;
    std::vector<msa::TextureCheck> checks = msa::checkTextures(model, msa::folderOf(path), msa::TEXTURES_AS_GAMES);
    std::vector<std::string> counted;
    uint64_t pixels = 0;
    for (const msa::TextureCheck& check : checks) {
        // An animated texture's picture is its frame 0's file.
        const std::string& file = check.frameFile.empty() ? check.resolved : check.frameFile;
        if (check.usable && std::find(counted.begin(), counted.end(), file) == counted.end()) {
            counted.push_back(file);
            pixels += uint64_t(check.image.width) * uint64_t(check.image.height);
        }
    }
    msa::releaseTextures(&checks);
    msa::releaseModel(model);
    return pixels;
}

TexturedModel mostTexturedModel(const std::string& worldDir)
{
    std::vector<std::string> files;
    filesBelow(worldDir, &files);
    TexturedModel best = {"", 0};
    for (const std::string& file : files) {
        if (!startsWith(file, "// MilkShape 3D ASCII"))
            continue;
        uint64_t pixels = texturePixels(file);
        if (pixels > best.pixels)
            best = {file, pixels};
    }
    return best;
}

// A raw TGA of the image, its rows in the image's order, marked top row
// first: the reader keeps the file's order, so v = 0 samples the same row
// as in the image it came from.
bool writeTga(const std::string& path, const msa::Image& image)
{
    uint8_t header[18] = {0, 0, 2};
    header[12] = uint8_t(image.width);
    header[13] = uint8_t(image.width >> 8);
    header[14] = uint8_t(image.height);
    header[15] = uint8_t(image.height >> 8);
    header[16] = uint8_t(8 * image.channels);
    header[17] = uint8_t(0x20 | (image.channels == 4 ? 8 : 0));
    std::vector<uint8_t> bytes(header, header + sizeof header);
    size_t count = size_t(image.width) * size_t(image.height);
    for (size_t i = 0; i < count; i++) {
        const uint8_t* pixel = image.pixels + i * size_t(image.channels);
        bytes.insert(bytes.end(), {pixel[2], pixel[1], pixel[0]});
        if (image.channels == 4)
            bytes.push_back(pixel[3]);
    }
    std::ofstream out(path, std::ios::binary);
    return bool(out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size())));
}

// The copy of a model whose drawn textures are TGA files beside it.
struct TgaCopy {
    std::string model;              // "" when it could not be written
    std::vector<std::string> files; // the model and its textures
    int textures;
};

// The model's text with each drawn texture's name replaced by a TGA of its
// pixels, in folder.
TgaCopy writeTgaCopy(const std::string& modelPath, const std::string& folder)
{
    TgaCopy copy = {"", {}, 0};
    char message[1024] = "";
    msa::Model* model = msa::readModel(modelPath.c_str(), message, sizeof message);
    if (!model)
        return copy;
    std::vector<msa::TextureCheck> checks =
        msa::checkTextures(model, msa::folderOf(modelPath), msa::TEXTURES_AS_GAMES);
    std::string text = readText(modelPath);
    size_t materials = text.find("\nMaterials:");
    bool written = materials != std::string::npos;
    for (size_t m = 0; written && m < checks.size(); m++) {
        if (!checks[m].usable)
            continue;
        std::string name = "texture" + std::to_string(m) + ".tga";
        copy.files.push_back(folder + "/" + name);
        written = writeTga(copy.files.back(), checks[m].image);
        std::string quoted = "\"" + std::string(model->materials[m].textureName) + "\"";
        for (size_t at = text.find(quoted, materials); at != std::string::npos;
             at = text.find(quoted, at + name.size() + 2))
            text.replace(at, quoted.size(), "\"" + name + "\"");
        copy.textures++;
    }
    msa::releaseTextures(&checks);
    msa::releaseModel(model);
    copy.files.push_back(folder + "/model.txt");
    std::ofstream out(copy.files.back(), std::ios::binary);
    if (written && out.write(text.data(), std::streamsize(text.size())))
        copy.model = copy.files.back();
    return copy;
}

bool isFolder(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The same picture from the model's own textures and from TGA copies of
// them, run after run in turn: the difference is finding, reading and
// decoding the textures.
void texturedRenderRow(const Options& options)
{
    if (!isFolder(options.worldDir)) {
        std::printf("(no real-world models in %s: the textured picture row is left out)\n\n",
                    options.worldDir.c_str());
        return;
    }
    TexturedModel model = mostTexturedModel(options.worldDir);
    if (model.path.empty()) {
        problem("no real-world model with a texture msa draws in " + options.worldDir);
        return;
    }
    std::string folder = options.dataDir + "/tga-textures";
    mkdir(folder.c_str(), 0755);
    TgaCopy copy = writeTgaCopy(model.path, folder);
    std::fprintf(stderr, "msa render with textures: %s\n", model.path.c_str());
    std::string ours = options.dataDir + "/msa-own-textures.png", tga = options.dataDir + "/msa-tga-textures.png";
    std::vector<std::string> own = {options.msa, "render", "--fit", "--force", model.path, ours};
    std::vector<std::string> asTga = {options.msa, "render", "--fit", "--force", copy.model, tga};
    // Short runs that move with the core each lands on: three rounds for
    // each repeat, the first warming the caches.
    size_t rounds = 3 * static_cast<size_t>(options.repeat) + 1;
    std::vector<ProgramRun> ownRuns(rounds), tgaRuns(rounds);
    for (size_t r = 0; r < rounds && !copy.model.empty(); r++) {
        if (!runProgram(own, "", &ownRuns[r]))
            problem("msa render failed on " + model.path);
        if (!runProgram(asTga, "", &tgaRuns[r]))
            problem("msa render failed on " + copy.model);
    }
    std::string picture = readText(ours);
    if (copy.model.empty())
        problem("cannot write the TGA copy of " + model.path + " in " + folder);
    else if (picture.empty() || picture != readText(tga))
        problem("the pictures from the own textures and from their TGA copies differ: " + ours + ", " + tga);
    for (const std::string& path : copy.files)
        std::remove(path.c_str());
    std::remove(ours.c_str());
    std::remove(tga.c_str());
    rmdir(folder.c_str());
    if (copy.model.empty())
        return;
    ownRuns.erase(ownRuns.begin());
    tgaRuns.erase(tgaRuns.begin());
    Medians ownTime = mediansOf(ownRuns), tgaTime = mediansOf(tgaRuns);
    double ratio = ownTime.seconds / tgaTime.seconds;
    std::printf("### msa render of the real model with the most texture pixels, against its textures as TGA\n\n");
    std::printf("`%s`: %d %s textured, %" PRIu64 " texture pixels; a 250 x 250 picture (`--fit`), the same "
                "from both; medians of %zu runs, in turn.\n\n",
                model.path.substr(options.worldDir.size() + 1).c_str(), copy.textures,
                copy.textures == 1 ? "material" : "materials", model.pixels, ownRuns.size());
    std::printf("| msa render ms | with TGA copies ms | ratio | fastest runs' ratio |\n|---:|---:|---:|---:|\n");
    std::printf("| %.1f | %.1f | %.2f× | %.2f× |\n\n", ownTime.seconds * 1e3, tgaTime.seconds * 1e3, ratio,
                ownTime.fastestSeconds / tgaTime.fastestSeconds);
    std::printf("- Own textures against TGA copies: %.2f× (target at most %.1f×): %s.\n\n", ratio,
                TARGET_TEXTURES_PER_TGA, ratio <= TARGET_TEXTURES_PER_TGA ? "met" : "NOT met");
}

void usage()
{
    std::fprintf(stderr, "usage: msa_bench [--repeat N] [--triangles N] [--data DIR] [--models DIR] [--world DIR]"
                         " [--msa PATH]\n"
                         "  --repeat     timed runs per measurement, median reported (default 5)\n"
                         "  --triangles  size of the converted model (default 1000000)\n"
                         "  --data       folder for the generated files (default bench-data)\n"
                         "  --models     the real models (default $VIEWER_SHARED_DIR/real-models)\n"
                         "  --world      the real models with their textures (default $VIEWER_SHARED_DIR/real-world)\n"
                         "  --msa        the program (default the one built beside this one)\n");
}

bool parseOptions(int argc, char** argv, Options* options)
{
    const char* shared = std::getenv("VIEWER_SHARED_DIR");
    std::string sharedDir = shared ? shared : MSA_SHARED_DIR;
    *options = {5, 1000000, "bench-data", sharedDir + "/real-models", sharedDir + "/real-world", MSA_PROGRAM};
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i], value = argv[i + 1];
        if (flag == "--repeat")
            options->repeat = std::atoi(value.c_str());
        else if (flag == "--triangles")
            options->triangles = std::strtoull(value.c_str(), nullptr, 10);
        else if (flag == "--data")
            options->dataDir = value;
        else if (flag == "--models")
            options->modelsDir = value;
        else if (flag == "--world")
            options->worldDir = value;
        else if (flag == "--msa")
            options->msa = value;
        else
            return false;
    }
    return argc % 2 == 1 && options->repeat > 0 && options->triangles > 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parseOptions(argc, argv, &options)) {
        usage();
        return 2;
    }
    if (mkdir(options.dataDir.c_str(), 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "msa_bench: cannot make %s: %s\n", options.dataDir.c_str(), std::strerror(errno));
        return 1;
    }
    checkRow(options);
    convertRow(options);
    skinRow(options);
    importRow(options);
    renderRow(options);
    texturedRenderRow(options);
    std::printf("%ld cores (nproc); each figure the median of %d runs.\n", sysconf(_SC_NPROCESSORS_ONLN),
                options.repeat);
    return allPassed ? 0 : 1;
}
