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
#include <system_error>

namespace msa {

enum : size_t { WRITE_BLOCK = 64 * 1024 };

size_t formatFloat(float value, char* out)
{
    if (std::isnan(value)) {
        // The payload is not written: "%f" reads every NaN text as the quiet one.
        if (std::signbit(value)) {
            std::memcpy(out, "-nan", 4);
            return 4;
        }
        std::memcpy(out, "nan", 3);
        return 3;
    }
    std::to_chars_result result = std::to_chars(out, out + MILKSHAPE_FLOAT_CHARS, value);
    return static_cast<size_t>(result.ptr - out);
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

struct Writer {
    MilkshapeSink sink;
    void* context;
    char* block; // WRITE_BLOCK bytes
    size_t used;
    uint64_t written; // bytes the sink took
    bool stopped;
};

static void flush(Writer* w)
{
    if (w->used > 0 && !w->stopped) {
        if (w->sink(w->block, w->used, w->context))
            w->written += w->used;
        else
            w->stopped = true;
    }
    w->used = 0;
}

// Room for n more bytes in the block (n much less than a block).
static inline void room(Writer* w, size_t n)
{
    if (WRITE_BLOCK - w->used < n)
        flush(w);
}

static void putBytes(Writer* w, const char* bytes, size_t size)
{
    if (size > WRITE_BLOCK / 2) {
        flush(w);
        if (w->stopped)
            return;
        if (w->sink(bytes, size, w->context))
            w->written += size;
        else
            w->stopped = true;
        return;
    }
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

static inline void putInt(Writer* w, int64_t value)
{
    room(w, 24);
    std::to_chars_result result = std::to_chars(w->block + w->used, w->block + w->used + 24, value);
    w->used = static_cast<size_t>(result.ptr - w->block);
}

static inline void putFloat(Writer* w, float value)
{
    room(w, MILKSHAPE_FLOAT_CHARS);
    w->used += formatFloat(value, w->block + w->used);
}

// Numbers separated by single blanks; the line end after them.
static inline void putFloats(Writer* w, const float* values, int count)
{
    for (int k = 0; k < count; k++) {
        if (k > 0)
            putChar(w, ' ');
        putFloat(w, values[k]);
    }
}

static void putQuoted(Writer* w, const char* name)
{
    putChar(w, '"');
    putText(w, name ? name : "");
    putChar(w, '"');
}

static void putLabelLine(Writer* w, const char* label, int64_t count)
{
    putText(w, label);
    putChar(w, ' ');
    putInt(w, count);
    putChar(w, '\n');
}

static void putCountLine(Writer* w, uint32_t count)
{
    putInt(w, count);
    putChar(w, '\n');
}

static void writeMesh(Writer* w, const MilkshapeMesh* mesh)
{
    putQuoted(w, mesh->name);
    putChar(w, ' ');
    putInt(w, mesh->flags);
    putChar(w, ' ');
    putInt(w, mesh->materialIndex);
    putChar(w, '\n');
    putCountLine(w, mesh->vertexCount);
    for (uint32_t i = 0; i < mesh->vertexCount; i++) {
        const MilkshapeVertex* vertex = &mesh->vertices[i];
        putInt(w, vertex->flags);
        putChar(w, ' ');
        putFloats(w, vertex->position, 3);
        putChar(w, ' ');
        putFloats(w, vertex->texCoord, 2);
        putChar(w, ' ');
        putInt(w, vertex->boneIndex);
        putChar(w, '\n');
    }
    putCountLine(w, mesh->normalCount);
    for (uint32_t i = 0; i < mesh->normalCount; i++) {
        putFloats(w, &mesh->normals[3 * static_cast<size_t>(i)], 3);
        putChar(w, '\n');
    }
    putCountLine(w, mesh->triangleCount);
    for (uint32_t t = 0; t < mesh->triangleCount; t++) {
        const MilkshapeTriangle* triangle = &mesh->triangles[t];
        putInt(w, triangle->flags);
        for (int k = 0; k < 3; k++) {
            putChar(w, ' ');
            putInt(w, triangle->vertexIndices[k]);
        }
        for (int k = 0; k < 3; k++) {
            putChar(w, ' ');
            putInt(w, triangle->normalIndices[k]);
        }
        putChar(w, ' ');
        putInt(w, triangle->smoothingGroup);
        putChar(w, '\n');
    }
}

static void writeMaterial(Writer* w, const MilkshapeMaterial* material)
{
    putQuoted(w, material->name);
    putChar(w, '\n');
    const float* colours[4] = {material->ambient, material->diffuse, material->specular,
                               material->emissive};
    for (const float* colour : colours) {
        putFloats(w, colour, 4);
        putChar(w, '\n');
    }
    putFloat(w, material->shininess);
    putChar(w, '\n');
    putFloat(w, material->transparency);
    putChar(w, '\n');
    putQuoted(w, material->colourMap);
    putChar(w, '\n');
    putQuoted(w, material->alphaMap);
    putChar(w, '\n');
}

static void writeKeys(Writer* w, const MilkshapeKey* keys, uint32_t count)
{
    putCountLine(w, count);
    for (uint32_t k = 0; k < count; k++) {
        putFloat(w, keys[k].frame);
        putChar(w, ' ');
        putFloats(w, keys[k].value, 3);
        putChar(w, '\n');
    }
}

static void writeBone(Writer* w, const MilkshapeBone* bone)
{
    putQuoted(w, bone->name);
    putChar(w, '\n');
    putQuoted(w, bone->parentName);
    putChar(w, '\n');
    putInt(w, bone->flags);
    putChar(w, ' ');
    putFloats(w, bone->position, 3);
    putChar(w, ' ');
    putFloats(w, bone->rotation, 3);
    putChar(w, '\n');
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

bool writeMilkshape(const MilkshapeFile* file, MilkshapeSink sink, void* context, char* message,
                    size_t messageSize)
{
    if (message && messageSize > 0)
        message[0] = '\0';
    if (!file || !sink)
        return refuse(message, messageSize, "no record or no sink to write it to");
    if (!checkRecord(file, message, messageSize))
        return false;
    Writer writer = {};
    writer.sink = sink;
    writer.context = context;
    writer.block = static_cast<char*>(std::malloc(WRITE_BLOCK));
    if (!writer.block)
        return refuse(message, messageSize, "not enough memory to write the file");
    writeRecord(&writer, file);
    std::free(writer.block);
    if (writer.stopped)
        return refuse(message, messageSize, "the writing stopped after %" PRIu64 " bytes",
                      writer.written);
    return true;
}

// ---- into a growing buffer ----

struct TextSink {
    MilkshapeText* text;
    bool outOfMemory;
};

static bool appendText(const char* bytes, size_t size, void* context)
{
    TextSink* sink = static_cast<TextSink*>(context);
    MilkshapeText* text = sink->text;
    if (size > text->capacity - text->size) {
        size_t wanted = 0;
        if (__builtin_add_overflow(text->size, size, &wanted)) {
            sink->outOfMemory = true;
            return false;
        }
        size_t capacity = text->capacity ? text->capacity : WRITE_BLOCK;
        while (capacity < wanted)
            capacity = capacity <= SIZE_MAX / 2 ? 2 * capacity : wanted;
        char* grown = static_cast<char*>(std::realloc(text->bytes, capacity));
        if (!grown) {
            sink->outOfMemory = true;
            return false;
        }
        text->bytes = grown;
        text->capacity = capacity;
    }
    std::memcpy(text->bytes + text->size, bytes, size);
    text->size += size;
    return true;
}

bool writeMilkshapeToText(const MilkshapeFile* file, MilkshapeText* text, char* message,
                          size_t messageSize)
{
    if (!text)
        return refuse(message, messageSize, "no text to write into");
    size_t before = text->size;
    TextSink sink = {text, false};
    if (writeMilkshape(file, appendText, &sink, message, messageSize))
        return true;
    text->size = before;
    if (sink.outOfMemory)
        refuse(message, messageSize, "not enough memory for the text");
    return false;
}

void releaseMilkshapeText(MilkshapeText* text)
{
    if (!text)
        return;
    std::free(text->bytes);
    *text = {};
}

} // namespace msa
