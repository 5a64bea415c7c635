// Occlusion queries are OpenGL 1.5, declared only on request.
#define GL_GLEXT_PROTOTYPES
#include "bench_measure.h"

#include "tga_internal.h"
#include "viewer.h"

#include <msa/image.h>

#include <GL/gl.h>
#include <msa/milkshape.h>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <stb_image.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace msa;

// Measures model loaders, a model writer, image decoders and the viewer's frames, leaving the
// figures in result structs or output parameters supplied by the caller. The in-process timings
// are differences between two readings of the monotonic clock, so setting the system time does not
// disturb them and a single reading means nothing alone. Counting, checksums and checks happen
// outside the timed spans. Pillow decodes are timed by a Python script run through the shell, and
// peak memory is measured in a freshly executed copy of the program. Frame timing drives the
// viewer through its global state and needs a current OpenGL context.
double nowSeconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Sorts the caller's array in place, so the original order of the samples is lost. An odd count
// gives the middle sample; an even count gives the mean of the middle two: 4, 1, 3, 2 sorts to 1,
// 2, 3, 4 and yields (2 + 3) / 2 = 2.5.
double medianOf(double* samples, int count)
{
    if (count <= 0)
        return 0.0;
    std::sort(samples, samples + count);
    if (count % 2 == 1)
        return samples[count / 2];
    return (samples[count / 2 - 1] + samples[count / 2]) / 2.0;
}

// ---- model loads ----

uint64_t modelArrayBytes(const Model* model)
{
    uint64_t bytes = 0;
    for (uint32_t i = 0; i < model->meshCount; i++) {
        const Mesh* mesh = &model->meshes[i];
        // Eight floats a vertex and three indices plus three floats a triangle. With 4-byte
        // floats, 100 vertices and 50 triangles come to 100 * 32 + 50 * 24 = 4400 bytes. The
        // uint64_t operand keeps the products from wrapping at 32 bits.
        bytes += uint64_t{mesh->vertexCount} * (3 + 3 + 2) * sizeof(float);
        bytes += uint64_t{mesh->triangleCount} * (3 * sizeof(int32_t) + 3 * sizeof(float));
    }
    return bytes;
}

// On failure only run->seconds is set and the counts keep their old values. The clock stops before
// the counting and before freeModel, so neither is part of the load time.
bool timeModelLoad(const char* path, LoadRun* run, char* message, size_t messageSize)
{
    double start = nowSeconds();
    Model* model = readModel(path, message, messageSize);
    run->seconds = nowSeconds() - start;
    if (!model)
        return false;
    run->meshes = model->meshCount;
    run->triangles = 0;
    run->vertices = 0;
    for (uint32_t i = 0; i < model->meshCount; i++) {
        run->triangles += model->meshes[i].triangleCount;
        run->vertices += model->meshes[i].vertexCount;
    }
    freeModel(model);
    return true;
}

static uint64_t trianglesOf(const MilkshapeFile* file)
{
    uint64_t triangles = 0;
    for (uint32_t i = 0; i < file->meshCount; i++)
        triangles += file->meshes[i].triangleCount;
    return triangles;
}

static bool writeToStream(const char* bytes, size_t size, void* context)
{
    // A short write returns false, which is how a stdio error reaches writeMilkshape. The context
    // must be the open FILE*.
    return std::fwrite(bytes, 1, size, static_cast<FILE*>(context)) == size;
}

// The writer into a file, as a program writes one: the sink hands each
// block to stdio.
static bool writeFile(const MilkshapeFile* file, const char* outPath, char* message,
                      size_t messageSize)
{
    FILE* out = std::fopen(outPath, "wb");
    if (!out) {
        std::snprintf(message, messageSize, "%s: %s", outPath, std::strerror(errno));
        return false;
    }
    bool written = writeMilkshape(file, writeToStream, out, message, messageSize);
    // stdio may hold the last bytes until fclose, so a full disk can show up only here. The test
    // of written keeps the writer's own message when it has already failed.
    if (std::fclose(out) != 0 && written) {
        std::snprintf(message, messageSize, "%s: %s", outPath, std::strerror(errno));
        written = false;
    }
    return written;
}

// Reads the model, then writes it once to outPath and once to memory, timing the three separately.
// Whatever was at outPath is overwritten and then removed, so it must be a scratch path.
bool timeGamesReadAndWrite(const char* path, const char* outPath, GamesRun* run, bool check,
                           char* message, size_t messageSize)
{
    double start = nowSeconds();
    MilkshapeFile* file = readMilkshape(path, message, messageSize, nullptr);
    run->readSeconds = nowSeconds() - start;
    if (!file)
        return false;
    run->meshes = file->meshCount;
    run->triangles = trianglesOf(file);
    start = nowSeconds();
    bool written = writeFile(file, outPath, message, messageSize);
    run->writeFileSeconds = nowSeconds() - start;
    // Zeroed because a failed file write skips the text write below, while text.size and the
    // release still use this struct.
    MilkshapeText text = {};
    start = nowSeconds();
    written = written && writeMilkshapeToText(file, &text, message, messageSize);
    run->writeTextSeconds = nowSeconds() - start;
    run->textBytes = text.size;
    if (written && check) {
        // Reading the file back happens after all three timings. Only the triangle totals are
        // compared, not the geometry itself.
        MilkshapeFile* again = readMilkshape(outPath, message, messageSize, nullptr);
        written = again && trianglesOf(again) == run->triangles;
        // Written only when the second read succeeded; if it failed, that read's own message
        // stays.
        if (again && !written)
            std::snprintf(message, messageSize, "the written file holds other triangles");
        releaseMilkshape(again);
    }
    releaseMilkshapeText(&text);
    releaseMilkshape(file);
    std::remove(outPath);
    return written;
}

bool timeAssimpLoad(const char* path, LoadRun* run, char* message, size_t messageSize)
{
    Assimp::Importer importer;
    double start = nowSeconds();
    // Smooth normals are requested so that the load includes producing them where the file has
    // none.
    const aiScene* scene = importer.ReadFile(path, aiProcess_GenSmoothNormals);
    run->seconds = nowSeconds() - start;
    if (!scene) {
        std::snprintf(message, messageSize, "%s", importer.GetErrorString());
        return false;
    }
    run->meshes = scene->mNumMeshes;
    run->triangles = 0;
    run->vertices = 0;
    for (unsigned i = 0; i < scene->mNumMeshes; i++) {
        const aiMesh* mesh = scene->mMeshes[i];
        // A mesh still without normals makes the run fail rather than be counted as a comparable
        // load. The scene belongs to the importer, whose destructor releases it on this early
        // return.
        if (!mesh->HasNormals()) {
            std::snprintf(message, messageSize, "mesh %u has no normals", i);
            return false;
        }
        run->triangles += mesh->mNumFaces;
        run->vertices += mesh->mNumVertices;
    }
    importer.FreeScene();
    return true;
}

// Times opening, reading and closing the file in 1 MiB chunks, without any parsing. If the file
// cannot be opened, the time and a count of 0 are still stored and the result is false.
bool timeFileRead(const char* path, double* seconds, uint64_t* bytes)
{
    static const size_t CHUNK = 1 << 20;
    char* buffer = static_cast<char*>(std::malloc(CHUNK));
    if (!buffer)
        return false;
    double start = nowSeconds();
    FILE* file = std::fopen(path, "rb");
    uint64_t total = 0;
    if (file) {
        size_t got;
        while ((got = std::fread(buffer, 1, CHUNK, file)) > 0)
            total += got;
        std::fclose(file);
    }
    *seconds = nowSeconds() - start;
    std::free(buffer);
    *bytes = total;
    return file != nullptr;
}

// ---- TGA decodes ----

static uint64_t checksumBytes(const uint8_t* bytes, size_t length)
{
    // Each byte is XORed in before the multiply, so both the values and their order affect the
    // result. The arithmetic is unsigned and wraps modulo 2^64.
    uint64_t hash = 1469598103934665603ULL;
    for (size_t i = 0; i < length; i++)
        hash = (hash ^ bytes[i]) * 1099511628211ULL;
    return hash;
}

bool timeTgaDecode(const char* path, DecodeRun* run)
{
    TgaImage image = {};
    double start = nowSeconds();
    int loaded = loadTga(path, &image, 1, nullptr);
    run->seconds = nowSeconds() - start;
    if (!loaded)
        return false;
    run->width = image.width;
    run->height = image.height;
    run->channels = image.bytesPerPixel;
    // The checksum is taken after the clock has stopped and before freePixels, since it reads the
    // decoded pixels.
    run->checksum = checksumBytes(image.pixels, static_cast<size_t>(image.imageSize));
    freePixels(&image);
    return true;
}

bool timeStbDecode(const char* path, DecodeRun* run)
{
    int width = 0;
    int height = 0;
    int channels = 0;
    double start = nowSeconds();
    // A final argument of 0 keeps the file's own channel count, so channels also gives the bytes
    // per pixel for the checksum.
    stbi_uc* pixels = stbi_load(path, &width, &height, &channels, 0);
    run->seconds = nowSeconds() - start;
    if (!pixels)
        return false;
    run->width = width;
    run->height = height;
    run->channels = channels;
    run->checksum = checksumBytes(pixels, static_cast<size_t>(width) * height * channels);
    stbi_image_free(pixels);
    return true;
}

// ---- PNG, JPEG and BMP decodes ----

bool timeImageDecode(const char* path, DecodeRun* run, char* message, size_t messageSize)
{
    Image image = {};
    ImageFailure failure = {};
    double start = nowSeconds();
    bool loaded = loadTextureImage(path, &image, nullptr, nullptr, 0, &failure);
    run->seconds = nowSeconds() - start;
    if (!loaded) {
        std::snprintf(message, messageSize, "%s", failure.message);
        return false;
    }
    run->width = image.width;
    run->height = image.height;
    run->channels = image.channels;
    run->checksum = checksumBytes(image.pixels, size_t(image.width) * size_t(image.height) * size_t(image.channels));
    freeImage(&image);
    return true;
}

// Words in single quotes for sh -c.
static std::string shellQuoted(const char* text)
{
    // Inside single quotes the shell leaves every character alone except the quote itself. That
    // one is replaced by closing the string, adding an escaped quote and reopening it: it's
    // becomes 'it'\''s'.
    std::string quoted = "'";
    for (const char* c = text; *c; c++)
        quoted += *c == '\'' ? std::string("'\\''") : std::string(1, *c);
    return quoted + "'";
}

bool timePillowDecode(const char* python, const char* script, const char* path, int runs, DecodeRun* run)
{
    // The -B option keeps Python from writing bytecode files. Paths are quoted because the command
    // passes through the shell; the run count is a plain number.
    std::string command = shellQuoted(python) + " -B " + shellQuoted(script) + " time " + shellQuoted(path) + " " +
                          std::to_string(runs);
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    double seconds = 0;
    int width = 0, height = 0, bands = 0;
    int fields = std::fscanf(pipe, "%lf %d %d %d", &seconds, &width, &height, &bands);
    int status = pclose(pipe);
    // Both tests are needed: the script could print four fields and then fail, or exit cleanly
    // with other output. The run is filled only when both pass, with a checksum of 0 because no
    // pixels come back.
    if (fields != 4 || status != 0)
        return false;
    *run = DecodeRun{seconds, width, height, bands, 0};
    return true;
}

bool writePillowImages(const char* python, const char* script, const char* dir, int side)
{
    std::string command = shellQuoted(python) + " -B " + shellQuoted(script) + " write " + shellQuoted(dir) + " " +
                          std::to_string(side);
    return std::system(command.c_str()) == 0;
}

// ---- peak memory ----

// A "Vm...:   N kB" line of /proc/self/status, in bytes; 0 if absent.
static uint64_t statusBytes(const char* field)
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    size_t fieldLength = std::strlen(field);
    uint64_t bytes = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, field, fieldLength) == 0 && line[fieldLength] == ':') {
            // strtoull skips the padding and stops at the unit, so "VmRSS:  1234 kB" gives 1234 *
            // 1024 = 1263616.
            bytes = std::strtoull(line + fieldLength + 1, nullptr, 10) * 1024;
            break;
        }
    std::fclose(status);
    return bytes;
}

// Sets the high-water mark of resident memory back to the current size.
static bool resetPeakResident()
{
    int fd = open("/proc/self/clear_refs", O_WRONLY);
    if (fd < 0)
        return false;
    // Writing 5 to clear_refs is the Linux kernel's request to reset the VmHWM value.
    bool reset = write(fd, "5", 1) == 1;
    close(fd);
    return reset;
}

// The child reports on this descriptor; its standard output is the
// loader's to print on.
static const int REPORT_FD = 3;

// Runs in the child process and returns its exit status: 0 for success, 1 for a failed load, 2 for
// an unknown loader and 3 when the peak cannot be reset.
int runPeakChild(const char* loader, const char* path)
{
    if (!resetPeakResident())
        return 3;
    // Read after the reset and before the load, as the baseline. If it is 8 MiB and the mark later
    // reaches 50 MiB, the load added 42 MiB, including temporary memory already freed by then.
    uint64_t before = statusBytes("VmRSS");
    uint64_t arrays = 0;
    if (std::strcmp(loader, "model") == 0) {
        char message[1024];
        Model* model = readModel(path, message, sizeof message);
        if (!model)
            return 1;
        arrays = modelArrayBytes(model);
        uint64_t peak = statusBytes("VmHWM");
        dprintf(REPORT_FD, "%llu %llu\n", static_cast<unsigned long long>(peak - before),
                static_cast<unsigned long long>(arrays));
        freeModel(model);
        return 0;
    }
    if (std::strcmp(loader, "assimp") == 0) {
        Assimp::Importer importer;
        if (!importer.ReadFile(path, aiProcess_GenSmoothNormals))
            return 1;
        uint64_t peak = statusBytes("VmHWM");
        // The second number is 0 because array sizes are not counted for this loader.
        dprintf(REPORT_FD, "%llu 0\n", static_cast<unsigned long long>(peak - before));
        return 0;
    }
    return 2;
}

// A new process image is used so that memory left over from earlier loads in this process does not
// blur the figure. The program must accept --peak-child followed by the loader and the path.
bool measurePeak(const char* program, const char* loader, const char* path, PeakMemory* peak)
{
    int report[2];
    if (pipe(report) != 0)
        return false;
    // Pushes out pending stdio output so that it comes before anything the child prints.
    std::fflush(nullptr);
    pid_t child = fork();
    if (child < 0) {
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (child == 0) {
        dup2(report[1], REPORT_FD);
        close(report[0]);
        if (report[1] != REPORT_FD)
            close(report[1]);
        char* const args[] = {const_cast<char*>(program), const_cast<char*>("--peak-child"),
                              const_cast<char*>(loader), const_cast<char*>(path), nullptr};
        execv(program, args);
        // Reached only if execv fails. _exit skips the exit handlers and stdio buffers copied from
        // the parent, and the non-zero status makes the parent return false.
        _exit(127);
    }
    // The parent must give up its own write end, or the read loop below would never see end of
    // file.
    close(report[1]);
    char text[128] = {};
    size_t length = 0;
    ssize_t got;
    // A pipe may deliver the text in pieces, so reading continues to end of file or 127 bytes. The
    // last byte of the zeroed buffer stays as the terminator for sscanf.
    while (length < sizeof text - 1 && (got = read(report[0], text + length, sizeof text - 1 - length)) > 0)
        length += static_cast<size_t>(got);
    close(report[0]);
    int status = 0;
    // Collects the child so that it does not remain as a zombie.
    waitpid(child, &status, 0);
    unsigned long long added = 0;
    unsigned long long arrays = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(text, "%llu %llu", &added, &arrays) != 2)
        return false;
    peak->peakBytes = added;
    peak->arrayBytes = arrays;
    return true;
}

// ---- frames ----

// The viewer's fixed scene state, the projection of its reshape and its
// first view; display does the rest of every frame.
static void setUpScene(Model* model)
{
    setSceneState();
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    // Elements 2 and 3 of the viewport are its width and height, so the projection fits the
    // surface that is current now.
    reshape(viewport[2], viewport[3]);
    viewState = INITIAL_VIEW;
    loadedModel = model;
}

static double timeOneFrame()
{
    double start = nowSeconds();
    display();
    // GL commands may still be queued when display returns; glFinish waits for them, so the time
    // covers the rendering and not just its submission.
    glFinish();
    return nowSeconds() - start;
}

// Samples that passed the depth test in one frame of display: what the
// frame drew, whichever buffer it has been swapped to.
static GLuint samplesDrawn()
{
    GLuint query = 0;
    glGenQueries(1, &query);
    glBeginQuery(GL_SAMPLES_PASSED, query);
    display();
    glEndQuery(GL_SAMPLES_PASSED);
    GLuint samples = 0;
    // Asking for GL_QUERY_RESULT blocks until the count is ready.
    glGetQueryObjectuiv(query, GL_QUERY_RESULT, &samples);
    glDeleteQueries(1, &query);
    return samples;
}

// The model stays the caller's and is only lent to the viewer's global state during the call. With
// a positive frame count the median is stored even if the result is false.
bool timeFrames(Model* model, int frames, double* medianSeconds)
{
    static const int WARM_UP_FRAMES = 3;
    if (frames <= 0)
        return false;
    setUpScene(model);
    // The first frames can carry one-time costs such as uploads, so three are drawn and their
    // times dropped.
    for (int i = 0; i < WARM_UP_FRAMES; i++)
        timeOneFrame();
    double* samples = new double[frames];
    for (int i = 0; i < frames; i++)
        samples[i] = timeOneFrame();
    *medianSeconds = medianOf(samples, frames);
    delete[] samples;
    // Something must have been drawn, or the frame measured nothing.
    bool drawn = samplesDrawn() > 0;
    // Cleared so that the viewer keeps no pointer to a model the caller may free.
    loadedModel = nullptr;
    // GL errors stay recorded until queried, so one raised before this call also makes it return
    // false.
    return glGetError() == GL_NO_ERROR && drawn;
}
