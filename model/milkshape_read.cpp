// The games' reading of MilkShape 3D ASCII: a line cursor over the bytes,
// a loop that finds sections by their labels between them, and one reader
// per section that takes every line in turn. Failures go through one place
// that writes "FILE:LINE: what is wrong"; warnings are kept in the record.
#include "milkshape_internal.h"
#include "number_scan_inline.h"

#include <msa/milkshape.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace msa {

// Fewest bytes each item takes in a file that holds it whole, line ends
// included: a count that needs more than the rest of the file is refused
// before anything is allocated for it.
enum : uint64_t {
    MESH_MIN_BYTES = 13,     // `"" 0 0` and three count lines
    VERTEX_MIN_BYTES = 14,   // 7 numbers
    NORMAL_MIN_BYTES = 6,    // 3 numbers
    TRIANGLE_MIN_BYTES = 16, // 8 numbers
    MATERIAL_MIN_BYTES = 45, // 3 names, 4 colours of 4 numbers, 2 numbers
    BONE_MIN_BYTES = 24,     // 2 names, 7 numbers, 2 count lines
    KEY_MIN_BYTES = 8,       // 4 numbers
};

// The games read this much of a mesh's name.
enum : size_t { GAMES_MESH_NAME_LENGTH = 31 };

enum Section { SECTION_NONE, SECTION_MESHES, SECTION_MATERIALS, SECTION_BONES };

// A file is read in blocks of this size; only a line longer than a block
// makes the block grow.
enum : size_t { BLOCK_SIZE = 256 * 1024 };

enum : uint64_t { SIZE_UNKNOWN = UINT64_MAX };

struct GamesReader {
    const char* name;  // the file's, or the one standing for the bytes
    FILE* file;        // null for the caller's bytes
    char* block;       // a file's blockSize bytes and one more for a terminator
    const char* bytes; // the block, or the caller's bytes
    size_t blockSize;
    size_t next;       // the bytes not yet taken are bytes[next, end)
    size_t end;
    uint64_t blockOffset; // file offset of bytes[0]
    uint64_t fileSize;    // SIZE_UNKNOWN unless a regular file or bytes in memory
    bool atEnd;           // nothing more to come after bytes[end)
    uint64_t lineNumber; // of the line last taken, from 1
    const char* line;  // that line without its line end, followed by a
    size_t lineLength; // byte that ends a number (LF, CR or NUL)
    bool lineHeld;     // the section loop takes the current line again
    char* lastLine;    // a copy of a last line with nothing after it
    char* message;
    size_t messageSize;
    ModelStatus status;
    MilkshapeFile* record;
    uint32_t warningCapacity;
    uint32_t commentsCapacity;
    Section section;   // being read, for the blank-line warning
    uint64_t framesAt; // the line of each label once read; 0 before
    uint64_t frameAt;
    uint64_t meshesAt;
    uint64_t materialsAt;
    uint64_t bonesAt;
    uint64_t* meshLines;     // each mesh's header line
    uint64_t* lastKeyLines;  // each bone's key at the latest frame, its line
    float* lastKeyFrames;    // and its frame
    uint64_t runFirst;       // lines in no section, passed over: first, last
    uint64_t runLast;
    bool runIsExtraMesh;     // the run starts with a mesh the count leaves out
    bool afterMeshes;        // nothing but blank or comment lines since the meshes
};

// ---- failures and warnings ----

__attribute__((format(printf, 5, 0))) static void formatLine(char* out, size_t outSize,
                                                             const char* name, uint64_t line,
                                                             const char* format, va_list args)
{
    if (!out || outSize == 0)
        return;
    int used = std::snprintf(out, outSize, "%s:%" PRIu64 ": ", name, line);
    if (used < 0 || static_cast<size_t>(used) >= outSize)
        return;
    std::vsnprintf(out + used, outSize - used, format, args);
}

// Only the first failure is reported.
__attribute__((format(printf, 4, 0))) static bool failAt(GamesReader* r, ModelStatus status,
                                                         uint64_t line, const char* format,
                                                         va_list args)
{
    if (r->status != MODEL_OK)
        return false;
    r->status = status;
    formatLine(r->message, r->messageSize, r->name, line, format, args);
    return false;
}

// Corrupt content on the line last taken; always false.
__attribute__((format(printf, 2, 3))) static bool fail(GamesReader* r, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    failAt(r, MODEL_CORRUPT, r->lineNumber, format, args);
    va_end(args);
    return false;
}

// A failure of the given kind on the line that was to come next; always false.
__attribute__((format(printf, 3, 4))) static bool failNextWith(GamesReader* r, ModelStatus status,
                                                               const char* format, ...)
{
    va_list args;
    va_start(args, format);
    failAt(r, status, r->lineNumber + 1, format, args);
    va_end(args);
    return false;
}

__attribute__((format(printf, 2, 3))) static bool failMemory(GamesReader* r, const char* format,
                                                             ...)
{
    va_list args;
    va_start(args, format);
    failAt(r, MODEL_OUT_OF_MEMORY, r->lineNumber, format, args);
    va_end(args);
    return false;
}

static bool growWarnings(GamesReader* r)
{
    MilkshapeFile* file = r->record;
    if (file->warningCount < r->warningCapacity)
        return true;
    uint32_t capacity = r->warningCapacity ? 2 * r->warningCapacity : 8;
    capacity = std::min<uint32_t>(capacity, MILKSHAPE_MOST_WARNINGS);
    void* grown = std::realloc(file->warnings, capacity * sizeof(MilkshapeWarning));
    if (!grown)
        return false;
    file->warnings = static_cast<MilkshapeWarning*>(grown);
    r->warningCapacity = capacity;
    return true;
}

// A warning on the given line; false only when there is no memory for it.
__attribute__((format(printf, 4, 5))) static bool warnAt(GamesReader* r, uint64_t line,
                                                         bool refusedByGames, const char* format,
                                                         ...)
{
    MilkshapeFile* file = r->record;
    if (file->warningCount >= MILKSHAPE_MOST_WARNINGS) {
        ++file->moreWarnings;
        return true;
    }
    char text[1024];
    va_list args;
    va_start(args, format);
    formatLine(text, sizeof text, r->name, line, format, args);
    va_end(args);
    char* copy = static_cast<char*>(std::malloc(std::strlen(text) + 1));
    if (!copy || !growWarnings(r)) {
        std::free(copy);
        return failMemory(r, "not enough memory for a warning");
    }
    std::strcpy(copy, text);
    MilkshapeWarning* warning = &file->warnings[file->warningCount++];
    warning->line = line;
    warning->refusedByGames = refusedByGames ? 1 : 0;
    warning->text = copy;
    return true;
}

// ---- lines ----

static void clearLastLine(GamesReader* r)
{
    std::free(r->lastLine);
    r->lastLine = nullptr;
}

// The number scanners read the byte after a line: a last line with nothing
// after it in the caller's bytes is copied, with a terminator.
static bool copyLastLine(GamesReader* r)
{
    clearLastLine(r);
    r->lastLine = static_cast<char*>(std::malloc(r->lineLength + 1));
    if (!r->lastLine)
        return failMemory(r, "not enough memory for the last line");
    std::memcpy(r->lastLine, r->line, r->lineLength);
    r->lastLine[r->lineLength] = '\0';
    r->line = r->lastLine;
    return true;
}

// Moves the bytes not yet taken to the front of the block, grows the block if
// they fill it, and reads from the file into the space after them.
static bool refill(GamesReader* r)
{
    size_t kept = r->end - r->next;
    std::memmove(r->block, r->block + r->next, kept);
    r->blockOffset += r->next;
    r->next = 0;
    r->end = kept;
    if (kept == r->blockSize) {
        size_t grown = r->blockSize * 2;
        bool fits = r->blockSize <= (SIZE_MAX - 1) / 2;
        char* block = fits ? static_cast<char*>(std::realloc(r->block, grown + 1)) : nullptr;
        if (!block)
            return failNextWith(r, MODEL_OUT_OF_MEMORY,
                                "not enough memory for a line of more than %zu bytes", r->blockSize);
        r->block = block;
        r->bytes = block;
        r->blockSize = grown;
    }
    size_t wanted = r->blockSize - r->end;
    errno = 0;
    size_t got = std::fread(r->block + r->end, 1, wanted, r->file);
    if (got < wanted && std::ferror(r->file))
        return failNextWith(r, MODEL_READ_ERROR, "the file cannot be read: %s",
                            std::strerror(errno ? errno : EIO));
    r->end += got;
    r->atEnd = got < wanted;
    return true;
}

enum LineResult { LINE_TAKEN, LINE_MISSING, LINE_FAILED };

// Makes bytes[next, stop) the current line, without the CR of a CR LF, and
// goes on at after. In a file's block the line's end is overwritten with a
// terminator; the caller's bytes are never written, and a last line with
// nothing after it is copied instead.
static inline LineResult acceptLine(GamesReader* r, size_t stop, size_t after)
{
    r->line = r->bytes + r->next;
    size_t length = stop - r->next;
    r->lineLength = length > 0 && r->line[length - 1] == '\r' ? length - 1 : length;
    size_t lineStop = r->next + r->lineLength;
    r->next = after;
    ++r->lineNumber;
    if (r->block) {
        r->block[lineStop] = '\0';
        return LINE_TAKEN;
    }
    return lineStop < r->end || copyLastLine(r) ? LINE_TAKEN : LINE_FAILED;
}

// The next line, without its LF or CR LF; a last line without a line end
// counts.
static LineResult takeLine(GamesReader* r)
{
    if (r->lineHeld) {
        r->lineHeld = false;
        return LINE_TAKEN;
    }
    size_t searched = 0; // bytes after next known to hold no line end
    for (;;) {
        const char* from = r->bytes + r->next + searched;
        const char* lineEnd =
            static_cast<const char*>(std::memchr(from, '\n', r->end - r->next - searched));
        if (lineEnd) {
            size_t stop = static_cast<size_t>(lineEnd - r->bytes);
            return acceptLine(r, stop, stop + 1);
        }
        if (r->atEnd)
            return r->end > r->next ? acceptLine(r, r->end, r->end) : LINE_MISSING;
        searched = r->end - r->next;
        if (!refill(r))
            return LINE_FAILED;
    }
}

// takeLine when the line's end is already in the block and the line starts
// with no blank, as nearly every line inside a section does; false, with
// nothing taken, otherwise.
static inline bool takeBufferedLine(GamesReader* r)
{
    if (r->lineHeld)
        return false;
    const char* from = r->bytes + r->next;
    const char* lineEnd = static_cast<const char*>(std::memchr(from, '\n', r->end - r->next));
    if (!lineEnd || lineEnd == from || isScanBlank(*from))
        return false;
    size_t stop = static_cast<size_t>(lineEnd - r->bytes);
    return acceptLine(r, stop, stop + 1) == LINE_TAKEN;
}

static const char* lineEnd(const GamesReader* r)
{
    return r->line + r->lineLength;
}

static bool isBlankLine(const char* p, const char* end)
{
    return skipBlanks(p, end) == end;
}

static bool isCommentLine(const char* p, const char* end)
{
    return end - p >= 2 && p[0] == '/' && p[1] == '/';
}

static const char* sectionName(Section section)
{
    switch (section) {
    case SECTION_MESHES:
        return "Meshes";
    case SECTION_MATERIALS:
        return "Materials";
    case SECTION_BONES:
        return "Bones";
    default:
        return "";
    }
}

__attribute__((format(printf, 2, 0))) static bool sectionLineMissing(GamesReader* r,
                                                                     const char* what,
                                                                     va_list args)
{
    char thing[160];
    std::vsnprintf(thing, sizeof thing, what, args);
    return failNextWith(r, MODEL_CORRUPT, "the file ends before %s", thing);
}

// The next line inside a section; what names it for a file that ends. Blank
// lines are passed over, each with a warning, where the games would stop.
__attribute__((format(printf, 2, 3))) static bool takeSectionLine(GamesReader* r,
                                                                  const char* what, ...)
{
    for (;;) {
        LineResult result = takeLine(r);
        if (result == LINE_FAILED)
            return false;
        if (result == LINE_MISSING) {
            va_list args;
            va_start(args, what);
            sectionLineMissing(r, what, args);
            va_end(args);
            return false;
        }
        if (r->lineLength > 0 && !isScanBlank(r->line[0]))
            return true;
        if (!isBlankLine(r->line, lineEnd(r)))
            return true;
        if (!warnAt(r, r->lineNumber, true,
                    "a blank line inside the %s section, passed over; the games stop at it",
                    sectionName(r->section)))
            return false;
    }
}

// ---- values on a line ----

static bool allFinite(const float* values, int count)
{
    for (int i = 0; i < count; i++)
        if (!std::isfinite(values[i]))
            return false;
    return true;
}

// Reads up to count floats from p on; how many it found, and where it stopped.
static int scanFloats(const char* p, const char* end, float* values, int count, const char** after)
{
    int found = 0;
    const char* q = p;
    while (found < count && (q = scanFloatInline(p, end, &values[found])) != nullptr) {
        p = q;
        ++found;
    }
    *after = p;
    return found;
}

static int scanDecimalInts(const char* p, const char* end, int32_t* values, int count,
                           const char** after)
{
    int found = 0;
    const char* q = p;
    while (found < count && (q = scanDecimalIntInline(p, end, &values[found])) != nullptr) {
        p = q;
        ++found;
    }
    *after = p;
    return found;
}

// The plain form nearly every number line takes: numbers one blank apart,
// each as the quick paths read it. These give null for any other line,
// which the general scanning then reads, with the same results for the
// lines these take.
static inline const char* plainInt(const char* p, int32_t* value)
{
    bool negative = *p == '-';
    p += negative;
    const char* digits = p;
    uint32_t number = 0;
    for (unsigned d = digitOf(*p); d < 10; d = digitOf(*++p))
        number = number * 10 + d;
    long count = p - digits;
    if (count < 1 || count > 9 || !endsToken(*p))
        return nullptr;
    *value = negative ? -static_cast<int32_t>(number) : static_cast<int32_t>(number);
    return p;
}

// count integers from p, the first at p itself.
static inline const char* plainInts(const char* p, int32_t* values, int count)
{
    p = plainInt(p, &values[0]);
    for (int k = 1; p && k < count; k++)
        p = *p == ' ' ? plainInt(p + 1, &values[k]) : nullptr;
    return p;
}

// count floats from p, each after one blank, or the first at p itself when
// first is set.
static inline const char* plainFloats(const char* p, float* values, int count, bool first)
{
    for (int k = 0; p && k < count; k++) {
        if (k > 0 || !first)
            p = *p == ' ' ? p + 1 : nullptr;
        p = p ? quickFloat(p, &values[k]) : nullptr;
    }
    return p;
}

// What follows the numbers a line needs is passed over, as the games'
// scanning does, with a warning.
static bool checkLineRest(GamesReader* r, const char* p, const char* what)
{
    if (skipBlanks(p, lineEnd(r)) == lineEnd(r))
        return true;
    return warnAt(r, r->lineNumber, false, "text after %s, passed over", what);
}

static bool warnNonFinite(GamesReader* r, const char* what)
{
    return warnAt(r, r->lineNumber, false, "%s holds a number that is not finite (nan or inf)",
                  what);
}

static char* copyText(const char* text, size_t length)
{
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy) {
        std::memcpy(copy, text, length);
        copy[length] = '\0';
    }
    return copy;
}

static bool isUtf8(const char* text)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        unsigned c = *p++;
        if (c < 0x80)
            continue;
        int more = 0;
        unsigned least = 0;
        if (c >= 0xc2 && c <= 0xdf) {
            more = 1;
            least = 0x80;
        } else if (c >= 0xe0 && c <= 0xef) {
            more = 2;
            least = 0x800;
        } else if (c >= 0xf0 && c <= 0xf4) {
            more = 3;
            least = 0x10000;
        } else {
            return false;
        }
        unsigned code = c & (0x3fu >> more);
        for (int k = 0; k < more; k++) {
            if ((*p & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (*p++ & 0x3fu);
        }
        if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
    }
    return true;
}

static bool checkNameBytes(GamesReader* r, const char* name, size_t length, const char* what)
{
    if (std::strlen(name) < length &&
        !warnAt(r, r->lineNumber, false, "%s holds a NUL byte; it is kept up to it", what))
        return false;
    if (!isUtf8(name) && !warnAt(r, r->lineNumber, false, "%s is not UTF-8", what))
        return false;
    return true;
}

// A line holding one name in double quotes: the games read it up to the
// closing quote, or to the line's end when there is none.
static bool readNameLine(GamesReader* r, char** name, const char* what)
{
    const char* end = lineEnd(r);
    const char* p = skipBlanks(r->line, end);
    if (p == end || *p != '"')
        return fail(r, "%s is not in double quotes", what);
    const char* start = p + 1;
    const char* close = static_cast<const char*>(std::memchr(start, '"', end - start));
    const char* stop = close ? close : end;
    *name = copyText(start, static_cast<size_t>(stop - start));
    if (!*name)
        return failMemory(r, "not enough memory for %s", what);
    if (!close && !warnAt(r, r->lineNumber, false, "%s lacks its closing quote", what))
        return false;
    return checkNameBytes(r, *name, static_cast<size_t>(stop - start), what) &&
           (!close || checkLineRest(r, close + 1, what));
}

static uint64_t bytesLeft(const GamesReader* r)
{
    if (r->fileSize == SIZE_UNKNOWN)
        return SIZE_UNKNOWN;
    uint64_t at = r->blockOffset + r->next;
    return at < r->fileSize ? r->fileSize - at : 0;
}

// A count read with "%d": not negative, and not more items of at least
// minBytes each than the rest of the file can hold.
static bool checkCount(GamesReader* r, int32_t value, uint64_t minBytes, const char* what)
{
    if (value < 0)
        return fail(r, "%s is negative (%" PRId32 ")", what, value);
    // The last line may lack its line end: one byte of slack.
    uint64_t left = bytesLeft(r);
    if (left != SIZE_UNKNOWN && static_cast<uint64_t>(value) * minBytes > left + 1)
        return fail(r, "%s (%" PRId32 ") is more than the rest of the file can hold", what, value);
    return true;
}

// A count line inside a section, item names it in messages.
__attribute__((format(printf, 4, 5))) static bool readCountLine(GamesReader* r, uint64_t minBytes,
                                                                uint32_t* count, const char* what,
                                                                ...)
{
    char thing[128];
    va_list args;
    va_start(args, what);
    std::vsnprintf(thing, sizeof thing, what, args);
    va_end(args);
    if (!takeSectionLine(r, "%s", thing))
        return false;
    int32_t value = 0;
    const char* p = scanDecimalInt(r->line, lineEnd(r), &value);
    if (!p)
        return fail(r, "%s is missing", thing);
    if (!checkCount(r, value, minBytes, thing))
        return false;
    *count = static_cast<uint32_t>(value);
    return checkLineRest(r, p, thing);
}

// ---- allocation ----

// count items of itemSize bytes, zeroed; null for none.
static void* allocTable(uint32_t count, size_t itemSize, bool* failed)
{
    if (count == 0)
        return nullptr;
    void* items = std::calloc(count, itemSize);
    if (!items)
        *failed = true;
    return items;
}

// count items whose every byte the reading writes: no need to zero them.
static void* allocFilled(uint32_t count, size_t itemSize, bool* failed)
{
    if (count == 0)
        return nullptr;
    size_t bytes = 0;
    void* items = __builtin_mul_overflow(static_cast<size_t>(count), itemSize, &bytes)
                      ? nullptr
                      : std::malloc(bytes);
    if (!items)
        *failed = true;
    return items;
}

// ---- meshes ----

// `"name" flags material`: where the name starts and ends, and how many of
// the two numbers follow it; -1 when the name is not in double quotes and
// -2 when its closing quote is missing.
struct MeshHeader {
    const char* name;
    size_t nameLength;
    int32_t numbers[2];
    const char* rest;
};

static int parseMeshHeader(const char* p, const char* end, MeshHeader* header)
{
    p = skipBlanks(p, end);
    if (p == end || *p != '"')
        return -1;
    header->name = p + 1;
    const char* close = static_cast<const char*>(std::memchr(p + 1, '"', end - (p + 1)));
    if (!close)
        return -2;
    header->nameLength = static_cast<size_t>(close - header->name);
    return scanDecimalInts(close + 1, end, header->numbers, 2, &header->rest);
}

static bool readMeshHeader(GamesReader* r, MilkshapeMesh* mesh, uint32_t meshIndex)
{
    if (!takeSectionLine(r, "the header of mesh %" PRIu32, meshIndex))
        return false;
    r->meshLines[meshIndex] = r->lineNumber;
    MeshHeader header = {};
    int found = parseMeshHeader(r->line, lineEnd(r), &header);
    if (found == -1)
        return fail(r, "the name of mesh %" PRIu32 " is not in double quotes", meshIndex);
    if (found == -2)
        return fail(r, "the name of mesh %" PRIu32 " lacks its closing quote", meshIndex);
    if (found < 2)
        return fail(r, "the header of mesh %" PRIu32 " needs 2 numbers after the name, has %d",
                    meshIndex, found);
    mesh->flags = header.numbers[0];
    mesh->materialIndex = header.numbers[1];
    mesh->name = copyText(header.name, header.nameLength);
    if (!mesh->name)
        return failMemory(r, "not enough memory for the name of mesh %" PRIu32, meshIndex);
    char what[64];
    std::snprintf(what, sizeof what, "the name of mesh %" PRIu32, meshIndex);
    if (!checkNameBytes(r, mesh->name, header.nameLength, what))
        return false;
    if (std::strlen(mesh->name) > GAMES_MESH_NAME_LENGTH &&
        !warnAt(r, r->lineNumber, false,
                "the name of mesh %" PRIu32 " is longer than the %zu characters the games read",
                meshIndex, static_cast<size_t>(GAMES_MESH_NAME_LENGTH)))
        return false;
    std::snprintf(what, sizeof what, "the header of mesh %" PRIu32, meshIndex);
    return checkLineRest(r, header.rest, what);
}

static bool readVertices(GamesReader* r, MilkshapeMesh* mesh, uint32_t meshIndex)
{
    bool failed = false;
    mesh->vertices = static_cast<MilkshapeVertex*>(
        allocFilled(mesh->vertexCount, sizeof(MilkshapeVertex), &failed));
    if (failed)
        return failMemory(r, "not enough memory for the %" PRIu32 " vertices of mesh %" PRIu32,
                          mesh->vertexCount, meshIndex);
    for (uint32_t i = 0; i < mesh->vertexCount; i++) {
        if (!takeBufferedLine(r) &&
            !takeSectionLine(r, "vertex %" PRIu32 " of mesh %" PRIu32, i, meshIndex))
            return false;
        MilkshapeVertex* vertex = &mesh->vertices[i];
        const char* end = lineEnd(r);
        float values[5];
        const char* p = plainInt(r->line, &vertex->flags);
        p = p ? plainFloats(p, values, 5, false) : nullptr;
        p = p && *p == ' ' ? plainInt(p + 1, &vertex->boneIndex) : nullptr;
        int found = p ? 7 : 0;
        if (!p && (p = scanDecimalIntInline(r->line, end, &vertex->flags)) != nullptr) {
            found = 1 + scanFloats(p, end, values, 5, &p);
            const char* q = found == 6 ? scanDecimalIntInline(p, end, &vertex->boneIndex) : nullptr;
            if (q) {
                p = q;
                found = 7;
            }
        }
        if (found < 7)
            return fail(r, "vertex %" PRIu32 " of mesh %" PRIu32 " needs 7 numbers, has %d", i,
                        meshIndex, found);
        std::memcpy(vertex->position, values, sizeof vertex->position);
        std::memcpy(vertex->texCoord, values + 3, sizeof vertex->texCoord);
        char what[64];
        if (!allFinite(values, 5) || skipBlanks(p, end) != end) {
            std::snprintf(what, sizeof what, "vertex %" PRIu32 " of mesh %" PRIu32, i, meshIndex);
            if ((!allFinite(values, 5) && !warnNonFinite(r, what)) || !checkLineRest(r, p, what))
                return false;
        }
    }
    return true;
}

static bool readNormals(GamesReader* r, MilkshapeMesh* mesh, uint32_t meshIndex)
{
    bool failed = false;
    mesh->normals = static_cast<float*>(allocFilled(mesh->normalCount, 3 * sizeof(float), &failed));
    if (failed)
        return failMemory(r, "not enough memory for the %" PRIu32 " normals of mesh %" PRIu32,
                          mesh->normalCount, meshIndex);
    for (uint32_t i = 0; i < mesh->normalCount; i++) {
        if (!takeBufferedLine(r) &&
            !takeSectionLine(r, "normal %" PRIu32 " of mesh %" PRIu32, i, meshIndex))
            return false;
        float* normal = &mesh->normals[3 * static_cast<size_t>(i)];
        const char* end = lineEnd(r);
        const char* p = plainFloats(r->line, normal, 3, true);
        int found = p ? 3 : scanFloats(r->line, end, normal, 3, &p);
        if (found < 3)
            return fail(r, "normal %" PRIu32 " of mesh %" PRIu32 " needs 3 numbers, has %d", i,
                        meshIndex, found);
        if (!allFinite(normal, 3) || skipBlanks(p, end) != end) {
            char what[64];
            std::snprintf(what, sizeof what, "normal %" PRIu32 " of mesh %" PRIu32, i, meshIndex);
            if ((!allFinite(normal, 3) && !warnNonFinite(r, what)) || !checkLineRest(r, p, what))
                return false;
        }
    }
    return true;
}

static bool checkTriangleIndices(GamesReader* r, const MilkshapeMesh* mesh,
                                 const MilkshapeTriangle* triangle, uint32_t t, uint32_t meshIndex)
{
    for (int k = 0; k < 3; k++) {
        int32_t corner = triangle->vertexIndices[k];
        if (corner < 0 || static_cast<uint32_t>(corner) >= mesh->vertexCount)
            return fail(r, "triangle %" PRIu32 " of mesh %" PRIu32 ": corner %" PRId32
                           " is outside the mesh's %" PRIu32 " vertices",
                        t, meshIndex, corner, mesh->vertexCount);
    }
    for (int k = 0; k < 3; k++) {
        int32_t normal = triangle->normalIndices[k];
        if (normal < 0 || static_cast<uint32_t>(normal) >= mesh->normalCount)
            return fail(r, "triangle %" PRIu32 " of mesh %" PRIu32 ": normal %" PRId32
                           " is outside the mesh's %" PRIu32 " normals",
                        t, meshIndex, normal, mesh->normalCount);
    }
    return true;
}

static bool readTriangles(GamesReader* r, MilkshapeMesh* mesh, uint32_t meshIndex)
{
    bool failed = false;
    mesh->triangles = static_cast<MilkshapeTriangle*>(
        allocFilled(mesh->triangleCount, sizeof(MilkshapeTriangle), &failed));
    if (failed)
        return failMemory(r, "not enough memory for the %" PRIu32 " triangles of mesh %" PRIu32,
                          mesh->triangleCount, meshIndex);
    for (uint32_t t = 0; t < mesh->triangleCount; t++) {
        if (!takeBufferedLine(r) &&
            !takeSectionLine(r, "triangle %" PRIu32 " of mesh %" PRIu32, t, meshIndex))
            return false;
        // flags, 3 corners, 3 normal indices, the smoothing group: the
        // record's fields in the file's order
        int32_t values[8];
        const char* end = lineEnd(r);
        const char* p = plainInts(r->line, values, 8);
        int found = p ? 8 : scanDecimalInts(r->line, end, values, 8, &p);
        if (found < 8)
            return fail(r, "triangle %" PRIu32 " of mesh %" PRIu32 " needs 8 numbers, has %d", t,
                        meshIndex, found);
        MilkshapeTriangle* triangle = &mesh->triangles[t];
        std::memcpy(triangle, values, sizeof values);
        if (!checkTriangleIndices(r, mesh, triangle, t, meshIndex))
            return false;
        if (skipBlanks(p, end) != end) {
            char what[64];
            std::snprintf(what, sizeof what, "triangle %" PRIu32 " of mesh %" PRIu32, t, meshIndex);
            if (!checkLineRest(r, p, what))
                return false;
        }
    }
    return true;
}

static bool readMesh(GamesReader* r, MilkshapeMesh* mesh, uint32_t i)
{
    return readMeshHeader(r, mesh, i) &&
           readCountLine(r, VERTEX_MIN_BYTES, &mesh->vertexCount,
                         "the vertex count of mesh %" PRIu32, i) &&
           readVertices(r, mesh, i) &&
           readCountLine(r, NORMAL_MIN_BYTES, &mesh->normalCount,
                         "the normal count of mesh %" PRIu32, i) &&
           readNormals(r, mesh, i) &&
           readCountLine(r, TRIANGLE_MIN_BYTES, &mesh->triangleCount,
                         "the triangle count of mesh %" PRIu32, i) &&
           readTriangles(r, mesh, i);
}

// ---- materials ----

static bool readNumbersLine(GamesReader* r, float* values, int count, const char* what)
{
    if (!takeSectionLine(r, "%s", what))
        return false;
    const char* p = nullptr;
    int found = scanFloats(r->line, lineEnd(r), values, count, &p);
    if (found < count)
        return fail(r, "%s needs %d number%s, has %d", what, count, count == 1 ? "" : "s", found);
    if (!allFinite(values, count) && !warnNonFinite(r, what))
        return false;
    return checkLineRest(r, p, what);
}

static bool readNamed(GamesReader* r, char** name, const char* what)
{
    return takeSectionLine(r, "%s", what) && readNameLine(r, name, what);
}

static bool readMaterial(GamesReader* r, MilkshapeMaterial* material, uint32_t m)
{
    char what[8][64];
    static const char* const parts[8] = {
        "the name", "the ambient colour", "the diffuse colour", "the specular colour",
        "the emissive colour", "the shininess", "the transparency", "the colour map",
    };
    for (int k = 0; k < 8; k++)
        std::snprintf(what[k], sizeof what[k], "%s of material %" PRIu32, parts[k], m);
    char alpha[64];
    std::snprintf(alpha, sizeof alpha, "the alpha map of material %" PRIu32, m);
    return readNamed(r, &material->name, what[0]) &&
           readNumbersLine(r, material->ambient, 4, what[1]) &&
           readNumbersLine(r, material->diffuse, 4, what[2]) &&
           readNumbersLine(r, material->specular, 4, what[3]) &&
           readNumbersLine(r, material->emissive, 4, what[4]) &&
           readNumbersLine(r, &material->shininess, 1, what[5]) &&
           readNumbersLine(r, &material->transparency, 1, what[6]) &&
           readNamed(r, &material->colourMap, what[7]) && readNamed(r, &material->alphaMap, alpha);
}

// ---- bones ----

static bool readKeys(GamesReader* r, uint32_t b, bool rotation, uint32_t* count,
                     MilkshapeKey** keys)
{
    const char* kind = rotation ? "rotation" : "position";
    if (!readCountLine(r, KEY_MIN_BYTES, count, "the %s key count of bone %" PRIu32, kind, b))
        return false;
    bool failed = false;
    *keys = static_cast<MilkshapeKey*>(allocFilled(*count, sizeof(MilkshapeKey), &failed));
    if (failed)
        return failMemory(r, "not enough memory for the %" PRIu32 " %s keys of bone %" PRIu32,
                          *count, kind, b);
    for (uint32_t k = 0; k < *count; k++) {
        char what[64];
        std::snprintf(what, sizeof what, "%s key %" PRIu32 " of bone %" PRIu32, kind, k, b);
        float values[4];
        if (!readNumbersLine(r, values, 4, what))
            return false;
        MilkshapeKey* key = &(*keys)[k];
        key->frame = values[0];
        std::memcpy(key->value, values + 1, sizeof key->value);
        if (r->lastKeyLines[b] == 0 || key->frame > r->lastKeyFrames[b]) {
            r->lastKeyLines[b] = r->lineNumber;
            r->lastKeyFrames[b] = key->frame;
        }
    }
    return true;
}

static bool readBone(GamesReader* r, MilkshapeBone* bone, uint32_t b)
{
    char name[64], parent[64], pose[64];
    std::snprintf(name, sizeof name, "the name of bone %" PRIu32, b);
    std::snprintf(parent, sizeof parent, "the parent's name of bone %" PRIu32, b);
    std::snprintf(pose, sizeof pose, "the flags, position and rotation of bone %" PRIu32, b);
    if (!readNamed(r, &bone->name, name) || !readNamed(r, &bone->parentName, parent) ||
        !takeSectionLine(r, "%s", pose))
        return false;
    const char* end = lineEnd(r);
    float values[6];
    const char* p = scanDecimalInt(r->line, end, &bone->flags);
    int found = p ? 1 + scanFloats(p, end, values, 6, &p) : 0;
    if (found < 7)
        return fail(r, "%s need 7 numbers, has %d", pose, found);
    std::memcpy(bone->position, values, sizeof bone->position);
    std::memcpy(bone->rotation, values + 3, sizeof bone->rotation);
    if ((!allFinite(values, 6) && !warnNonFinite(r, pose)) || !checkLineRest(r, p, pose))
        return false;
    return readKeys(r, b, false, &bone->positionKeyCount, &bone->positionKeys) &&
           readKeys(r, b, true, &bone->rotationKeyCount, &bone->rotationKeys);
}

// ---- comments ----

static bool addComments(GamesReader* r, MilkshapeCommentKind kind, int32_t count)
{
    MilkshapeFile* file = r->record;
    if (file->commentsCount == r->commentsCapacity) {
        uint32_t capacity = r->commentsCapacity ? 2 * r->commentsCapacity : 4;
        void* grown = capacity > r->commentsCapacity
                          ? std::realloc(file->comments, capacity * sizeof(MilkshapeComments))
                          : nullptr;
        if (!grown)
            return failMemory(r, "not enough memory for the comment sections");
        file->comments = static_cast<MilkshapeComments*>(grown);
        r->commentsCapacity = capacity;
    }
    MilkshapeComments* comments = &file->comments[file->commentsCount++];
    *comments = {};
    comments->kind = kind;
    comments->count = count;
    return true;
}

// A comment line is kept as a C string, up to a NUL byte, and without CRs
// at its end, which a line end after it would not give back.
static size_t commentLength(const char* line, size_t length)
{
    size_t kept = strnlen(line, length);
    while (kept > 0 && line[kept - 1] == '\r')
        --kept;
    return kept;
}

static bool addCommentLine(GamesReader* r, MilkshapeComments* comments, uint32_t* capacity,
                           size_t length)
{
    if (comments->lineCount == *capacity) {
        uint32_t grownCapacity = *capacity ? 2 * *capacity : 4;
        void* grown = grownCapacity > *capacity
                          ? std::realloc(comments->lines, grownCapacity * sizeof(char*))
                          : nullptr;
        if (!grown)
            return failMemory(r, "not enough memory for a comment line");
        comments->lines = static_cast<char**>(grown);
        *capacity = grownCapacity;
    }
    char* line = copyText(r->line, length);
    if (!line)
        return failMemory(r, "not enough memory for a comment line");
    comments->lines[comments->lineCount++] = line;
    return true;
}

enum Label {
    LABEL_NONE,
    LABEL_FRAMES,
    LABEL_FRAME,
    LABEL_MESHES,
    LABEL_MATERIALS,
    LABEL_BONES,
    LABEL_GROUP_COMMENTS,
    LABEL_MATERIAL_COMMENTS,
    LABEL_BONE_COMMENTS,
    LABEL_MODEL_COMMENT,
};

struct LabelText {
    const char* text;
    Label label;
};

static const LabelText LABELS[] = {
    {"Frames:", LABEL_FRAMES},
    {"Frame:", LABEL_FRAME},
    {"Meshes:", LABEL_MESHES},
    {"Materials:", LABEL_MATERIALS},
    {"Bones:", LABEL_BONES},
    {"GroupComments:", LABEL_GROUP_COMMENTS},
    {"MaterialComments:", LABEL_MATERIAL_COMMENTS},
    {"BoneComments:", LABEL_BONE_COMMENTS},
    {"ModelComment:", LABEL_MODEL_COMMENT},
};

// The label a line begins with, followed by a number as "Label: %d" reads
// it; LABEL_NONE for any other line. *rest is where the number ends.
static Label labelOf(const char* line, const char* end, int32_t* count, const char** rest)
{
    for (const LabelText& label : LABELS) {
        size_t length = std::strlen(label.text);
        if (static_cast<size_t>(end - line) < length || std::memcmp(line, label.text, length) != 0)
            continue;
        const char* p = scanDecimalInt(line + length, end, count);
        if (!p)
            return LABEL_NONE;
        *rest = p;
        return label.label;
    }
    return LABEL_NONE;
}

bool isSectionLabel(const char* line, size_t length)
{
    int32_t count = 0;
    const char* rest = nullptr;
    return labelOf(line, line + length, &count, &rest) != LABEL_NONE;
}

// The lines after a comment label up to the next label, kept when the
// label counts any; blank lines at the end are not kept.
static bool readComments(GamesReader* r, MilkshapeCommentKind kind, int32_t count)
{
    if (!addComments(r, kind, count))
        return false;
    if (count <= 0)
        return true;
    MilkshapeComments* comments = &r->record->comments[r->record->commentsCount - 1];
    uint32_t capacity = 0;
    uint32_t kept = 0; // lines up to the last one that is not blank
    for (;;) {
        LineResult result = takeLine(r);
        if (result == LINE_FAILED)
            return false;
        if (result == LINE_MISSING)
            break;
        if (isSectionLabel(r->line, r->lineLength)) {
            r->lineHeld = true;
            break;
        }
        size_t length = commentLength(r->line, r->lineLength);
        if (!addCommentLine(r, comments, &capacity, length))
            return false;
        if (!isBlankLine(r->line, r->line + length))
            kept = comments->lineCount;
    }
    while (comments->lineCount > kept)
        std::free(comments->lines[--comments->lineCount]);
    return true;
}

// ---- sections ----

static bool startSection(GamesReader* r, uint64_t* at, const char* label)
{
    if (*at != 0)
        return fail(r, "a second %s section; the first is on line %" PRIu64, label, *at);
    *at = r->lineNumber;
    return true;
}

static bool readMeshSection(GamesReader* r, int32_t count)
{
    MilkshapeFile* file = r->record;
    if (!startSection(r, &r->meshesAt, "Meshes") ||
        !checkCount(r, count, MESH_MIN_BYTES, "the mesh count"))
        return false;
    bool failed = false;
    file->meshes = static_cast<MilkshapeMesh*>(allocTable(count, sizeof(MilkshapeMesh), &failed));
    r->meshLines = static_cast<uint64_t*>(allocTable(count, sizeof(uint64_t), &failed));
    if (failed)
        return failMemory(r, "not enough memory for %" PRId32 " meshes", count);
    file->meshCount = static_cast<uint32_t>(count);
    r->section = SECTION_MESHES;
    for (uint32_t i = 0; i < file->meshCount; i++)
        if (!readMesh(r, &file->meshes[i], i))
            return false;
    r->afterMeshes = true;
    return true;
}

static bool readMaterialSection(GamesReader* r, int32_t count)
{
    MilkshapeFile* file = r->record;
    if (!startSection(r, &r->materialsAt, "Materials") ||
        !checkCount(r, count, MATERIAL_MIN_BYTES, "the material count"))
        return false;
    bool failed = false;
    file->materials =
        static_cast<MilkshapeMaterial*>(allocTable(count, sizeof(MilkshapeMaterial), &failed));
    if (failed)
        return failMemory(r, "not enough memory for %" PRId32 " materials", count);
    file->materialCount = static_cast<uint32_t>(count);
    r->section = SECTION_MATERIALS;
    for (uint32_t m = 0; m < file->materialCount; m++)
        if (!readMaterial(r, &file->materials[m], m))
            return false;
    return true;
}

static bool readBoneSection(GamesReader* r, int32_t count)
{
    MilkshapeFile* file = r->record;
    if (!startSection(r, &r->bonesAt, "Bones") ||
        !checkCount(r, count, BONE_MIN_BYTES, "the bone count"))
        return false;
    bool failed = false;
    file->bones = static_cast<MilkshapeBone*>(allocTable(count, sizeof(MilkshapeBone), &failed));
    r->lastKeyLines = static_cast<uint64_t*>(allocTable(count, sizeof(uint64_t), &failed));
    r->lastKeyFrames = static_cast<float*>(allocTable(count, sizeof(float), &failed));
    if (failed)
        return failMemory(r, "not enough memory for %" PRId32 " bones", count);
    file->boneCount = static_cast<uint32_t>(count);
    r->section = SECTION_BONES;
    for (uint32_t b = 0; b < file->boneCount; b++)
        if (!readBone(r, &file->bones[b], b))
            return false;
    return true;
}

static bool readFrameLine(GamesReader* r, uint64_t* at, int32_t* value, int32_t count,
                          const char* label)
{
    if (*at != 0 && !warnAt(r, r->lineNumber, false,
                            "a second %s line (the first is on line %" PRIu64 "); this one counts",
                            label, *at))
        return false;
    *at = r->lineNumber;
    *value = count;
    return true;
}

// A line in no section: passed over as the games do, with one warning for
// each run of them. A run right after the meshes that starts like a mesh
// is one the mesh count leaves out.
static void passOver(GamesReader* r)
{
    if (r->runFirst == 0) {
        r->runFirst = r->lineNumber;
        MeshHeader header = {};
        r->runIsExtraMesh = r->afterMeshes && parseMeshHeader(r->line, lineEnd(r), &header) == 2;
    }
    r->runLast = r->lineNumber;
    r->afterMeshes = false;
}

static bool endRun(GamesReader* r)
{
    if (r->runFirst == 0)
        return true;
    uint64_t first = r->runFirst;
    uint64_t last = r->runLast;
    r->runFirst = 0;
    if (r->runIsExtraMesh)
        return warnAt(r, first, false,
                      "a mesh beyond the %" PRIu32 " that the mesh count gives (line %" PRIu64
                      "): read as the count says; lines %" PRIu64 " to %" PRIu64
                      " passed over as the games do",
                      r->record->meshCount, r->meshesAt, first, last);
    if (first == last)
        return warnAt(r, first, false, "a line in no section, passed over as the games do");
    return warnAt(r, first, false,
                  "lines %" PRIu64 " to %" PRIu64 " are in no section, passed over as the games do",
                  first, last);
}

static bool readLabelled(GamesReader* r, Label label, int32_t count, const char* rest)
{
    char what[32];
    size_t length = 0;
    while (length + 1 < sizeof what && length < r->lineLength && r->line[length] != ':')
        ++length;
    std::snprintf(what, sizeof what, "the %.*s count", static_cast<int>(length), r->line);
    if (!checkLineRest(r, rest, what))
        return false;
    MilkshapeFile* file = r->record;
    switch (label) {
    case LABEL_FRAMES:
        return readFrameLine(r, &r->framesAt, &file->frameCount, count, "Frames:");
    case LABEL_FRAME:
        return readFrameLine(r, &r->frameAt, &file->currentFrame, count, "Frame:");
    case LABEL_MESHES:
        return readMeshSection(r, count);
    case LABEL_MATERIALS:
        return readMaterialSection(r, count);
    case LABEL_BONES:
        return readBoneSection(r, count);
    case LABEL_GROUP_COMMENTS:
        return readComments(r, MILKSHAPE_GROUP_COMMENTS, count);
    case LABEL_MATERIAL_COMMENTS:
        return readComments(r, MILKSHAPE_MATERIAL_COMMENTS, count);
    case LABEL_BONE_COMMENTS:
        return readComments(r, MILKSHAPE_BONE_COMMENTS, count);
    case LABEL_MODEL_COMMENT:
        return readComments(r, MILKSHAPE_MODEL_COMMENT, count);
    default:
        return true;
    }
}

// Checks that need every section read: the materials a mesh names, and the
// frames the keys reach.
static bool lateWarnings(GamesReader* r)
{
    const MilkshapeFile* file = r->record;
    for (uint32_t i = 0; file->materialCount > 0 && i < file->meshCount; i++) {
        int32_t index = file->meshes[i].materialIndex;
        if ((index < -1 || (index >= 0 && static_cast<uint32_t>(index) >= file->materialCount)) &&
            !warnAt(r, r->meshLines[i], false,
                    "mesh %" PRIu32 " names material %" PRId32 ", outside the file's %" PRIu32
                    " materials",
                    i, index, file->materialCount))
            return false;
    }
    for (uint32_t b = 0; r->framesAt != 0 && b < file->boneCount; b++) {
        if (r->lastKeyLines[b] == 0 || !(r->lastKeyFrames[b] > static_cast<float>(file->frameCount)))
            continue;
        if (!warnAt(r, r->lastKeyLines[b], false,
                    "the keys of bone %" PRIu32 " run to frame %g, past the %" PRId32
                    " frames of line %" PRIu64 "; the games play to the last key",
                    b, static_cast<double>(r->lastKeyFrames[b]), file->frameCount, r->framesAt))
            return false;
    }
    // Few, and nearly in order already: an insertion sort, stable and
    // needing no memory.
    MilkshapeWarning* warnings = file->warnings;
    for (uint32_t i = 1; i < file->warningCount; i++) {
        MilkshapeWarning moved = warnings[i];
        uint32_t j = i;
        for (; j > 0 && warnings[j - 1].line > moved.line; j--)
            warnings[j] = warnings[j - 1];
        warnings[j] = moved;
    }
    return true;
}

static bool readSections(GamesReader* r)
{
    for (;;) {
        LineResult result = takeLine(r);
        if (result == LINE_FAILED)
            return false;
        if (result == LINE_MISSING)
            break;
        const char* end = lineEnd(r);
        if (isCommentLine(r->line, end) || isBlankLine(r->line, end))
            continue;
        int32_t count = 0;
        const char* rest = nullptr;
        Label label = labelOf(r->line, end, &count, &rest);
        if (label == LABEL_NONE) {
            passOver(r);
            continue;
        }
        r->afterMeshes = false;
        if (!endRun(r) || !readLabelled(r, label, count, rest))
            return false;
        r->section = SECTION_NONE;
    }
    if (!endRun(r))
        return false;
    if (r->meshesAt == 0 && r->materialsAt == 0 && r->bonesAt == 0)
        return failNextWith(r, MODEL_CORRUPT, "the file ends without a Meshes:, Materials: or Bones: section");
    return lateWarnings(r);
}

// ---- the record ----

static void freeComments(MilkshapeComments* comments)
{
    for (uint32_t k = 0; k < comments->lineCount; k++)
        std::free(comments->lines[k]);
    std::free(comments->lines);
}

void releaseMilkshape(MilkshapeFile* file)
{
    if (!file)
        return;
    for (uint32_t i = 0; file->meshes && i < file->meshCount; i++) {
        MilkshapeMesh* mesh = &file->meshes[i];
        std::free(mesh->name);
        std::free(mesh->vertices);
        std::free(mesh->normals);
        std::free(mesh->triangles);
    }
    std::free(file->meshes);
    for (uint32_t m = 0; file->materials && m < file->materialCount; m++) {
        MilkshapeMaterial* material = &file->materials[m];
        std::free(material->name);
        std::free(material->colourMap);
        std::free(material->alphaMap);
    }
    std::free(file->materials);
    for (uint32_t b = 0; file->bones && b < file->boneCount; b++) {
        MilkshapeBone* bone = &file->bones[b];
        std::free(bone->name);
        std::free(bone->parentName);
        std::free(bone->positionKeys);
        std::free(bone->rotationKeys);
    }
    std::free(file->bones);
    for (uint32_t k = 0; file->comments && k < file->commentsCount; k++)
        freeComments(&file->comments[k]);
    std::free(file->comments);
    for (uint32_t w = 0; file->warnings && w < file->warningCount; w++)
        std::free(file->warnings[w].text);
    std::free(file->warnings);
    std::free(file);
}

// ---- the public operations ----

static void setStatus(ModelStatus* status, ModelStatus value)
{
    if (status)
        *status = value;
}

// The whole record from an open reader; null after a failure, with nothing
// left allocated.
static MilkshapeFile* readFromReader(GamesReader* r, bool opened, ModelStatus* status)
{
    MilkshapeFile* file = nullptr;
    bool read = false;
    if (opened) {
        file = static_cast<MilkshapeFile*>(std::calloc(1, sizeof(MilkshapeFile)));
        if (file) {
            file->frameCount = 30;
            file->currentFrame = 1;
            r->record = file;
            read = readSections(r);
        } else {
            failNextWith(r, MODEL_OUT_OF_MEMORY, "not enough memory for the file's record");
        }
    }
    std::free(r->block);
    clearLastLine(r);
    std::free(r->meshLines);
    std::free(r->lastKeyLines);
    std::free(r->lastKeyFrames);
    if (!read) {
        releaseMilkshape(file);
        setStatus(status, r->status);
        return nullptr;
    }
    setStatus(status, MODEL_OK);
    return file;
}

static void clearMessage(char* message, size_t messageSize)
{
    if (message && messageSize > 0)
        message[0] = '\0';
}

MilkshapeFile* readMilkshapeFromMemory(const char* data, size_t size, const char* name,
                                       char* message, size_t messageSize, ModelStatus* status)
{
    clearMessage(message, messageSize);
    GamesReader reader = {};
    reader.name = name ? name : "";
    reader.message = message;
    reader.messageSize = messageSize;
    static const char nothing[1] = {'\0'};
    // The caller's bytes are the one block there is, whole from the start.
    reader.bytes = data && size > 0 ? data : nothing;
    reader.end = data ? size : 0;
    reader.blockSize = reader.end;
    reader.fileSize = reader.end;
    reader.atEnd = true;
    return readFromReader(&reader, true, status);
}

MilkshapeFile* readMilkshape(const char* fileName, char* message, size_t messageSize,
                             ModelStatus* status)
{
    clearMessage(message, messageSize);
    const char* name = fileName ? fileName : "";
    FILE* stream = fileName ? std::fopen(fileName, "rb") : nullptr;
    if (!stream) {
        if (message && messageSize > 0)
            std::snprintf(message, messageSize, "File Not Found : %s", name);
        setStatus(status, MODEL_NOT_FOUND);
        return nullptr;
    }
    GamesReader reader = {};
    reader.name = name;
    reader.message = message;
    reader.messageSize = messageSize;
    reader.file = stream;
    struct stat info;
    bool regular = fstat(fileno(stream), &info) == 0 && S_ISREG(info.st_mode);
    reader.fileSize = regular ? static_cast<uint64_t>(info.st_size) : SIZE_UNKNOWN;
    reader.blockSize = BLOCK_SIZE;
    reader.block = static_cast<char*>(std::malloc(reader.blockSize + 1));
    reader.bytes = reader.block;
    bool opened = reader.block != nullptr ||
                  failNextWith(&reader, MODEL_OUT_OF_MEMORY, "not enough memory to read the file");
    MilkshapeFile* file = readFromReader(&reader, opened, status);
    std::fclose(stream);
    return file;
}

} // namespace msa
