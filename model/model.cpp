#include "model.h"

#include "model_internal.h"
#include "number_scan.h"
#include "texture.h"

#include <GL/gl.h>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <type_traits>

static_assert(std::is_same<GLuint, decltype(Material::textureId)>::value,
              "a Material holds an OpenGL texture name");

// The file is read in blocks of this size; only a line longer than a block
// makes the block grow.
enum : size_t { BLOCK_SIZE = 256 * 1024 };

// Room for "FILE:LINE: what is wrong" with a file name of any usual length.
enum : size_t { MESSAGE_SIZE = 8192 };

// Fewest bytes each item can take in a file that holds it whole: a character
// per number it must have and a line end per line. A count that needs more
// than the rest of the file is refused before anything is allocated for it.
enum : uint64_t {
    MESH_MIN_BYTES = 9,      // a header with 2 numbers, then 3 count lines
    VERTEX_MIN_BYTES = 7,    // 6 numbers
    NORMAL_MIN_BYTES = 1,    // any line
    TRIANGLE_MIN_BYTES = 5,  // 4 numbers
    MATERIAL_MIN_BYTES = 14, // 8 lines (the ninth may be missing), two colours of 3 numbers
};

enum : uint64_t { SIZE_UNKNOWN = UINT64_MAX };

// Where reading stands in the model file, and where a failure is reported.
struct ModelReader {
    FILE* file;
    const char* fileName;
    char* block;          // blockSize bytes and one more for a terminator
    size_t blockSize;
    size_t begin;         // the bytes not yet taken are block[begin, end)
    size_t end;
    uint64_t blockOffset; // file offset of block[0]
    uint64_t fileSize;    // SIZE_UNKNOWN unless a regular file
    bool atEnd;           // the file has nothing more to give
    uint64_t lineNumber;  // of the line last taken, from 1
    char* line;           // that line, without its line end, terminated
    size_t lineLength;
    char* message;
    size_t messageSize;
    bool keepLabel;       // the caller wants the material-count label
    char* materialLabel;  // its heap copy, once read
};

// ---- failures ----

__attribute__((format(printf, 3, 0))) static void
formatFailure(ModelReader* reader, uint64_t lineNumber, const char* format, va_list args)
{
    if (!reader->message || reader->messageSize == 0)
        return;
    int used = std::snprintf(reader->message, reader->messageSize, "%s:%" PRIu64 ": ",
                             reader->fileName, lineNumber);
    if (used < 0 || static_cast<size_t>(used) >= reader->messageSize)
        return;
    std::vsnprintf(reader->message + used, reader->messageSize - used, format, args);
}

// Reports a fault on the line last taken; always false.
__attribute__((format(printf, 2, 3))) static bool fail(ModelReader* reader, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    formatFailure(reader, reader->lineNumber, format, args);
    va_end(args);
    return false;
}

// Reports a fault on the line that was to come next; always false.
__attribute__((format(printf, 2, 3))) static bool failNext(ModelReader* reader,
                                                           const char* format, ...)
{
    va_list args;
    va_start(args, format);
    formatFailure(reader, reader->lineNumber + 1, format, args);
    va_end(args);
    return false;
}

// ---- lines ----

static bool openReader(ModelReader* reader)
{
    struct stat status;
    if (fstat(fileno(reader->file), &status) == 0 && S_ISREG(status.st_mode))
        reader->fileSize = static_cast<uint64_t>(status.st_size);
    else
        reader->fileSize = SIZE_UNKNOWN;
    reader->blockSize = BLOCK_SIZE;
    reader->block = static_cast<char*>(std::malloc(reader->blockSize + 1));
    if (!reader->block)
        return failNext(reader, "not enough memory to read the file");
    return true;
}

// Moves the bytes not yet taken to the front of the block, grows the block if
// they fill it, and reads from the file into the space after them.
static bool refill(ModelReader* reader)
{
    size_t kept = reader->end - reader->begin;
    std::memmove(reader->block, reader->block + reader->begin, kept);
    reader->blockOffset += reader->begin;
    reader->begin = 0;
    reader->end = kept;
    if (kept == reader->blockSize) {
        size_t grown = reader->blockSize * 2;
        bool fits = reader->blockSize <= (SIZE_MAX - 1) / 2;
        char* block = fits ? static_cast<char*>(std::realloc(reader->block, grown + 1)) : nullptr;
        if (!block)
            return failNext(reader, "not enough memory for a line of more than %zu bytes",
                            reader->blockSize);
        reader->block = block;
        reader->blockSize = grown;
    }
    size_t wanted = reader->blockSize - reader->end;
    errno = 0;
    size_t got = std::fread(reader->block + reader->end, 1, wanted, reader->file);
    if (got < wanted && std::ferror(reader->file))
        return failNext(reader, "the file cannot be read: %s",
                        std::strerror(errno ? errno : EIO));
    reader->end += got;
    reader->atEnd = got < wanted;
    return true;
}

// Makes block[begin, stop) the current line, without the CR of a CR LF
// ending, and goes on at next.
static inline void acceptLine(ModelReader* reader, size_t stop, size_t next)
{
    reader->line = reader->block + reader->begin;
    reader->lineLength = stop - reader->begin;
    if (reader->lineLength > 0 && reader->line[reader->lineLength - 1] == '\r')
        --reader->lineLength;
    reader->line[reader->lineLength] = '\0';
    reader->begin = next;
    ++reader->lineNumber;
}

enum LineResult { LINE_TAKEN, LINE_MISSING, LINE_FAILED };

// Takes the next line, of any length, without its line end (LF or CR LF); a
// last line without a line end counts. A line that is not kept is passed over
// block by block, so that only kept lines need to fit in memory whole.
static LineResult takeLine(ModelReader* reader, bool keep)
{
    size_t searched = 0; // bytes after begin known to hold no line end
    bool started = false;
    for (;;) {
        char* from = reader->block + reader->begin + searched;
        size_t unsearched = reader->end - reader->begin - searched;
        char* lineEnd = static_cast<char*>(std::memchr(from, '\n', unsearched));
        bool lastLine = !lineEnd && reader->atEnd && (started || reader->end > reader->begin);
        if (lineEnd || lastLine) {
            size_t stop = lineEnd ? static_cast<size_t>(lineEnd - reader->block) : reader->end;
            acceptLine(reader, stop, lineEnd ? stop + 1 : stop);
            return LINE_TAKEN;
        }
        if (reader->atEnd)
            return LINE_MISSING;
        if (keep) {
            searched = reader->end - reader->begin;
        } else {
            started = started || reader->end > reader->begin;
            reader->begin = reader->end;
            searched = 0;
        }
        if (!refill(reader))
            return LINE_FAILED;
    }
}

// Takes the next line when its end is already in the block, as it is for all
// but a few lines of a file, without the general path's bookkeeping; false,
// with nothing changed, otherwise.
static inline bool takeBufferedLine(ModelReader* reader)
{
    char* from = reader->block + reader->begin;
    char* lineEnd = static_cast<char*>(std::memchr(from, '\n', reader->end - reader->begin));
    if (!lineEnd)
        return false;
    size_t stop = static_cast<size_t>(lineEnd - reader->block);
    acceptLine(reader, stop, stop + 1);
    return true;
}

__attribute__((format(printf, 3, 0))) static bool
nextLine(ModelReader* reader, bool keep, const char* what, va_list args)
{
    LineResult result = takeLine(reader, keep);
    if (result == LINE_MISSING) {
        char thing[160];
        std::vsnprintf(thing, sizeof thing, what, args);
        return failNext(reader, "the file ends before %s", thing);
    }
    return result == LINE_TAKEN;
}

// Reads the next line into reader->line; what names it for a file that ends.
__attribute__((format(printf, 2, 3))) static bool readLine(ModelReader* reader,
                                                           const char* what, ...)
{
    va_list args;
    va_start(args, what);
    bool taken = nextLine(reader, true, what, args);
    va_end(args);
    return taken;
}

// Passes over the next line, whatever it holds.
__attribute__((format(printf, 2, 3))) static bool skipLine(ModelReader* reader,
                                                           const char* what, ...)
{
    va_list args;
    va_start(args, what);
    bool taken = nextLine(reader, false, what, args);
    va_end(args);
    return taken;
}

static uint64_t bytesLeft(const ModelReader* reader)
{
    if (reader->fileSize == SIZE_UNKNOWN)
        return SIZE_UNKNOWN;
    uint64_t at = reader->blockOffset + reader->begin;
    return at < reader->fileSize ? reader->fileSize - at : 0;
}

// ---- values on a line ----

// "%s": the first blank-delimited word, which may be empty at the line's end.
static const char* takeWord(const char* p, const char** word, size_t* length)
{
    p = skipBlanks(p);
    *word = p;
    while (*p != '\0' && !isScanBlank(*p))
        ++p;
    *length = static_cast<size_t>(p - *word);
    return p;
}

// Reads up to count floats from p on; returns how many it found.
static int scanFloats(const char* p, float* values, int count)
{
    int found = 0;
    while (found < count && (p = scanFloat(p, &values[found])) != nullptr)
        ++found;
    return found;
}

// A count read with "%i" from p on: present, not negative, and not more
// items of at least minBytes each than the rest of the file can hold.
static bool parseCount(ModelReader* reader, const char* p, uint64_t minBytes, uint32_t* count,
                       const char* what)
{
    int32_t value = 0;
    if (!scanInt(p, &value))
        return fail(reader, "%s is missing", what);
    if (value < 0)
        return fail(reader, "%s is negative (%" PRId32 ")", what, value);
    uint64_t left = bytesLeft(reader);
    // The last line of a file may lack its line end: one byte of slack.
    if (left != SIZE_UNKNOWN && static_cast<uint64_t>(value) * minBytes > left + 1)
        return fail(reader, "%s (%" PRId32 ") is more than the rest of the file can hold", what,
                    value);
    *count = static_cast<uint32_t>(value);
    return true;
}

// The count line of a mesh's vertices, normals or triangles (item names them).
static bool readMeshCount(ModelReader* reader, uint64_t minBytes, uint32_t* count,
                          const char* item, uint32_t meshIndex)
{
    char what[64];
    std::snprintf(what, sizeof what, "the %s count of mesh %" PRIu32, item, meshIndex);
    return readLine(reader, "%s", what) && parseCount(reader, reader->line, minBytes, count, what);
}

// "%s %i" on the next line: a label word (kept for the echo), then a count.
static bool readLabelledCount(ModelReader* reader, uint64_t minBytes, uint32_t* count,
                              const char* what, const char** label, size_t* labelLength)
{
    if (!readLine(reader, "%s", what))
        return false;
    const char* p = takeWord(reader->line, label, labelLength);
    if (*labelLength == 0)
        return fail(reader, "%s is missing", what);
    return parseCount(reader, p, minBytes, count, what);
}

// ---- allocation ----

// count items of itemSize bytes from the heap, uncleared; null for none.
static void* allocItems(uint32_t count, size_t itemSize, bool* failed)
{
    if (count == 0)
        return nullptr;
    size_t bytes = 0;
    if (__builtin_mul_overflow(static_cast<size_t>(count), itemSize, &bytes)) {
        *failed = true;
        return nullptr;
    }
    void* items = std::malloc(bytes);
    if (!items)
        *failed = true;
    return items;
}

// count items of perItem floats, or of perItem 32-bit integers.
static float* allocFloats(uint32_t count, size_t perItem, bool* failed)
{
    return static_cast<float*>(allocItems(count, perItem * sizeof(float), failed));
}

static int32_t* allocInts(uint32_t count, size_t perItem, bool* failed)
{
    return static_cast<int32_t*>(allocItems(count, perItem * sizeof(int32_t), failed));
}

// count zeroed records; null for none.
static void* allocRecords(uint32_t count, size_t recordSize, bool* failed)
{
    if (count == 0)
        return nullptr;
    void* records = std::calloc(count, recordSize);
    if (!records)
        *failed = true;
    return records;
}

// Every table, then the record itself, so that a caller that lives on does
// not leak it; announce writes "freed mesh N" after each mesh's tables go.
static void releaseModel(Model* model, bool announce)
{
    if (!model)
        return;
    for (uint32_t i = 0; model->meshes && i < model->meshCount; i++) {
        Mesh* mesh = &model->meshes[i];
        std::free(mesh->positions);
        std::free(mesh->indices);
        std::free(mesh->texCoords);
        std::free(mesh->faceNormals);
        std::free(mesh->vertexNormals);
        if (announce)
            std::printf("freed mesh %i\n", static_cast<int>(i));
    }
    std::free(model->meshes);
    for (uint32_t m = 0; model->materials && m < model->materialCount; m++)
        std::free(model->materials[m].textureName);
    std::free(model->materials);
    std::free(model);
}

// ---- normals ----

void cross(const float a[3], const float b[3], float out[3])
{
    float x = a[1] * b[2] - a[2] * b[1];
    float y = a[2] * b[0] - a[0] * b[2];
    float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

void normalize(float v[3])
{
    float s = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    float length = static_cast<float>(std::sqrt(static_cast<double>(s)));
    if (length == 0.0f)
        return;
    v[0] /= length;
    v[1] /= length;
    v[2] /= length;
}

void computeFaceNormals(Model* model, uint32_t meshIndex)
{
    Mesh* mesh = &model->meshes[meshIndex];
    for (uint32_t t = 0; t < mesh->triangleCount; t++) {
        const int32_t* corners = &mesh->indices[3 * static_cast<size_t>(t)];
        const float* p0 = &mesh->positions[3 * static_cast<size_t>(corners[0])];
        const float* p1 = &mesh->positions[3 * static_cast<size_t>(corners[1])];
        const float* p2 = &mesh->positions[3 * static_cast<size_t>(corners[2])];
        float a[3] = {p0[0] - p1[0], p0[1] - p1[1], p0[2] - p1[2]};
        float b[3] = {p1[0] - p2[0], p1[1] - p2[1], p1[2] - p2[2]};
        float* normal = &mesh->faceNormals[3 * static_cast<size_t>(t)];
        cross(a, b, normal);
        normalize(normal);
    }
}

static void addFaceNormal(float* sums, int32_t* uses, int32_t vertex, const float* normal)
{
    float* sum = &sums[3 * static_cast<size_t>(vertex)];
    sum[0] += normal[0];
    sum[1] += normal[1];
    sum[2] += normal[2];
    ++uses[vertex];
}

bool computeVertexNormals(Model* model, uint32_t meshIndex)
{
    Mesh* mesh = &model->meshes[meshIndex];
    bool failed = false;
    void* zeroedCounts = allocRecords(mesh->vertexCount, sizeof(int32_t), &failed);
    int32_t* uses = static_cast<int32_t*>(zeroedCounts);
    if (failed)
        return false;
    float* sums = mesh->vertexNormals;
    for (size_t k = 0; k < 3 * static_cast<size_t>(mesh->vertexCount); k++)
        sums[k] = 0.0f;
    // Triangles in file order, so every vertex sees its additions in the same
    // order as a scan of all triangles per vertex would make them.
    for (uint32_t t = 0; t < mesh->triangleCount; t++) {
        const int32_t* c = &mesh->indices[3 * static_cast<size_t>(t)];
        const float* normal = &mesh->faceNormals[3 * static_cast<size_t>(t)];
        addFaceNormal(sums, uses, c[0], normal);
        if (c[1] != c[0])
            addFaceNormal(sums, uses, c[1], normal);
        if (c[2] != c[0] && c[2] != c[1])
            addFaceNormal(sums, uses, c[2], normal);
    }
    for (uint32_t i = 0; i < mesh->vertexCount; i++) {
        if (uses[i] == 0)
            continue; // stays (0, 0, 0)
        float* normal = &sums[3 * static_cast<size_t>(i)];
        normal[0] = normal[0] / uses[i];
        normal[1] = normal[1] / uses[i];
        normal[2] = normal[2] / uses[i];
        normalize(normal);
    }
    std::free(uses);
    return true;
}

// ---- meshes ----

// Past a name in double quotes, blanks and all, when its closing quote ends
// a word; null for any other name, which is then a plain word.
static const char* skipQuotedName(const char* p, const char* lineEnd)
{
    if (*p != '"')
        return nullptr;
    const char* close = static_cast<const char*>(std::memchr(p + 1, '"', lineEnd - (p + 1)));
    if (!close || (close + 1 < lineEnd && !isScanBlank(close[1])))
        return nullptr;
    return close + 1;
}

// "%s %i %i", except that a name in double quotes may hold blanks. Only the
// material index is kept.
static bool readMeshHeader(ModelReader* reader, Mesh* mesh, uint32_t meshIndex)
{
    if (!readLine(reader, "the header of mesh %" PRIu32, meshIndex))
        return false;
    const char* p = skipBlanks(reader->line);
    const char* afterName = skipQuotedName(p, reader->line + reader->lineLength);
    if (afterName) {
        p = afterName;
    } else {
        const char* word;
        size_t length;
        p = takeWord(p, &word, &length);
    }
    int32_t flags = 0;
    int32_t materialIndex = 0;
    int found = 0;
    if ((p = scanInt(p, &flags)) != nullptr) {
        found = 1;
        if (scanInt(p, &materialIndex))
            found = 2;
    }
    if (found < 2)
        return fail(reader, "the header of mesh %" PRIu32 " needs 2 numbers after the name, has %d",
                    meshIndex, found);
    mesh->materialIndex = materialIndex;
    return true;
}

static bool readVertices(ModelReader* reader, Model* model, uint32_t meshIndex)
{
    Mesh* mesh = &model->meshes[meshIndex];
    for (uint32_t i = 0; i < mesh->vertexCount; i++) {
        if (!takeBufferedLine(reader) &&
            !readLine(reader, "vertex %" PRIu32 " of mesh %" PRIu32, i, meshIndex))
            return false;
        // flags, x, y, z, u, v; the bone index after them plays no part
        int32_t flags = 0;
        float values[5];
        const char* p = scanInt(reader->line, &flags);
        int found = p ? 1 + scanFloats(p, values, 5) : 0;
        if (found < 6)
            return fail(reader, "vertex %" PRIu32 " of mesh %" PRIu32 " needs 6 numbers, has %d",
                        i, meshIndex, found);
        float* position = &mesh->positions[3 * static_cast<size_t>(i)];
        float* texCoord = &mesh->texCoords[2 * static_cast<size_t>(i)];
        position[0] = values[0];
        position[1] = values[1];
        position[2] = values[2];
        texCoord[0] = values[3];
        texCoord[1] = values[4];
    }
    return true;
}

static bool skipNormals(ModelReader* reader, uint32_t meshIndex)
{
    uint32_t count = 0;
    if (!readMeshCount(reader, NORMAL_MIN_BYTES, &count, "normal", meshIndex))
        return false;
    for (uint32_t i = 0; i < count; i++)
        if (!takeBufferedLine(reader) &&
            !skipLine(reader, "normal %" PRIu32 " of mesh %" PRIu32, i, meshIndex))
            return false;
    return true;
}

static bool readTriangles(ModelReader* reader, Model* model, uint32_t meshIndex)
{
    Mesh* mesh = &model->meshes[meshIndex];
    if (!readMeshCount(reader, TRIANGLE_MIN_BYTES, &mesh->triangleCount, "triangle", meshIndex))
        return false;
    bool failed = false;
    mesh->indices = allocInts(mesh->triangleCount, 3, &failed);
    if (failed)
        return fail(reader, "not enough memory for the %" PRIu32 " triangles of mesh %" PRIu32,
                    mesh->triangleCount, meshIndex);
    for (uint32_t t = 0; t < mesh->triangleCount; t++) {
        if (!takeBufferedLine(reader) &&
            !readLine(reader, "triangle %" PRIu32 " of mesh %" PRIu32, t, meshIndex))
            return false;
        // flags and 3 corners; the normal indices and smoothing group play no part
        int32_t values[4];
        int found = 0;
        const char* p = reader->line;
        while (found < 4 && (p = scanInt(p, &values[found])) != nullptr)
            ++found;
        if (found < 4)
            return fail(reader, "triangle %" PRIu32 " of mesh %" PRIu32 " needs 4 numbers, has %d",
                        t, meshIndex, found);
        for (int k = 1; k < 4; k++)
            if (values[k] < 0 || static_cast<uint32_t>(values[k]) >= mesh->vertexCount)
                return fail(reader, "triangle corner %" PRId32 " is outside the mesh's %" PRIu32
                                    " vertices",
                            values[k], mesh->vertexCount);
        int32_t* corners = &mesh->indices[3 * static_cast<size_t>(t)];
        corners[0] = values[1];
        corners[1] = values[2];
        corners[2] = values[3];
    }
    mesh->faceNormals = allocFloats(mesh->triangleCount, 3, &failed);
    mesh->vertexNormals = allocFloats(mesh->vertexCount, 3, &failed);
    if (failed)
        return fail(reader, "not enough memory for the normals of mesh %" PRIu32, meshIndex);
    return true;
}

static bool readMesh(ModelReader* reader, Model* model, uint32_t meshIndex)
{
    Mesh* mesh = &model->meshes[meshIndex];
    if (!readMeshHeader(reader, mesh, meshIndex))
        return false;
    if (!readMeshCount(reader, VERTEX_MIN_BYTES, &mesh->vertexCount, "vertex", meshIndex))
        return false;
    bool failed = false;
    mesh->positions = allocFloats(mesh->vertexCount, 3, &failed);
    mesh->texCoords = allocFloats(mesh->vertexCount, 2, &failed);
    if (failed)
        return fail(reader, "not enough memory for the %" PRIu32 " vertices of mesh %" PRIu32,
                    mesh->vertexCount, meshIndex);
    if (!readVertices(reader, model, meshIndex) || !skipNormals(reader, meshIndex) ||
        !readTriangles(reader, model, meshIndex))
        return false;
    computeFaceNormals(model, meshIndex);
    if (!computeVertexNormals(model, meshIndex))
        return fail(reader, "not enough memory for the normals of mesh %" PRIu32, meshIndex);
    return true;
}

// Lines 1 to 6, then every mesh block.
static bool readMeshes(ModelReader* reader, Model* model)
{
    for (int line = 1; line <= 5; line++)
        if (!skipLine(reader, "the mesh count"))
            return false;
    const char* label;
    size_t labelLength;
    if (!readLabelledCount(reader, MESH_MIN_BYTES, &model->meshCount, "the mesh count", &label,
                           &labelLength))
        return false;
    bool failed = false;
    model->meshes = static_cast<Mesh*>(allocRecords(model->meshCount, sizeof(Mesh), &failed));
    if (failed)
        return fail(reader, "not enough memory for %" PRIu32 " meshes", model->meshCount);
    for (uint32_t i = 0; i < model->meshCount; i++)
        if (!readMesh(reader, model, i))
            return false;
    return true;
}

// ---- materials ----

// The first 8 lines of a material block, for messages; the ninth, the
// alpha-map name, is never missed.
static const char* const MATERIAL_LINES[8] = {
    "the name",           "the ambient colour", "the diffuse colour",
    "the specular colour", "the emissive colour", "the shininess",
    "the transparency",   "the texture name",
};

static bool takeMaterialLine(ModelReader* reader, bool keep, uint32_t materialIndex, int lineIndex)
{
    const char* what = "%s of material %" PRIu32;
    return keep ? readLine(reader, what, MATERIAL_LINES[lineIndex], materialIndex)
                : skipLine(reader, what, MATERIAL_LINES[lineIndex], materialIndex);
}

// "%f %f %f" on the line just read; a fourth number is not read.
static bool parseColour(ModelReader* reader, float colour[3], uint32_t materialIndex, int lineIndex)
{
    float values[3];
    int found = scanFloats(reader->line, values, 3);
    if (found < 3)
        return fail(reader, "%s of material %" PRIu32 " needs 3 numbers, has %d",
                    MATERIAL_LINES[lineIndex], materialIndex, found);
    colour[0] = values[0];
    colour[1] = values[1];
    colour[2] = values[2];
    return true;
}

char* copyQuotedName(const char* line, size_t length)
{
    size_t from = length > 0 ? 1 : 0; // the opening quote, whatever stands there
    size_t stop = from;
    while (stop < length && line[stop] != '"')
        ++stop;
    char* name = static_cast<char*>(std::malloc(stop - from + 1));
    if (!name)
        return nullptr;
    std::memcpy(name, line + from, stop - from);
    name[stop - from] = '\0';
    return name;
}

// The alpha-map line is dropped unread, so a file that ends where it should
// stand has lost nothing the model holds.
static bool skipAlphaMapLine(ModelReader* reader)
{
    LineResult result = takeLine(reader, false);
    return result == LINE_TAKEN || result == LINE_MISSING;
}

static bool readMaterial(ModelReader* reader, Model* model, uint32_t materialIndex)
{
    Material* material = &model->materials[materialIndex];
    if (!takeMaterialLine(reader, false, materialIndex, 0) ||
        !takeMaterialLine(reader, false, materialIndex, 1) ||
        !takeMaterialLine(reader, true, materialIndex, 2) ||
        !parseColour(reader, material->diffuse, materialIndex, 2) ||
        !takeMaterialLine(reader, false, materialIndex, 3) ||
        !takeMaterialLine(reader, true, materialIndex, 4) ||
        !parseColour(reader, material->emissive, materialIndex, 4) ||
        !takeMaterialLine(reader, false, materialIndex, 5) ||
        !takeMaterialLine(reader, false, materialIndex, 6) ||
        !takeMaterialLine(reader, true, materialIndex, 7))
        return false;
    material->textureName = copyQuotedName(reader->line, reader->lineLength);
    if (!material->textureName)
        return fail(reader, "not enough memory for the texture name of material %" PRIu32,
                    materialIndex);
    return skipAlphaMapLine(reader);
}

// The label word is in the line buffer, which the next line overwrites.
static bool keepLabel(ModelReader* reader, const char* label, size_t labelLength)
{
    if (!reader->keepLabel)
        return true;
    reader->materialLabel = static_cast<char*>(std::malloc(labelLength + 1));
    if (!reader->materialLabel)
        return fail(reader, "not enough memory for the material count's label");
    std::memcpy(reader->materialLabel, label, labelLength);
    reader->materialLabel[labelLength] = '\0';
    return true;
}

// The empty line, the material count (its label kept for the echo), then
// every material block.
static bool readMaterials(ModelReader* reader, Model* model)
{
    const char* label;
    size_t labelLength;
    if (!skipLine(reader, "the material count") ||
        !readLabelledCount(reader, MATERIAL_MIN_BYTES, &model->materialCount,
                           "the material count", &label, &labelLength) ||
        !keepLabel(reader, label, labelLength))
        return false;
    bool failed = false;
    model->materials =
        static_cast<Material*>(allocRecords(model->materialCount, sizeof(Material), &failed));
    if (failed)
        return fail(reader, "not enough memory for %" PRIu32 " materials", model->materialCount);
    for (uint32_t m = 0; m < model->materialCount; m++)
        if (!readMaterial(reader, model, m))
            return false;
    return true;
}

// ---- the public operations ----

Model* readModelWithLabel(const char* fileName, char* message, size_t messageSize,
                          char** materialLabel)
{
    if (materialLabel)
        *materialLabel = nullptr;
    if (message && messageSize > 0)
        message[0] = '\0';
    const char* name = fileName ? fileName : "";
    FILE* file = fileName ? std::fopen(fileName, "r") : nullptr;
    if (!file) {
        if (message && messageSize > 0)
            std::snprintf(message, messageSize, "File Not Found : %s", name);
        return nullptr;
    }
    ModelReader reader = {};
    reader.file = file;
    reader.fileName = name;
    reader.message = message;
    reader.messageSize = messageSize;
    reader.keepLabel = materialLabel != nullptr;
    Model* model = nullptr;
    bool read = openReader(&reader);
    if (read) {
        model = static_cast<Model*>(std::calloc(1, sizeof(Model)));
        read = model ? true : failNext(&reader, "not enough memory for the model");
    }
    read = read && readMeshes(&reader, model) && readMaterials(&reader, model);
    std::free(reader.block);
    std::fclose(file);
    if (!read) {
        std::free(reader.materialLabel);
        releaseModel(model, false);
        return nullptr;
    }
    if (materialLabel)
        *materialLabel = reader.materialLabel;
    return model;
}

Model* readModel(const char* fileName, char* message, size_t messageSize)
{
    return readModelWithLabel(fileName, message, messageSize, nullptr);
}

// One texture per material, in material order; each material's texture
// messages follow an empty line of their own.
// Option 1 sets no option bit: greyscale images are refused.
static const int32_t MATERIAL_TEXTURE_OPTIONS = 1;

static void setMaterialTextureParameters()
{
    setTextureParameters(GL_LINEAR, GL_LINEAR, GL_MODULATE);
}

unsigned int createMaterialTexture(const char* path, const char** failure)
{
    GLuint id = createTextureQuietly(path, MATERIAL_TEXTURE_OPTIONS, failure);
    setMaterialTextureParameters();
    return id;
}

static void createMaterialTextures(Model* model)
{
    for (uint32_t m = 0; m < model->materialCount; m++) {
        Material* material = &model->materials[m];
        std::fputs("\n", stdout);
        material->textureId = createTexture(material->textureName, MATERIAL_TEXTURE_OPTIONS);
        setMaterialTextureParameters();
    }
}

Model* loadModel(const char* fileName)
{
    char message[MESSAGE_SIZE];
    char* label = nullptr;
    Model* model = readModelWithLabel(fileName, message, sizeof message, &label);
    if (!model) {
        std::printf("%s\n", message);
        std::exit(1);
    }
    size_t labelLength = std::strlen(label);
    int shown = labelLength > INT_MAX ? INT_MAX : static_cast<int>(labelLength);
    std::printf("%.*s %i\n", shown, label, static_cast<int>(model->materialCount));
    std::free(label);
    createMaterialTextures(model);
    return model;
}

void drawModel(const Model* model)
{
    // glDrawElements takes a signed count; only a mesh of more than 715
    // million triangles needs more than one call.
    const uint64_t mostIndicesPerCall = (INT_MAX / 3) * 3;
    static const GLfloat white[3] = {1.0f, 1.0f, 1.0f};
    if (!model || !model->meshes)
        return;
    for (uint32_t i = 0; i < model->meshCount; i++) {
        const Mesh* mesh = &model->meshes[i];
        const Material* material = nullptr;
        if (mesh->materialIndex >= 0 &&
            static_cast<uint32_t>(mesh->materialIndex) < model->materialCount)
            material = &model->materials[mesh->materialIndex];
        GLfloat emission[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        if (material) {
            emission[0] = material->emissive[0];
            emission[1] = material->emissive[1];
            emission[2] = material->emissive[2];
        }
        glPushAttrib(GL_CURRENT_BIT);
        glBindTexture(GL_TEXTURE_2D, material ? material->textureId : 0);
        glColor3fv(material ? material->diffuse : white);
        glMaterialfv(GL_FRONT, GL_EMISSION, emission);
        glVertexPointer(3, GL_FLOAT, 0, mesh->positions);
        glNormalPointer(GL_FLOAT, 0, mesh->vertexNormals);
        glTexCoordPointer(2, GL_FLOAT, 0, mesh->texCoords);
        const int32_t* corners = mesh->indices;
        uint64_t left = 3 * static_cast<uint64_t>(mesh->triangleCount);
        do {
            uint64_t count = left < mostIndicesPerCall ? left : mostIndicesPerCall;
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(count), GL_UNSIGNED_INT, corners);
            corners += count;
            left -= count;
        } while (left > 0);
        glPopAttrib();
    }
}

void freeModel(Model* model)
{
    releaseModel(model, true);
}
