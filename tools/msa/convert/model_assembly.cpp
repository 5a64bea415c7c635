/*
 * Turns a small [Model] text into one MilkshapeFile record. readModelAssembly loads the text, has
 * parsePartNames pick out the names through forEachLine, looks up the named files, and only then
 * reads each distinct one into a list of pieces. Tables are moved from the pieces into a fresh
 * record and nulled where they came from, so the pieces can be released while the record keeps
 * what it took. sameFile decides what counts as one file, both for reading and for the list
 * assemblyFiles gives.
 */
#include "model_assembly.h"

#include "paths.h"

#include <msa/image.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

namespace msa {

namespace {

// A .model holds three short lines; anything far bigger is not one.
const size_t MOST_MODEL_BYTES = 1 << 20;

// The order is shared: PART_KEYS, the parsed names and the found paths are all indexed by it, and
// files are read in it. PART_KINDS is the count, so it must stay last.
enum PartKind { PART_MESHES, PART_MATERIALS, PART_BONES, PART_KINDS };

const char* const PART_KEYS[PART_KINDS] = {"Meshes", "Materials", "Bones"};

struct PartName {
    std::string value; // as written, without the spaces around it
    uint64_t line = 0;
};

// A half-open range into the caller's buffer with no NUL at its end, so it is valid only while
// that buffer is.
struct Line {
    const char* begin;
    const char* end;
};

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

Line trimmed(Line line)
{
    while (line.begin < line.end && isSpace(*line.begin))
        line.begin++;
    while (line.end > line.begin && isSpace(line.end[-1]))
        line.end--;
    return line;
}

bool sameIgnoringCase(Line text, const char* word)
{
    size_t length = std::strlen(word);
    if (size_t(text.end - text.begin) != length)
        return false;
    for (size_t i = 0; i < length; i++) {
        char a = text.begin[i], b = word[i];
        if (a >= 'A' && a <= 'Z')
            a = char(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = char(b - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}

bool startsWith(Line text, const char* prefix)
{
    size_t length = std::strlen(prefix);
    return size_t(text.end - text.begin) >= length && std::memcmp(text.begin, prefix, length) == 0;
}

bool isBlankOrComment(Line line)
{
    return line.begin == line.end || startsWith(line, ";") || startsWith(line, "#") ||
           startsWith(line, "//");
}

bool isSectionLine(Line line)
{
    return line.end - line.begin >= 2 && *line.begin == '[' && line.end[-1] == ']';
}

// Calls take(line, number) for each line, trimmed, after a byte-order mark;
// stops when take returns false.
template <typename Take>
void forEachLine(const uint8_t* data, size_t size, Take take)
{
    const char* at = reinterpret_cast<const char*>(data);
    const char* end = at + size;
    if (size >= 3 && std::memcmp(at, "\xef\xbb\xbf", 3) == 0)
        at += 3;
    for (uint64_t number = 1; at < end; number++) {
        const char* lineEnd = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)));
        if (!lineEnd)
            lineEnd = end;
        if (!take(trimmed(Line{at, lineEnd}), number))
            return;
        at = lineEnd + 1;
    }
}

bool readWhole(const std::string& path, std::string* bytes, std::string* error)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        *error = path + ": the file cannot be read: " + std::strerror(errno);
        return false;
    }
    char block[4096];
    size_t got;
    bool tooLarge = false;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
        bytes->append(block, got);
        if (bytes->size() > MOST_MODEL_BYTES) {
            tooLarge = true;
            break;
        }
    }
    // fread returns 0 both at the end of the file and on an error; ferror tells them apart and has
    // to be asked before fclose.
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        *error = path + ": the file cannot be read";
    else if (tooLarge)
        *error = path + ": too large for a .model file";
    return !failed && !tooLarge;
}

// The part names of a .model's text; false with the line when it is not one.
bool parsePartNames(const std::string& text, const std::string& path, PartName names[PART_KINDS],
                    std::string* error)
{
    enum { BEFORE, IN_MODEL, AFTER } where = BEFORE;
    uint64_t firstLine = 1;
    bool ok = true;
    forEachLine(reinterpret_cast<const uint8_t*>(text.data()), text.size(), [&](Line line, uint64_t number) {
        if (where == BEFORE) {
            if (isBlankOrComment(line))
                return true;
            firstLine = number;
            ok = sameIgnoringCase(line, "[Model]");
            where = IN_MODEL;
            return ok;
        }
        if (isSectionLine(line)) {
            where = AFTER;
            return false;
        }
        // The first "=" splits the line, so a name may hold more of them: "Meshes=a=b.txt" gives
        // the key "Meshes" and the value "a=b.txt".
        const char* equals = static_cast<const char*>(std::memchr(line.begin, '=', size_t(line.end - line.begin)));
        if (isBlankOrComment(line) || !equals)
            return true;
        Line key = trimmed(Line{line.begin, equals});
        Line value = trimmed(Line{equals + 1, line.end});
        for (int kind = 0; kind < PART_KINDS; kind++) {
            if (sameIgnoringCase(key, PART_KEYS[kind])) {
                // A repeated key overwrites the earlier one, even with nothing: "Meshes=a.txt"
                // followed by "Meshes=" leaves the part unnamed. The line number moves along for
                // the NUL error below.
                names[kind].value.assign(value.begin, value.end);
                names[kind].line = number;
            }
        }
        return true;
    });
    if (!ok || where == BEFORE) {
        *error = path + ":" + std::to_string(firstLine) + ": not a .model file (no [Model] line)";
        return false;
    }
    for (int kind = 0; kind < PART_KINDS; kind++) {
        // The lookup gets the name as a C string, which ends at the first NUL, so without this
        // check a shortened name would be sought.
        if (names[kind].value.find('\0') != std::string::npos) {
            *error = path + ":" + std::to_string(names[kind].line) + ": a NUL byte in the " +
                     PART_KEYS[kind] + "= name";
            return false;
        }
    }
    return true;
}

std::string partLabel(const std::string& path, int kind, const PartName& name)
{
    return path + ": " + PART_KEYS[kind] + "=" + name.value;
}

// Moves count items of from's table onto the end of *to's, keeping at most
// limit; the rest are handed to drop. False when there is no memory (then
// nothing has moved).
template <typename Item, typename Drop>
bool appendTable(Item** to, uint32_t* toCount, Item** from, uint32_t* fromCount, uint32_t limit, Drop drop)
{
    // *toCount must not exceed limit, or the subtraction wraps. With a limit of 10, 8 items held
    // and 5 arriving, room is 2, so 2 move and 3 are dropped.
    uint32_t room = limit - *toCount;
    uint32_t moving = *fromCount < room ? *fromCount : room;
    if (moving > 0) {
        // On failure realloc leaves the old block as it was, so *to is assigned only on success
        // and both tables stay with their owners.
        void* grown = std::realloc(*to, (size_t(*toCount) + moving) * sizeof(Item));
        if (!grown)
            return false;
        *to = static_cast<Item*>(grown);
        std::memcpy(*to + *toCount, *from, moving * sizeof(Item));
        *toCount += moving;
    }
    for (uint32_t i = moving; i < *fromCount; i++)
        drop(&(*from)[i]);
    // Only the array is freed: the moved items were copied bytewise, so whatever they point to now
    // belongs to *to.
    std::free(*from);
    *from = nullptr;
    *fromCount = 0;
    return true;
}

// Hands the whole table over by pointer, so it needs no memory. *to is overwritten without being
// freed, so it must hold nothing yet, as in the zeroed record.
template <typename Item>
void takeTable(Item** to, uint32_t* toCount, Item** from, uint32_t* fromCount)
{
    *to = *from;
    *toCount = *fromCount;
    *from = nullptr;
    *fromCount = 0;
}

// The pieces' comments and warnings, in turn, onto the record.
bool appendNotes(MilkshapeFile* record, MilkshapeFile* piece)
{
    if (!appendTable(&record->comments, &record->commentsCount, &piece->comments, &piece->commentsCount,
                     UINT32_MAX, [](MilkshapeComments*) {}))
        return false;
    // Saved first, because appendTable sets the piece's count to zero.
    uint32_t before = piece->warningCount;
    uint32_t kept = record->warningCount;
    if (!appendTable(&record->warnings, &record->warningCount, &piece->warnings, &piece->warningCount,
                     MILKSHAPE_MOST_WARNINGS, [](MilkshapeWarning* warning) { std::free(warning->text); }))
        return false;
    // Adds the piece's own tally of unlisted warnings and those that did not fit: of 5 before,
    // with 2 added to the record, 3 more are counted.
    record->moreWarnings += piece->moreWarnings + (before - (record->warningCount - kept));
    return true;
}

struct ReadPiece {
    std::string path;
    MilkshapeFile* file;
};

void releasePieces(std::vector<ReadPiece>* pieces)
{
    for (ReadPiece& piece : *pieces)
        releaseMilkshape(piece.file);
    pieces->clear();
}

// Two spellings of one file ("m.txt", "./M.TXT") are one piece.
bool sameFile(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    struct stat first, second;
    // Device and inode together identify a file, so links and other spellings of one path match
    // too. When either path cannot be looked up, only equal strings count as the same file.
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// Gives null for an unnamed part as well: stat fails on an empty path, so it matches no piece.
MilkshapeFile* pieceOf(std::vector<ReadPiece>& pieces, const std::string& path)
{
    for (ReadPiece& piece : pieces)
        if (sameFile(piece.path, path))
            return piece.file;
    return nullptr;
}

} // namespace

bool isModelAssembly(const uint8_t* data, size_t size)
{
    bool found = false;
    forEachLine(data, size, [&](Line line, uint64_t) {
        if (isBlankOrComment(line))
            return true;
        found = sameIgnoringCase(line, "[Model]");
        return false;
    });
    return found;
}

std::vector<std::string> assemblyFiles(const AssemblyParts& parts)
{
    std::vector<std::string> files;
    for (const std::string* path : {&parts.meshes, &parts.materials, &parts.bones}) {
        bool seen = false;
        for (const std::string& file : files)
            seen = seen || sameFile(file, *path);
        if (!path->empty() && !seen)
            files.push_back(*path);
    }
    return files;
}

MilkshapeFile* readModelAssembly(const std::string& path, AssemblyParts* parts, std::string* error)
{
    AssemblyParts ownParts;
    if (!parts)
        parts = &ownParts;
    std::string ownError;
    if (!error)
        error = &ownError;
    *parts = AssemblyParts();
    error->clear();

    std::string text;
    if (!readWhole(path, &text, error))
        return nullptr;
    PartName names[PART_KINDS];
    if (!parsePartNames(text, path, names, error))
        return nullptr;

    const std::string folder = folderOf(path);
    // These point into *parts, so each path found is there for the caller even if a later part
    // fails.
    std::string* found[PART_KINDS] = {&parts->meshes, &parts->materials, &parts->bones};
    // Every part is looked up before any is read, so that a reading error still leaves the caller
    // the full list of files.
    for (int kind = 0; kind < PART_KINDS; kind++) {
        if (names[kind].value.empty())
            continue;
        char foundPath[4096];
        FoundBy by = FOUND_NONE;
        if (!findTexture(folder.c_str(), names[kind].value.c_str(), foundPath, sizeof foundPath, &by)) {
            *error = partLabel(path, kind, names[kind]) + ": not found";
            return nullptr;
        }
        *found[kind] = foundPath;
    }
    parts->materialsFolder = parts->materials.empty() ? folder : folderOf(parts->materials);

    std::vector<ReadPiece> pieces;
    for (int kind = 0; kind < PART_KINDS; kind++) {
        // A file already read for an earlier part is not read again: with Meshes and Bones both
        // naming cybermesh.txt there is one piece, and pieceOf finds it for both when the tables
        // are taken.
        if (found[kind]->empty() || pieceOf(pieces, *found[kind]))
            continue;
        char message[512] = "";
        MilkshapeFile* piece = readMilkshape(found[kind]->c_str(), message, sizeof message, nullptr);
        if (!piece) {
            *error = partLabel(path, kind, names[kind]) + ": " + message;
            releasePieces(&pieces);
            return nullptr;
        }
        pieces.push_back(ReadPiece{*found[kind], piece});
    }

    // Zeroed, so that every table starts null and empty, as takeTable and the realloc in
    // appendTable need.
    MilkshapeFile* record = static_cast<MilkshapeFile*>(std::calloc(1, sizeof(MilkshapeFile)));
    if (!record) {
        *error = path + ": not enough memory for the assembled model";
        releasePieces(&pieces);
        return nullptr;
    }
    record->frameCount = 30;
    record->currentFrame = 1;
    if (MilkshapeFile* meshes = pieceOf(pieces, parts->meshes))
        takeTable(&record->meshes, &record->meshCount, &meshes->meshes, &meshes->meshCount);
    if (MilkshapeFile* materials = pieceOf(pieces, parts->materials))
        takeTable(&record->materials, &record->materialCount, &materials->materials, &materials->materialCount);
    if (MilkshapeFile* bones = pieceOf(pieces, parts->bones)) {
        takeTable(&record->bones, &record->boneCount, &bones->bones, &bones->boneCount);
        record->frameCount = bones->frameCount;
        record->currentFrame = bones->currentFrame;
    }
    for (ReadPiece& piece : pieces) {
        if (!appendNotes(record, piece.file)) {
            *error = path + ": not enough memory for the assembled model";
            // Each table has just one owner by now, the record or a piece, so releasing both frees
            // nothing twice.
            releaseMilkshape(record);
            releasePieces(&pieces);
            return nullptr;
        }
    }
    releasePieces(&pieces);
    return record;
}

} // namespace msa
