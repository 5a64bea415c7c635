// The writer of MilkShape 3D ASCII: the record is checked whole first, so a
// record that cannot be written gives no text at all; then it is written
// section by section through a block that goes to the sink when full.
#include "milkshape_internal.h"

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <system_error>
#include <unistd.h>

namespace msa {

enum : size_t { WRITE_BLOCK = 256 * 1024 };

static const uint64_t ZERO_CHARS = 0x3030303030303030u;

// The digit pairs 00 to 99 as numbers 0 to 9, tens in the low byte.
struct DigitPairs {
    uint16_t pair[100];
};

static constexpr DigitPairs digitPairs()
{
    DigitPairs pairs = {};
    for (int k = 0; k < 100; k++)
        pairs.pair[k] = static_cast<uint16_t>(k / 10 | (k % 10) << 8);
    return pairs;
}

static constexpr DigitPairs DIGIT_PAIRS = digitPairs();

// The eight decimal digits of value < 10^8 as numbers 0 to 9, the first in
// the lowest byte. The four pairs come from four quotients worked out side
// by side rather than one from the other, so that a number waits on one
// division's latency, not three; and they are gathered in a register, since
// digits gathered in memory and read back in one piece wait for each store.
static inline uint64_t eightDigits(uint32_t value)
{
    uint32_t hundreds = value / 100;
    uint32_t tenThousands = value / 10000;
    uint32_t millions = value / 1000000;
    uint64_t first = DIGIT_PAIRS.pair[millions];
    uint64_t second = DIGIT_PAIRS.pair[tenThousands - 100 * millions];
    uint64_t third = DIGIT_PAIRS.pair[hundreds - 100 * tenThousands];
    uint64_t fourth = DIGIT_PAIRS.pair[value - 100 * hundreds];
    return first | second << 16 | third << 32 | fourth << 48;
}

static inline void putWord(char* p, uint64_t word)
{
    std::memcpy(p, &word, sizeof word);
}

// Decimal digits without leading zeros, in one 8-byte store (two for ten
// digits): the bytes past them are scratch that what follows writes over,
// so callers leave 8 bytes of room beyond the number.
static inline char* appendUnsigned(char* p, uint32_t value)
{
    if (value < 10) {
        *p = static_cast<char>('0' + value);
        return p + 1;
    }
    if (value >= 100000000) {
        uint32_t top = value / 100000000;
        *p = static_cast<char>('0' + top / 10);
        p += top >= 10;
        *p++ = static_cast<char>('0' + top % 10);
        putWord(p, eightDigits(value - top * 100000000) + ZERO_CHARS);
        return p + 8;
    }
    uint64_t digits = eightDigits(value);
    // Leading zeros are the low zero bytes.
    int zeros = __builtin_ctzll(digits) >> 3;
    putWord(p, (digits + ZERO_CHARS) >> (8 * zeros));
    return p + 8 - zeros;
}

// The millionths of a positive finite float v = m × 2^e, as "%f" rounds
// them: half to even on the exact value, in integers, m × 10^6 being below
// 2^44. True when that many millionths read back as v, decided as a
// correctly rounded reading decides: the decimal lies within half the gap
// to the neighbouring float, which in units of 2^e / 10^6 is 500000, or
// 250000 below a power of two, whose lower neighbour is twice as close;
// exactly halfway it reads as v when m is even. False too for v below
// 2^-21, which has no six-place form (0 is written elsewhere), or of 10^9
// or more.
static inline bool sixPlaces(uint32_t bits, uint64_t* micros)
{
    uint32_t exponent = bits >> 23;
    uint64_t m = (bits & 0x7fffffu) | 0x800000u;
    int e = static_cast<int>(exponent) - 150;
    if (exponent == 0 || e < -44 || bits >= 0x4e6e6b28u) // 10^9
        return false;
    uint64_t scaled = m * 1000000;
    if (e >= 0) {
        *micros = scaled << e;
        return true;
    }
    int shift = -e;
    uint64_t below = scaled >> shift;
    uint64_t rest = scaled & ((uint64_t(1) << shift) - 1);
    uint64_t half = uint64_t(1) << (shift - 1);
    uint64_t rounded = below + (rest + (below & 1) > half);
    // Rounding up or down follows no pattern, so the distance and the limit
    // are worked out without a branch on it: all ones in under when the
    // decimal is below v.
    int64_t difference = static_cast<int64_t>((rounded << shift) - scaled);
    uint64_t under = static_cast<uint64_t>(difference >> 63);
    uint64_t distance = (static_cast<uint64_t>(difference) ^ under) - under;
    uint64_t powerOfTwo = m == 0x800000u && exponent > 1;
    uint64_t limit = 500000 >> (under & powerOfTwo);
    *micros = rounded;
    return distance < limit || (distance == limit && (m & 1) == 0);
}

// The magnitude's bits as "%f" writes it with the trailing zeros (and a
// bare point) dropped, when that reads back; 0 otherwise. Branch-free where
// the digits vary, since they follow no pattern.
static inline size_t formatSixPlaces(uint32_t bits, char* out)
{
    uint64_t micros = 0;
    if (!sixPlaces(bits, &micros))
        return 0;
    char* p = out;
    uint64_t digits;
    if (micros < 100000000) {
        // Below 100, the whole part and the six places are the eight digits
        // of the millionths; a leading zero goes unless it is the only one.
        digits = eightDigits(static_cast<uint32_t>(micros));
        uint64_t chars = digits + ZERO_CHARS;
        int single = (digits & 0xff) == 0;
        uint16_t whole = static_cast<uint16_t>(chars >> (8 * single));
        std::memcpy(p, &whole, sizeof whole);
        p += 2 - single;
    } else {
        uint32_t whole = static_cast<uint32_t>(micros / 1000000);
        p = appendUnsigned(p, whole);
        digits = eightDigits(static_cast<uint32_t>(micros - uint64_t{whole} * 1000000));
    }
    // The point and the six places in one store: the six are the last six
    // of the eight digits, and their trailing zeros the high zero bytes.
    uint64_t places = digits >> 16;
    int trailing = __builtin_clzll(places | 1) >> 3;
    putWord(p, ((digits + ZERO_CHARS) >> 8 & ~uint64_t{0xff}) | '.');
    // No fraction: neither digits nor the point.
    p += places != 0 ? 7 - (trailing - 2) : 0;
    return static_cast<size_t>(p - out);
}

// Inlined into the number lines, where floats are most of the work.
static inline size_t spellFloat(float value, char* out)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    uint32_t sign = bits >> 31;
    uint32_t magnitude = bits & 0x7fffffffu;
    if (magnitude > 0x7f800000u) {
        // The payload is not written: "%f" reads every NaN text as the quiet one.
        size_t length = sign ? 4 : 3;
        std::memcpy(out, sign ? "-nan" : "nan", length);
        return length;
    }
    *out = '-';
    if (magnitude == 0) {
        out[sign] = '0';
        return sign + 1;
    }
    size_t length = formatSixPlaces(magnitude, out + sign);
    if (length > 0)
        return sign + length;
    std::to_chars_result result = std::to_chars(out, out + MILKSHAPE_FLOAT_CHARS, value);
    return static_cast<size_t>(result.ptr - out);
}

size_t formatFloat(float value, char* out)
{
    return spellFloat(value, out);
}

// ---- checking the record ----

__attribute__((format(printf, 3, 4))) static bool refuse(char* message, size_t messageSize,
                                                         const char* format, ...)
{
    if (message && messageSize > 0) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(message, messageSize, format, args);
        va_end(args);
    }
    return false;
}

// A name goes between double quotes on a line of its own or before numbers.
static bool writableName(const char* name)
{
    return !name || std::strpbrk(name, "\"\n") == nullptr;
}

static bool fitsCount(uint32_t count)
{
    return count <= static_cast<uint32_t>(INT32_MAX);
}

static bool checkMesh(const MilkshapeMesh* mesh, uint32_t i, char* message, size_t messageSize)
{
    if (!writableName(mesh->name))
        return refuse(message, messageSize,
                      "mesh %" PRIu32 ": the name holds a double quote or a line end", i);
    if (!fitsCount(mesh->vertexCount) || !fitsCount(mesh->normalCount) ||
        !fitsCount(mesh->triangleCount))
        return refuse(message, messageSize, "mesh %" PRIu32 ": a count past 2147483647", i);
    if ((mesh->vertexCount && !mesh->vertices) || (mesh->normalCount && !mesh->normals) ||
        (mesh->triangleCount && !mesh->triangles))
        return refuse(message, messageSize, "mesh %" PRIu32 ": a count without its table", i);
    for (uint32_t t = 0; t < mesh->triangleCount; t++) {
        const MilkshapeTriangle* triangle = &mesh->triangles[t];
        for (int k = 0; k < 3; k++) {
            int32_t corner = triangle->vertexIndices[k];
            int32_t normal = triangle->normalIndices[k];
            if (corner < 0 || static_cast<uint32_t>(corner) >= mesh->vertexCount)
                return refuse(message, messageSize,
                              "mesh %" PRIu32 ", triangle %" PRIu32 ": corner %" PRId32
                              " is outside the %" PRIu32 " vertices",
                              i, t, corner, mesh->vertexCount);
            if (normal < 0 || static_cast<uint32_t>(normal) >= mesh->normalCount)
                return refuse(message, messageSize,
                              "mesh %" PRIu32 ", triangle %" PRIu32 ": normal %" PRId32
                              " is outside the %" PRIu32 " normals",
                              i, t, normal, mesh->normalCount);
        }
    }
    return true;
}

static bool checkBone(const MilkshapeBone* bone, uint32_t b, char* message, size_t messageSize)
{
    if (!writableName(bone->name) || !writableName(bone->parentName))
        return refuse(message, messageSize,
                      "bone %" PRIu32 ": a name holds a double quote or a line end", b);
    if (!fitsCount(bone->positionKeyCount) || !fitsCount(bone->rotationKeyCount))
        return refuse(message, messageSize, "bone %" PRIu32 ": a count past 2147483647", b);
    if ((bone->positionKeyCount && !bone->positionKeys) ||
        (bone->rotationKeyCount && !bone->rotationKeys))
        return refuse(message, messageSize, "bone %" PRIu32 ": a count without its table", b);
    return true;
}

// A comment line is written as it is, so it must read back as itself: one
// line, no CR at its end for the reading to take as part of a CR LF, and no
// section label; blank lines at the end are not read back.
static bool checkComments(const MilkshapeComments* comments, uint32_t c, char* message,
                          size_t messageSize)
{
    if (comments->kind < MILKSHAPE_GROUP_COMMENTS || comments->kind > MILKSHAPE_MODEL_COMMENT)
        return refuse(message, messageSize, "comment section %" PRIu32 ": no such kind (%d)", c,
                      static_cast<int>(comments->kind));
    if (comments->lineCount > 0 && (comments->count <= 0 || !comments->lines))
        return refuse(message, messageSize,
                      "comment section %" PRIu32 ": lines under a count of %" PRId32
                      ", which reads none back",
                      c, comments->count);
    for (uint32_t k = 0; k < comments->lineCount; k++) {
        const char* line = comments->lines[k] ? comments->lines[k] : "";
        size_t length = std::strlen(line);
        bool blank = line[std::strspn(line, " \t\v\f\r")] == '\0';
        if (std::strchr(line, '\n') || (length > 0 && line[length - 1] == '\r') ||
            isSectionLabel(line, length) || (blank && k + 1 == comments->lineCount))
            return refuse(message, messageSize,
                          "comment section %" PRIu32 ", line %" PRIu32
                          ": it would not read back as it is",
                          c, k);
    }
    return true;
}

static bool checkRecord(const MilkshapeFile* file, char* message, size_t messageSize)
{
    if (!fitsCount(file->meshCount) || !fitsCount(file->materialCount) ||
        !fitsCount(file->boneCount))
        return refuse(message, messageSize, "a count past 2147483647");
    if ((file->meshCount && !file->meshes) || (file->materialCount && !file->materials) ||
        (file->boneCount && !file->bones) || (file->commentsCount && !file->comments))
        return refuse(message, messageSize, "a count without its table");
    for (uint32_t i = 0; i < file->meshCount; i++)
        if (!checkMesh(&file->meshes[i], i, message, messageSize))
            return false;
    for (uint32_t m = 0; m < file->materialCount; m++) {
        const MilkshapeMaterial* material = &file->materials[m];
        if (!writableName(material->name) || !writableName(material->colourMap) ||
            !writableName(material->alphaMap))
            return refuse(message, messageSize,
                          "material %" PRIu32 ": a name holds a double quote or a line end", m);
    }
    for (uint32_t b = 0; b < file->boneCount; b++)
        if (!checkBone(&file->bones[b], b, message, messageSize))
            return false;
    for (uint32_t c = 0; c < file->commentsCount; c++)
        if (!checkComments(&file->comments[c], c, message, messageSize))
            return false;
    return true;
}

// ---- text ----

// The text goes into block: a block of its own that the sink takes whenever
// it fills, or the caller's growing text itself. After a stop, what is
// still written goes into the spare block and is thrown away.
struct Writer {
    char* block;
    size_t used;
    size_t capacity;
    MilkshapeSink sink;   // null when writing into text
    void* context;
    uint64_t written;     // bytes the sink took
    MilkshapeText* text;
    bool stopped;
    bool outOfMemory;
    uint64_t* indexTexts; // see cornerTexts
    size_t indexTextCount;
    char spare[1024];
};

static void stop(Writer* w)
{
    w->stopped = true;
    w->block = w->spare;
    w->capacity = sizeof w->spare;
    w->used = 0;
}

static void flush(Writer* w)
{
    if (w->stopped || !w->sink) {
        if (w->stopped)
            w->used = 0;
        return;
    }
    if (w->used > 0 && w->sink(w->block, w->used, w->context))
        w->written += w->used;
    else if (w->used > 0)
        stop(w);
    w->used = 0;
}

// Into text, the writing sees the end of a stretch of the text's room as
// its capacity. A fresh buffer's pages fault one by one as they are first
// written, each fault costing about as much as writing the page; asking
// for the next stretch's pages in one call costs about half as much (where
// the system cannot, the pages fault as before).
enum : size_t { TEXT_STRETCH = 1024 * 1024 };

static void nextStretch(Writer* w, size_t n)
{
    size_t end = w->used + n > w->capacity ? w->used + n : w->capacity;
    size_t room = w->text->capacity - end;
    size_t limit = end + (room < TEXT_STRETCH ? room : TEXT_STRETCH);
#if defined(MADV_POPULATE_WRITE)
    uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    uintptr_t from = reinterpret_cast<uintptr_t>(w->block + w->capacity);
    uintptr_t to = reinterpret_cast<uintptr_t>(w->block + limit) & ~(page - 1);
    from = (from + page - 1) & ~(page - 1);
    if (page > 0 && (page & (page - 1)) == 0 && to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#endif
    w->capacity = limit;
}

// The text grown to hold n more bytes, doubling.
static void growText(Writer* w, size_t n)
{
    size_t wanted = 0;
    char* grown = nullptr;
    if (!__builtin_add_overflow(w->used, n, &wanted)) {
        size_t capacity = w->text->capacity ? w->text->capacity : WRITE_BLOCK;
        while (capacity < wanted)
            capacity = capacity <= SIZE_MAX / 2 ? 2 * capacity : wanted;
        grown = static_cast<char*>(std::realloc(w->text->bytes, capacity));
        if (grown) {
            w->text->bytes = grown;
            w->text->capacity = capacity;
            w->block = grown;
            w->capacity = capacity;
        }
    }
    if (!grown) {
        w->outOfMemory = true;
        stop(w);
    }
}

// Room for n more bytes (n at most what the spare block holds, or any n
// when writing into text).
static inline void room(Writer* w, size_t n)
{
    if (w->capacity - w->used >= n)
        return;
    if (w->stopped || w->sink)
        flush(w);
    else if (w->text->capacity - w->used >= n)
        nextStretch(w, n);
    else
        growText(w, n);
}

static void putBytes(Writer* w, const char* bytes, size_t size)
{
    if (w->sink && size > WRITE_BLOCK / 2) {
        flush(w);
        if (w->stopped)
            return;
        if (w->sink(bytes, size, w->context))
            w->written += size;
        else
            stop(w);
        return;
    }
    if (w->stopped && size > w->capacity)
        return;
    room(w, size);
    std::memcpy(w->block + w->used, bytes, size);
    w->used += size;
}

static inline void putChar(Writer* w, char c)
{
    room(w, 1);
    w->block[w->used++] = c;
}

static void putText(Writer* w, const char* text)
{
    putBytes(w, text, std::strlen(text));
}

// A line of numbers is made in place: room for the longest such line, then
// the numbers appended without further checks.
enum : size_t { NUMBER_LINE_ROOM = 16 + 8 * (MILKSHAPE_FLOAT_CHARS + 1) };

static inline char* startLine(Writer* w)
{
    room(w, NUMBER_LINE_ROOM);
    return w->block + w->used;
}

static inline void endLine(Writer* w, char* p)
{
    *p++ = '\n';
    w->used = static_cast<size_t>(p - w->block);
}

// Every integer written is an int32_t or a count of at most INT32_MAX.
static inline char* appendInt(char* p, int64_t value)
{
    *p = '-';
    p += value < 0;
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    return appendUnsigned(p, static_cast<uint32_t>(magnitude));
}

size_t formatInteger(int32_t value, char* out)
{
    return static_cast<size_t>(appendInt(out, value) - out);
}

static inline char* appendFloat(char* p, float value)
{
    return p + spellFloat(value, p);
}

// Numbers separated by single blanks, a blank before each when before is set.
static inline char* appendFloats(char* p, const float* values, int count, bool before)
{
    for (int k = 0; k < count; k++) {
        if (before || k > 0)
            *p++ = ' ';
        p = appendFloat(p, values[k]);
    }
    return p;
}

static void putNumberLine(Writer* w, const float* values, int count)
{
    endLine(w, appendFloats(startLine(w), values, count, false));
}

static void putQuotedLine(Writer* w, const char* name)
{
    putChar(w, '"');
    putText(w, name ? name : "");
    putBytes(w, "\"\n", 2);
}

static void putLabelLine(Writer* w, const char* label, int64_t count)
{
    putText(w, label);
    char* p = startLine(w);
    *p++ = ' ';
    endLine(w, appendInt(p, count));
}

static void putCountLine(Writer* w, uint32_t count)
{
    endLine(w, appendInt(startLine(w), count));
}

// Each corner index of a mesh is written about six times, so the digits of
// every index below the mesh's vertex and normal counts are worked out once
// into a table: up to seven characters, their count in the top byte. Null
// when that would not pay, or with no memory for it; the indices are then
// written digit by digit, to the same text.
enum : uint32_t { MOST_TABLED_INDICES = 10000000 };

static const uint64_t* cornerTexts(Writer* w, const MilkshapeMesh* mesh)
{
    uint32_t count = mesh->vertexCount > mesh->normalCount ? mesh->vertexCount : mesh->normalCount;
    if (count > MOST_TABLED_INDICES || uint64_t{mesh->triangleCount} * 6 < count)
        return nullptr;
    if (count > w->indexTextCount) {
        void* grown = std::realloc(w->indexTexts, count * sizeof(uint64_t));
        if (!grown)
            return nullptr;
        w->indexTexts = static_cast<uint64_t*>(grown);
        // The table is cumulative: the indices below the old count are in place.
        for (uint32_t i = static_cast<uint32_t>(w->indexTextCount); i < count; i++) {
            char text[16];
            uint64_t length = static_cast<uint64_t>(appendUnsigned(text, i) - text);
            uint64_t entry = 0;
            std::memcpy(&entry, text, 7);
            w->indexTexts[i] = (entry & 0x00ffffffffffffffu) | (length << 56);
        }
        w->indexTextCount = count;
    }
    return w->indexTexts;
}

// A corner index, checked to lie within the table when there is one.
static inline char* appendCorner(char* p, const uint64_t* texts, int32_t index)
{
    if (!texts)
        return appendInt(p, index);
    uint64_t entry = texts[index];
    putWord(p, entry);
    return p + (entry >> 56);
}

static void writeMesh(Writer* w, const MilkshapeMesh* mesh)
{
    putChar(w, '"');
    putText(w, mesh->name ? mesh->name : "");
    char* p = startLine(w);
    *p++ = '"';
    *p++ = ' ';
    p = appendInt(p, mesh->flags);
    *p++ = ' ';
    endLine(w, appendInt(p, mesh->materialIndex));
    putCountLine(w, mesh->vertexCount);
    for (uint32_t i = 0; i < mesh->vertexCount; i++) {
        const MilkshapeVertex* vertex = &mesh->vertices[i];
        p = appendInt(startLine(w), vertex->flags);
        p = appendFloats(p, vertex->position, 3, true);
        p = appendFloats(p, vertex->texCoord, 2, true);
        *p++ = ' ';
        endLine(w, appendInt(p, vertex->boneIndex));
    }
    putCountLine(w, mesh->normalCount);
    for (uint32_t i = 0; i < mesh->normalCount; i++)
        putNumberLine(w, &mesh->normals[3 * static_cast<size_t>(i)], 3);
    putCountLine(w, mesh->triangleCount);
    const uint64_t* texts = cornerTexts(w, mesh);
    for (uint32_t t = 0; t < mesh->triangleCount; t++) {
        const MilkshapeTriangle* triangle = &mesh->triangles[t];
        p = appendInt(startLine(w), triangle->flags);
        for (int k = 0; k < 3; k++) {
            *p++ = ' ';
            p = appendCorner(p, texts, triangle->vertexIndices[k]);
        }
        for (int k = 0; k < 3; k++) {
            *p++ = ' ';
            p = appendCorner(p, texts, triangle->normalIndices[k]);
        }
        *p++ = ' ';
        endLine(w, appendInt(p, triangle->smoothingGroup));
    }
}

static void writeMaterial(Writer* w, const MilkshapeMaterial* material)
{
    putQuotedLine(w, material->name);
    putNumberLine(w, material->ambient, 4);
    putNumberLine(w, material->diffuse, 4);
    putNumberLine(w, material->specular, 4);
    putNumberLine(w, material->emissive, 4);
    putNumberLine(w, &material->shininess, 1);
    putNumberLine(w, &material->transparency, 1);
    putQuotedLine(w, material->colourMap);
    putQuotedLine(w, material->alphaMap);
}

static void writeKeys(Writer* w, const MilkshapeKey* keys, uint32_t count)
{
    putCountLine(w, count);
    for (uint32_t k = 0; k < count; k++) {
        char* p = appendFloat(startLine(w), keys[k].frame);
        endLine(w, appendFloats(p, keys[k].value, 3, true));
    }
}

static void writeBone(Writer* w, const MilkshapeBone* bone)
{
    putQuotedLine(w, bone->name);
    putQuotedLine(w, bone->parentName);
    char* p = appendInt(startLine(w), bone->flags);
    p = appendFloats(p, bone->position, 3, true);
    endLine(w, appendFloats(p, bone->rotation, 3, true));
    writeKeys(w, bone->positionKeys, bone->positionKeyCount);
    writeKeys(w, bone->rotationKeys, bone->rotationKeyCount);
}

static const char* const COMMENT_LABELS[4] = {"GroupComments:", "MaterialComments:",
                                              "BoneComments:", "ModelComment:"};

static void writeComments(Writer* w, const MilkshapeComments* comments)
{
    putLabelLine(w, COMMENT_LABELS[comments->kind], comments->count);
    for (uint32_t k = 0; k < comments->lineCount; k++) {
        putText(w, comments->lines[k] ? comments->lines[k] : "");
        putChar(w, '\n');
    }
}

static void writeRecord(Writer* w, const MilkshapeFile* file)
{
    putText(w, "// MilkShape 3D ASCII\n\n");
    putLabelLine(w, "Frames:", file->frameCount);
    putLabelLine(w, "Frame:", file->currentFrame);
    putChar(w, '\n');
    putLabelLine(w, "Meshes:", file->meshCount);
    for (uint32_t i = 0; i < file->meshCount; i++)
        writeMesh(w, &file->meshes[i]);
    putChar(w, '\n');
    putLabelLine(w, "Materials:", file->materialCount);
    for (uint32_t m = 0; m < file->materialCount; m++)
        writeMaterial(w, &file->materials[m]);
    putChar(w, '\n');
    putLabelLine(w, "Bones:", file->boneCount);
    for (uint32_t b = 0; b < file->boneCount; b++)
        writeBone(w, &file->bones[b]);
    for (uint32_t c = 0; c < file->commentsCount; c++)
        writeComments(w, &file->comments[c]);
    flush(w);
}

static bool checkWritable(const MilkshapeFile* file, char* message, size_t messageSize)
{
    if (message && messageSize > 0)
        message[0] = '\0';
    if (!file)
        return refuse(message, messageSize, "no record to write");
    return checkRecord(file, message, messageSize);
}

bool writeMilkshape(const MilkshapeFile* file, MilkshapeSink sink, void* context, char* message,
                    size_t messageSize)
{
    if (!sink)
        return refuse(message, messageSize, "no sink to write to");
    if (!checkWritable(file, message, messageSize))
        return false;
    Writer* writer = static_cast<Writer*>(std::calloc(1, sizeof(Writer)));
    char* block = static_cast<char*>(std::malloc(WRITE_BLOCK));
    bool written = writer && block;
    if (written) {
        writer->block = block;
        writer->capacity = WRITE_BLOCK;
        writer->sink = sink;
        writer->context = context;
        writeRecord(writer, file);
        written = !writer->stopped;
        if (!written)
            refuse(message, messageSize, "the writing stopped after %" PRIu64 " bytes",
                   writer->written);
    } else {
        refuse(message, messageSize, "not enough memory to write the file");
    }
    if (writer)
        std::free(writer->indexTexts);
    std::free(block);
    std::free(writer);
    return written;
}

// Somewhat more than the text of the record usually takes: reserved at the
// start, so that a large text is not copied as it grows.
static uint64_t textEstimate(const MilkshapeFile* file)
{
    uint64_t bytes = 1024;
    for (uint32_t i = 0; i < file->meshCount; i++) {
        const MilkshapeMesh* mesh = &file->meshes[i];
        bytes += 64 + uint64_t{mesh->vertexCount} * 64 + uint64_t{mesh->normalCount} * 40 +
                 uint64_t{mesh->triangleCount} * 56;
    }
    bytes += uint64_t{file->materialCount} * 320;
    for (uint32_t b = 0; b < file->boneCount; b++)
        bytes += 192 + (uint64_t{file->bones[b].positionKeyCount} + file->bones[b].rotationKeyCount) * 48;
    return bytes;
}

bool writeMilkshapeToText(const MilkshapeFile* file, MilkshapeText* text, char* message,
                          size_t messageSize)
{
    if (!text)
        return refuse(message, messageSize, "no text to write into");
    if (!checkWritable(file, message, messageSize))
        return false;
    Writer* writer = static_cast<Writer*>(std::calloc(1, sizeof(Writer)));
    if (!writer)
        return refuse(message, messageSize, "not enough memory for the text");
    uint64_t wanted = text->size + textEstimate(file);
    if (wanted > text->capacity && wanted <= SIZE_MAX) {
        // Without the memory for the estimate, the text grows as it goes.
        char* reserved = static_cast<char*>(std::realloc(text->bytes, static_cast<size_t>(wanted)));
        if (reserved) {
            text->bytes = reserved;
            text->capacity = static_cast<size_t>(wanted);
        }
    }
    writer->text = text;
    writer->block = text->bytes;
    writer->used = text->size;
    writer->capacity = text->size; // the first stretch is asked for at once
    writeRecord(writer, file);
    bool written = !writer->stopped;
    if (written)
        text->size = writer->used;
    else
        refuse(message, messageSize, "not enough memory for the text");
    std::free(writer->indexTexts);
    std::free(writer);
    return written;
}

void releaseMilkshapeText(MilkshapeText* text)
{
    if (!text)
        return;
    std::free(text->bytes);
    *text = {};
}

} // namespace msa
