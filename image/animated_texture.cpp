// Animated textures: an .ini file's [AnimatedTexture] section, whose
// FrameNNNN and DelayNNNN pairs run from 0000 until one is missing.
#include "image_decoders.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace msa {

namespace {

// Keeps the numbers made by %04u at four digits, so keys such as "frame9999" fit their 16-byte
// buffers.
constexpr uint32_t MOST_FRAMES = 10000; // four digits

// A stretch of the caller's bytes, end exclusive and not null-terminated. It owns nothing and is
// good only while those bytes live.
struct Line {
    const char* begin;
    const char* end;
};

// The text's lines, without their line endings and surrounding blanks.
std::vector<Line> linesOf(const uint8_t* data, size_t size)
{
    const char* at = reinterpret_cast<const char*>(data);
    const char* end = at + size;
    // A UTF-8 byte order mark is skipped; left in, it would hide the bracket of a section on the
    // first line.
    if (size >= 3 && std::memcmp(at, "\xef\xbb\xbf", 3) == 0)
        at += 3;
    std::vector<Line> lines;
    while (at < end) {
        const char* stop = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)));
        if (!stop)
            stop = end;
        Line line = {at, stop};
        // Trimming also removes the carriage return of a CRLF ending. The cast matters because
        // isspace is undefined for negative char values.
        while (line.begin < line.end && std::isspace(static_cast<unsigned char>(*line.begin)))
            line.begin++;
        while (line.end > line.begin && std::isspace(static_cast<unsigned char>(line.end[-1])))
            line.end--;
        lines.push_back(line);
        at = stop + 1;
    }
    return lines;
}

// Blank lines count as comments. That test comes first, so an empty line is not dereferenced, and
// callers can read the first character of whatever gets past this.
bool isComment(const Line& line)
{
    return line.begin == line.end || *line.begin == ';' || *line.begin == '#';
}

bool equalsIgnoringCase(const char* begin, const char* end, const char* word)
{
    size_t length = std::strlen(word);
    if (size_t(end - begin) != length)
        return false;
    for (size_t i = 0; i < length; i++)
        if (std::tolower(static_cast<unsigned char>(begin[i])) != std::tolower(static_cast<unsigned char>(word[i])))
            return false;
    return true;
}

// The minimum length of 2 keeps a lone bracket from being read as both ends.
bool isSection(const Line& line, const char* name)
{
    return line.end - line.begin >= 2 && *line.begin == '[' && line.end[-1] == ']' &&
           equalsIgnoringCase(line.begin + 1, line.end - 1, name);
}

struct Entry {
    std::string key; // in lower case
    std::string value;
};

// The key=value lines of the [AnimatedTexture] section.
std::vector<Entry> sectionEntries(const std::vector<Line>& lines)
{
    std::vector<Entry> entries;
    bool inside = false;
    for (const Line& line : lines) {
        if (isComment(line))
            continue;
        // Any line starting with a bracket ends the current section, even one without a closing
        // bracket. If the section appears again, its entries are added to the earlier ones.
        if (*line.begin == '[') {
            inside = isSection(line, "AnimatedTexture");
            continue;
        }
        const char* equals = static_cast<const char*>(std::memchr(line.begin, '=', size_t(line.end - line.begin)));
        if (!inside || !equals)
            continue;
        // The split is at the first equals sign, so a value may contain more of them. linesOf has
        // trimmed the outer ends, which leaves the blanks around the sign: "Delay0000 = 0.5"
        // becomes "delay0000" and "0.5".
        Line key = {line.begin, equals}, value = {equals + 1, line.end};
        while (key.end > key.begin && std::isspace(static_cast<unsigned char>(key.end[-1])))
            key.end--;
        while (value.begin < value.end && std::isspace(static_cast<unsigned char>(*value.begin)))
            value.begin++;
        std::string lower(key.begin, key.end);
        for (char& c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        entries.push_back({lower, std::string(value.begin, value.end)});
    }
    return entries;
}

// The first match wins when a key is repeated. The key must be given in lower case, and the result
// points into the vector, so it lasts only while that is unchanged.
const Entry* find(const std::vector<Entry>& entries, const std::string& key)
{
    for (const Entry& entry : entries)
        if (entry.key == key)
            return &entry;
    return nullptr;
}

bool parseNumber(const std::string& text, float* value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    float number = std::strtof(text.c_str(), &end);
    // The whole text must be a number: "0.5s" stops at the s and is refused. Out-of-range values
    // and NaN are refused too, and the caller's value is left as it was.
    if (*end != '\0' || errno == ERANGE || number != number)
        return false;
    *value = number;
    return true;
}

bool badNumber(ImageFailure* failure, const char* key)
{
    char text[80];
    std::snprintf(text, sizeof text, "%s is not a number", key);
    return imageFailed(failure, IMAGE_BROKEN, "animated texture", text);
}

// A missing key is a success with has set to false and value untouched; only a key that is present
// and does not parse fails. The lower-case key is for the lookup, shown for the message.
bool optionalNumber(const std::vector<Entry>& entries, const char* key, const char* shown, bool* has, float* value,
                    ImageFailure* failure)
{
    const Entry* entry = find(entries, key);
    *has = entry != nullptr;
    if (entry && !parseNumber(entry->value, value))
        return badNumber(failure, shown);
    return true;
}

} // namespace

bool looksAnimated(const uint8_t* data, size_t size)
{
    // A zero byte means this is not text. Empty input is turned away before memchr sees the
    // pointer.
    if (size == 0 || std::memchr(data, '\0', size))
        return false;
    // The first line that is neither blank nor a comment decides, so the section has to come
    // before any other content.
    for (const Line& line : linesOf(data, size))
        if (!isComment(line))
            return isSection(line, "AnimatedTexture");
    return false;
}

// A gap ends the animation without an error: with pairs 0000 and 0002, one frame results. A delay
// that is not a number is an error instead. On failure the names gathered so far stay in frames
// for the caller to free.
static bool parseFrames(const std::vector<Entry>& entries, std::vector<AnimatedFrame>* frames,
                        ImageFailure* failure)
{
    for (uint32_t n = 0; n < MOST_FRAMES; n++) {
        char frameKey[16], delayKey[16];
        std::snprintf(frameKey, sizeof frameKey, "frame%04u", n);
        std::snprintf(delayKey, sizeof delayKey, "delay%04u", n);
        const Entry* frame = find(entries, frameKey);
        const Entry* delay = find(entries, delayKey);
        if (!frame || !delay)
            break;
        float seconds = 0;
        if (!parseNumber(delay->value, &seconds)) {
            char shown[16];
            std::snprintf(shown, sizeof shown, "Delay%04u", n);
            return badNumber(failure, shown);
        }
        // Allocated with malloc because freeAnimatedTexture releases it with free; the extra byte
        // holds the terminator.
        char* file = static_cast<char*>(std::malloc(frame->value.size() + 1));
        if (!file)
            return imageFailed(failure, IMAGE_OUT_OF_MEMORY, "animated texture", "out of memory");
        std::memcpy(file, frame->value.c_str(), frame->value.size() + 1);
        frames->push_back({file, seconds});
    }
    if (frames->empty())
        return imageFailed(failure, IMAGE_BROKEN, "animated texture", "no Frame0000 with its Delay0000");
    return true;
}

bool parseAnimatedTexture(const void* bytes, size_t size, AnimatedTexture* animation, ImageFailure* failure)
{
    *animation = AnimatedTexture{};
    const uint8_t* data = static_cast<const uint8_t*>(bytes);
    if (!looksAnimated(data, size))
        return imageFailed(failure, IMAGE_NOT_AN_IMAGE, "animated texture", "no [AnimatedTexture] section");
    std::vector<Entry> entries = sectionEntries(linesOf(data, size));
    std::vector<AnimatedFrame> frames;
    AnimatedTexture parsed = {};
    // The steps stop at the first failure, so the message is about that one and is not overwritten
    // by a later step.
    bool ok = parseFrames(entries, &frames, failure) &&
              optionalNumber(entries, "texvelocityx", "TexVelocityX", &parsed.hasVelocityX, &parsed.velocityX, failure) &&
              optionalNumber(entries, "texvelocityy", "TexVelocityY", &parsed.hasVelocityY, &parsed.velocityY, failure) &&
              optionalNumber(entries, "texoffsetx", "TexOffsetX", &parsed.hasOffsetX, &parsed.offsetX, failure);
    if (ok) {
        // The size is not zero here, since parseFrames fails without a frame; a null result
        // therefore means out of memory.
        parsed.frames = static_cast<AnimatedFrame*>(std::malloc(frames.size() * sizeof(AnimatedFrame)));
        ok = parsed.frames != nullptr;
        if (!ok)
            imageFailed(failure, IMAGE_OUT_OF_MEMORY, "animated texture", "out of memory");
    }
    if (!ok) {
        // The vector holds plain pointers and would not free the names itself.
        for (AnimatedFrame& frame : frames)
            std::free(frame.file);
        return false;
    }
    // Copies the pointers, not the names, so ownership passes to the animation. The caller's
    // struct is filled only after this, and after a failure it stays empty.
    std::memcpy(parsed.frames, frames.data(), frames.size() * sizeof(AnimatedFrame));
    parsed.frameCount = uint32_t(frames.size());
    *animation = parsed;
    return true;
}

// The struct is emptied afterwards, so calling this again, or on the result of a failed parse,
// does nothing.
void freeAnimatedTexture(AnimatedTexture* animation)
{
    for (uint32_t f = 0; f < animation->frameCount; f++)
        std::free(animation->frames[f].file);
    std::free(animation->frames);
    *animation = AnimatedTexture{};
}

} // namespace msa
