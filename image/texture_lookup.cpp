// Texture names found as the games find them: relative to the folder of the
// file that names them, as written, then with backslashes as slashes and a
// leading "./" dropped, then part by part ignoring ASCII letter case.
#include <msa/image.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace msa {

namespace {

// stat follows symbolic links, so a link to a regular file counts; a path stat fails on counts as
// no file.
bool isRegularFile(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool isFolder(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool exists(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

// An absolute name ignores the folder, and an empty or "." folder leaves the name bare, so "tex"
// and "a.bmp" give "tex/a.bmp" while "." and "a.bmp" give "a.bmp".
std::string inFolder(const std::string& folder, const std::string& name)
{
    if (name[0] == '/' || folder.empty() || folder == ".")
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string withSlashes(const std::string& name)
{
    std::string slashed = name;
    for (char& c : slashed)
        if (c == '\\')
            c = '/';
    // Only one "./" goes, so ".\tex\a.bmp" ends as "tex/a.bmp". The size test keeps a bare "./"
    // from becoming empty, which matchIgnoringCase could not take.
    if (slashed.compare(0, 2, "./") == 0 && slashed.size() > 2)
        slashed.erase(0, 2);
    return slashed;
}

bool equalIgnoringCase(const char* a, const char* b)
{
    for (; *a && *b; a++, b++) {
        char x = *a >= 'A' && *a <= 'Z' ? char(*a - 'A' + 'a') : *a;
        char y = *b >= 'A' && *b <= 'Z' ? char(*b - 'A' + 'a') : *b;
        if (x != y)
            return false;
    }
    // At least one string has ended here; they are equal only if both have, so "a.bm" does not
    // match "a.bmp".
    return *a == *b;
}

// The entry of folder that part names ignoring case, and that is a folder
// (or, for the last part, a regular file): the first such in byte order.
bool matchPart(const std::string& folder, const std::string& part, bool last, std::string* path)
{
    // The exact spelling wins over any other letter case and spares reading the folder.
    std::string exact = inFolder(folder, part);
    if (last ? isRegularFile(exact) : isFolder(exact)) {
        *path = exact;
        return true;
    }
    DIR* listing = opendir(folder.empty() ? "." : folder.c_str());
    if (!listing)
        return false;
    std::string best;
    while (dirent* entry = readdir(listing)) {
        if (!equalIgnoringCase(entry->d_name, part.c_str()))
            continue;
        std::string candidate = inFolder(folder, entry->d_name);
        // readdir gives entries in no set order, so the lowest name is kept to make the result
        // repeatable: of "A.bmp" and "a.bmp", "A.bmp" wins, 'A' being 65 and 'a' 97.
        if ((last ? isRegularFile(candidate) : isFolder(candidate)) && (best.empty() || std::strcmp(entry->d_name, best.c_str()) < 0))
            best = entry->d_name;
    }
    closedir(listing);
    if (best.empty())
        return false;
    *path = inFolder(folder, best);
    return true;
}

// Walks name one part at a time, at holding the real path matched so far: "TEX/A.BMP" may first
// turn at into "tex", then into "tex/a.bmp". Each part is settled before the next, with no going
// back to another folder that differs only in case. name must not be empty, since back() is called
// on it.
bool matchIgnoringCase(const std::string& folder, const std::string& name, std::string* path)
{
    if (name.back() == '/')
        return false; // the name of a folder
    std::string at = name[0] == '/' ? "/" : folder;
    bool anyPart = false;
    size_t begin = 0;
    while (begin < name.size()) {
        size_t end = name.find('/', begin);
        if (end == std::string::npos)
            end = name.size();
        std::string part = name.substr(begin, end - begin);
        begin = end + 1;
        if (part.empty())
            continue;
        bool last = name.find_first_not_of('/', end) == std::string::npos;
        anyPart = true;
        // Dot parts are joined without a lookup; as the last part they could only name a folder.
        // In the other branch at is both the folder searched and the output, which works because
        // matchPart assigns *path only once it is done with folder.
        if (part == "." || part == "..") {
            if (last)
                return false;
            at = inFolder(at, part);
        } else if (!matchPart(at, part, last, &at)) {
            return false;
        }
    }
    *path = at;
    return anyPart;
}

// A path too long for out is cut and still reported as found, so the caller must give enough room.
// With outSize 0 nothing is written, and outSize - 1 is never computed.
bool found(const std::string& path, FoundBy how, char* out, size_t outSize, FoundBy* foundBy)
{
    if (outSize) {
        size_t kept = std::min(path.size(), outSize - 1);
        std::memcpy(out, path.data(), kept);
        out[kept] = '\0';
    }
    *foundBy = how;
    return true;
}

} // namespace

const char* foundByName(FoundBy foundBy)
{
    switch (foundBy) {
    case FOUND_AS_WRITTEN: return "as written";
    case FOUND_WITH_SLASHES: return "with slashes";
    case FOUND_BY_LETTER_CASE: return "by letter case";
    case FOUND_NONE: break;
    }
    return "not found";
}

// Tries the cheap exact lookups before reading any folder. On failure path is empty (if it has
// room) and *foundBy is FOUND_NONE.
bool findTexture(const char* folderName, const char* nameWritten, char* path, size_t pathSize, FoundBy* foundBy)
{
    FoundBy ignored;
    if (!foundBy)
        foundBy = &ignored;
    *foundBy = FOUND_NONE;
    if (pathSize)
        path[0] = '\0';
    std::string folder = folderName ? folderName : "", name = nameWritten ? nameWritten : "";
    if (name.empty())
        return false;
    std::string written = inFolder(folder, name);
    if (isRegularFile(written))
        return found(written, FOUND_AS_WRITTEN, path, pathSize, foundBy);
    std::string slashed = withSlashes(name);
    std::string slashedPath = inFolder(folder, slashed);
    if (slashed != name && isRegularFile(slashedPath))
        return found(slashedPath, FOUND_WITH_SLASHES, path, pathSize, foundBy);
    std::string matched;
    // Letter case is tried only when nothing stands at the slashed path: a folder of that very
    // name ends the search.
    if (!exists(slashedPath) && matchIgnoringCase(folder, slashed, &matched))
        return found(matched, FOUND_BY_LETTER_CASE, path, pathSize, foundBy);
    return false;
}

} // namespace msa
