// The MilkShape 3D ASCII reader: a line cursor over a file (read in blocks)
// or over the caller's bytes (read in place), the numbers and names on each
// line, and the tables they fill. Every failure goes through one place that
// writes "FILE:LINE: what is wrong" and records its kind.
#include "model_internal.h"
#include "number_scan.h"

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace msa {

// A file is read in blocks of this size; only a line longer than a block
// makes the block grow.
enum : size_t { BLOCK_SIZE = 256 * 1024 };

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

// Where reading stands in the model's text, and where a failure is reported.
// The text is a file read block by block into block, or the caller's bytes,
// taken where they are; bytes points at whichever it is.
struct ModelReader {
    FILE* file;           // null for the caller's bytes
    const char* fileName; // or the name that stands for the bytes
    char* block;          // a file's blockSize bytes and one more for a terminator
    const char* bytes;
    size_t blockSize;
    size_t begin;         // the bytes not yet taken are bytes[begin, end)
    size_t end;
    uint64_t blockOffset; // file offset of bytes[0]
    uint64_t fileSize;    // SIZE_UNKNOWN unless a regular file or bytes in memory
    bool atEnd;           // nothing more to come after bytes[end)
    uint64_t lineNumber;  // of the line last taken, from 1
    const char* line;     // that line, without its line end, followed by a
    size_t lineLength;    // byte that ends a number (LF, CR or NUL)
    char* lastLine;       // a copy of the caller's last line when nothing follows it
    char* message;
    size_t messageSize;
    ModelStatus status;   // of the first failure
    bool keepLabel;       // the caller wants the material-count label
    char* materialLabel;  // its heap copy, once read
};

// ---- failures ----

__attribute__((format(printf, 4, 0))) static void
formatFailure(ModelReader* reader, ModelStatus status, uint64_t lineNumber, const char* format,
              va_list args)
{
    if (reader->status == MODEL_OK)
        reader->status = status;
    if (!reader->message || reader->messageSize == 0)
        return;
    int used = std::snprintf(reader->message, reader->messageSize, "%s:%" PRIu64 ": ",
                             reader->fileName, lineNumber);
    if (used < 0 || static_cast<size_t>(used) >= reader->messageSize)
        return;
    std::vsnprintf(reader->message + used, reader->messageSize - used, format, args);
}

// Reports corrupt content on the line last taken; always false.
__attribute__((format(printf, 2, 3))) static bool fail(ModelReader* reader, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    formatFailure(reader, MODEL_CORRUPT, reader->lineNumber, format, args);
    va_end(args);
    return false;
}

// Reports corrupt content on the line that was to come next; always false.
__attribute__((format(printf, 2, 3))) static bool failNext(ModelReader* reader,
                                                           const char* format, ...)
{
    va_list args;
    va_start(args, format);
    formatFailure(reader, MODEL_CORRUPT, reader->lineNumber + 1, format, args);
    va_end(args);
    return false;
}

// Reports exhausted memory while on the line last taken; always false.
__attribute__((format(printf, 2, 3))) static bool failMemory(ModelReader* reader,
                                                             const char* format, ...)
{
    va_list args;
    va_start(args, format);
    formatFailure(reader, MODEL_OUT_OF_MEMORY, reader->lineNumber, format, args);
    va_end(args);
    return false;
}

// A failure while on the line that was to come next, of the given kind.
__attribute__((format(printf, 3, 4))) static bool failNextWith(ModelReader* reader,
                                                               ModelStatus status,
                                                               const char* format, ...)
{
    va_list args;
    va_start(args, format);
    formatFailure(reader, status, reader->lineNumber + 1, format, args);
    va_end(args);
    return false;
}

// ---- lines ----

static bool openFileReader(ModelReader* reader)
{
    struct stat status;
    if (fstat(fileno(reader->file), &status) == 0 && S_ISREG(status.st_mode))
        reader->fileSize = static_cast<uint64_t>(status.st_size);
    else
        reader->fileSize = SIZE_UNKNOWN;
    reader->blockSize = BLOCK_SIZE;
    reader->block = static_cast<char*>(std::malloc(reader->blockSize + 1));
    reader->bytes = reader->block;
    if (!reader->block)
        return failNextWith(reader, MODEL_OUT_OF_MEMORY, "not enough memory to read the file");
    return true;
}

// The caller's bytes are the one block there is, whole from the start.
static void openMemoryReader(ModelReader* reader, const char* data, size_t size)
{
    reader->bytes = data;
    reader->blockSize = size;
    reader->end = size;
    reader->fileSize = size;
    reader->atEnd = true;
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
            return failNextWith(reader, MODEL_OUT_OF_MEMORY,
                                "not enough memory for a line of more than %zu bytes",
                                reader->blockSize);
        reader->block = block;
        reader->bytes = block;
        reader->blockSize = grown;
    }
    size_t wanted = reader->blockSize - reader->end;
    errno = 0;
    size_t got = std::fread(reader->block + reader->end, 1, wanted, reader->file);
    if (got < wanted && std::ferror(reader->file))
        return failNextWith(reader, MODEL_READ_ERROR, "the file cannot be read: %s",
                            std::strerror(errno ? errno : EIO));
    reader->end += got;
    reader->atEnd = got < wanted;
    return true;
}

// A last line of the caller's bytes with nothing after it: the number
// scanners need a byte after the line, so it alone is copied.
static bool copyLastLine(ModelReader* reader)
{
    std::free(reader->lastLine);
    reader->lastLine = static_cast<char*>(std::malloc(reader->lineLength + 1));
    if (!reader->lastLine)
        return failMemory(reader, "not enough memory for the last line");
    std::memcpy(reader->lastLine, reader->line, reader->lineLength);
    reader->lastLine[reader->lineLength] = '\0';
    reader->line = reader->lastLine;
    return true;
}

// Makes bytes[begin, stop) the current line, without the CR of a CR LF
// ending, and goes on at next. In a file's block the line end is
// overwritten with a terminator; the caller's bytes are never written.
static inline bool acceptLine(ModelReader* reader, size_t stop, size_t next)
{
    reader->line = reader->bytes + reader->begin;
    reader->lineLength = stop - reader->begin;
    if (reader->lineLength > 0 && reader->line[reader->lineLength - 1] == '\r')
        --reader->lineLength;
    size_t after = reader->begin + reader->lineLength;
    reader->begin = next;
    ++reader->lineNumber;
    if (reader->block) {
        reader->block[after] = '\0';
        return true;
    }
    return after < reader->end || copyLastLine(reader);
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
        const char* from = reader->bytes + reader->begin + searched;
        size_t unsearched = reader->end - reader->begin - searched;
        const char* lineEnd = static_cast<const char*>(std::memchr(from, '\n', unsearched));
        bool lastLine = !lineEnd && reader->atEnd && (started || reader->end > reader->begin);
        if (lineEnd || lastLine) {
            size_t stop = lineEnd ? static_cast<size_t>(lineEnd - reader->bytes) : reader->end;
            return acceptLine(reader, stop, lineEnd ? stop + 1 : stop) ? LINE_TAKEN : LINE_FAILED;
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
    const char* from = reader->bytes + reader->begin;
    const char* lineEnd =
        static_cast<const char*>(std::memchr(from, '\n', reader->end - reader->begin));
    if (!lineEnd)
        return false;
    size_t stop = static_cast<size_t>(lineEnd - reader->bytes);
    return acceptLine(reader, stop, stop + 1);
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

static const char* lineEnd(const ModelReader* reader)
{
    return reader->line + reader->lineLength;
}

// "%s": the first blank-delimited word, which may be empty at the line's end.
static const char* takeWord(const char* p, const char* end, const char** word, size_t* length)
{
    p = skipBlanks(p, end);
    *word = p;
    while (p < end && *p != '\0' && !isScanBlank(*p))
        ++p;
    *length = static_cast<size_t>(p - *word);
    return p;
}

// Reads up to count floats from p on; returns how many it found.
static int scanFloats(const char* p, const char* end, float* values, int count)
{
    int found = 0;
    while (found < count && (p = scanFloat(p, end, &values[found])) != nullptr)
        ++found;
    return found;
}

// A terminated heap copy of length bytes at text.
static char* copyText(const char* text, size_t length)
{
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy) {
        std::memcpy(copy, text, length);
        copy[length] = '\0';
    }
    return copy;
}

// A count read with "%i" from p on: present, not negative, and not more
// items of at least minBytes each than the rest of the file can hold.
static bool parseCount(ModelReader* reader, const char* p, uint64_t minBytes, uint32_t* count,
                       const char* what)
{
    int32_t value = 0;
    if (!scanInt(p, lineEnd(reader), &value))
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
    const char* p = takeWord(reader->line, lineEnd(reader), label, labelLength);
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
void releaseModelTables(Model* model, bool announce)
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
        std::free(mesh->name);
        if (announce)
            std::printf("freed mesh %i\n", static_cast<int>(i));
    }
    std::free(model->meshes);
    for (uint32_t m = 0; model->materials && m < model->materialCount; m++) {
        std::free(model->materials[m].textureName);
        std::free(model->materials[m].name);
    }
    std::free(model->materials);
    std::free(model);
}

void releaseModel(Model* model)
{
    releaseModelTables(model, false);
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

// "%s %i %i", except that a name in double quotes may hold blanks. The name
// (without its quotes) and the material index are kept; the flags are not.
static bool readMeshHeader(ModelReader* reader, Mesh* mesh, uint32_t meshIndex)
{
    if (!readLine(reader, "the header of mesh %" PRIu32, meshIndex))
        return false;
    const char* end = lineEnd(reader);
    const char* p = skipBlanks(reader->line, end);
    const char* name = p;
    size_t nameLength = 0;
    const char* afterName = skipQuotedName(p, end);
    if (afterName) {
        name = p + 1;
        nameLength = static_cast<size_t>(afterName - 1 - name);
        p = afterName;
    } else {
        p = takeWord(p, end, &name, &nameLength);
    }
    int32_t flags = 0;
    int32_t materialIndex = 0;
    int found = 0;
    if ((p = scanInt(p, end, &flags)) != nullptr) {
        found = 1;
        if (scanInt(p, end, &materialIndex))
            found = 2;
    }
    if (found < 2)
        return fail(reader, "the header of mesh %" PRIu32 " needs 2 numbers after the name, has %d",
                    meshIndex, found);
    mesh->materialIndex = materialIndex;
    mesh->name = copyText(name, nameLength);
    if (!mesh->name)
        return failMemory(reader, "not enough memory for the name of mesh %" PRIu32, meshIndex);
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
        const char* end = lineEnd(reader);
        const char* p = scanInt(reader->line, end, &flags);
        int found = p ? 1 + scanFloats(p, end, values, 5) : 0;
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
        return failMemory(reader, "not enough memory for the %" PRIu32 " triangles of mesh %" PRIu32,
                          mesh->triangleCount, meshIndex);
    for (uint32_t t = 0; t < mesh->triangleCount; t++) {
        if (!takeBufferedLine(reader) &&
            !readLine(reader, "triangle %" PRIu32 " of mesh %" PRIu32, t, meshIndex))
            return false;
        // flags and 3 corners; the normal indices and smoothing group play no part
        int32_t values[4];
        int found = 0;
        const char* p = reader->line;
        const char* end = lineEnd(reader);
        while (found < 4 && (p = scanInt(p, end, &values[found])) != nullptr)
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
        return failMemory(reader, "not enough memory for the normals of mesh %" PRIu32, meshIndex);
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
        return failMemory(reader, "not enough memory for the %" PRIu32 " vertices of mesh %" PRIu32,
                          mesh->vertexCount, meshIndex);
    if (!readVertices(reader, model, meshIndex) || !skipNormals(reader, meshIndex) ||
        !readTriangles(reader, model, meshIndex))
        return false;
    computeFaceNormals(model, meshIndex);
    if (!computeVertexNormals(model, meshIndex))
        return failMemory(reader, "not enough memory for the normals of mesh %" PRIu32, meshIndex);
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
        return failMemory(reader, "not enough memory for %" PRIu32 " meshes", model->meshCount);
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
    int found = scanFloats(reader->line, lineEnd(reader), values, 3);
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
    return copyText(line + from, stop - from);
}

// A material's name line: the text between its quotes, or the whole line
// without its outer blanks when it is not quoted.
static char* copyMaterialName(const char* line, size_t length)
{
    const char* end = line + length;
    const char* p = skipBlanks(line, end);
    while (end > p && isScanBlank(end[-1]))
        --end;
    if (end - p >= 2 && *p == '"' && end[-1] == '"')
        return copyText(p + 1, static_cast<size_t>(end - p - 2));
    return copyText(p, static_cast<size_t>(end - p));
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
    if (!takeMaterialLine(reader, true, materialIndex, 0))
        return false;
    material->name = copyMaterialName(reader->line, reader->lineLength);
    if (!material->name)
        return failMemory(reader, "not enough memory for the name of material %" PRIu32,
                          materialIndex);
    if (!takeMaterialLine(reader, false, materialIndex, 1) ||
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
        return failMemory(reader, "not enough memory for the texture name of material %" PRIu32,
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
        return failMemory(reader, "not enough memory for the material count's label");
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
        return failMemory(reader, "not enough memory for %" PRIu32 " materials",
                          model->materialCount);
    for (uint32_t m = 0; m < model->materialCount; m++)
        if (!readMaterial(reader, model, m))
            return false;
    return true;
}

// ---- the public operations ----

static void clearMessage(char* message, size_t messageSize)
{
    if (message && messageSize > 0)
        message[0] = '\0';
}

static void setStatus(ModelStatus* status, ModelStatus value)
{
    if (status)
        *status = value;
}

// The whole model from an open reader; null after a failure, with nothing
// left allocated.
static Model* readFromReader(ModelReader* reader, bool opened, char** materialLabel,
                             ModelStatus* status)
{
    Model* model = nullptr;
    bool read = opened;
    if (read) {
        model = static_cast<Model*>(std::calloc(1, sizeof(Model)));
        read = model ? true
                     : failNextWith(reader, MODEL_OUT_OF_MEMORY, "not enough memory for the model");
    }
    read = read && readMeshes(reader, model) && readMaterials(reader, model);
    std::free(reader->block);
    std::free(reader->lastLine);
    if (!read) {
        std::free(reader->materialLabel);
        releaseModelTables(model, false);
        setStatus(status, reader->status);
        return nullptr;
    }
    if (materialLabel)
        *materialLabel = reader->materialLabel;
    setStatus(status, MODEL_OK);
    return model;
}

Model* readModelWithLabel(const char* fileName, char* message, size_t messageSize,
                          char** materialLabel, ModelStatus* status)
{
    if (materialLabel)
        *materialLabel = nullptr;
    clearMessage(message, messageSize);
    const char* name = fileName ? fileName : "";
    FILE* file = fileName ? std::fopen(fileName, "r") : nullptr;
    if (!file) {
        if (message && messageSize > 0)
            std::snprintf(message, messageSize, "File Not Found : %s", name);
        setStatus(status, MODEL_NOT_FOUND);
        return nullptr;
    }
    ModelReader reader = {};
    reader.file = file;
    reader.fileName = name;
    reader.message = message;
    reader.messageSize = messageSize;
    reader.keepLabel = materialLabel != nullptr;
    bool opened = openFileReader(&reader);
    Model* model = readFromReader(&reader, opened, materialLabel, status);
    std::fclose(file);
    return model;
}

Model* readModel(const char* fileName, char* message, size_t messageSize, ModelStatus* status)
{
    return readModelWithLabel(fileName, message, messageSize, nullptr, status);
}

Model* readModel(const char* fileName, char* message, size_t messageSize)
{
    return readModelWithLabel(fileName, message, messageSize, nullptr, nullptr);
}

Model* readModelFromMemory(const char* data, size_t size, const char* name, char* message,
                           size_t messageSize, ModelStatus* status)
{
    clearMessage(message, messageSize);
    ModelReader reader = {};
    reader.fileName = name ? name : "";
    reader.message = message;
    reader.messageSize = messageSize;
    static const char nothing[1] = {'\0'};
    openMemoryReader(&reader, data && size > 0 ? data : nothing, data ? size : 0);
    return readFromReader(&reader, true, nullptr, status);
}

Model* readModelFromMemory(const char* data, size_t size, const char* name, char* message,
                           size_t messageSize)
{
    return readModelFromMemory(data, size, name, message, messageSize, nullptr);
}

} // namespace msa
