/*
 * Helpers for image tests: they run a Python script through the shell, split a tab-separated
 * manifest into rows, and compare decoded pixels and failure reports with what a test expects. The
 * checks that return a string use an empty one for success and otherwise describe the first
 * problem found, so a test can compare with "" and print the result as its message.
 */
#include "image_checks.h"

#include "program_run.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace {

// Single quotes keep a POSIX shell from expanding anything inside. A quote in the text closes the
// string, adds an escaped quote and reopens it, so it's becomes 'it'\''s'.
std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

} // namespace

// ADD_FAILURE records the failure without leaving the test, so the caller has to check the result
// before using the script's output. The -B option stops Python from writing bytecode caches beside
// the sources.
bool runPillowImages(const std::vector<std::string>& arguments)
{
    std::string command = quoted(VIEWER_PYTHON) + " -B " + quoted(VIEWER_SOURCE_DIR "/tests/image/pillow_images.py");
    for (const std::string& argument : arguments)
        command += " " + quoted(argument);
    ProgramRun run = runCommand(command);
    if (run.status != 0) {
        ADD_FAILURE() << command << " ended with " << run.status << ":\n" << run.errors;
        return false;
    }
    return true;
}

// Empty fields are kept so that columns stay in place: "a\t\tb" gives three fields, and a blank
// line gives a row with one empty field.
std::vector<std::vector<std::string>> readManifest(const std::string& dir)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream text(readFile(dir + "/manifest.tsv"));
    std::string line;
    while (std::getline(text, line)) {
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        fields.push_back(line.substr(start));
        rows.push_back(fields);
    }
    return rows;
}

std::string imageDiffers(const msa::Image& image, int channels, int width, int height, const Bytes& expected)
{
    std::ostringstream out;
    if (image.width != width || image.height != height || image.channels != channels) {
        out << "decoded " << image.width << " x " << image.height << " x " << image.channels << ", expected "
            << width << " x " << height << " x " << channels;
        return out.str();
    }
    // Widening each factor first keeps the product out of int arithmetic, where it could overflow.
    size_t size = size_t(width) * size_t(height) * size_t(channels);
    if (expected.size() != size) {
        out << "the expected pixels are " << expected.size() << " bytes, not " << size;
        return out.str();
    }
    if (!image.pixels)
        return "no pixels";
    if (std::memcmp(image.pixels, expected.data(), size) == 0)
        return "";
    size_t at = 0;
    // This needs no bound because memcmp has already found a difference within size bytes.
    while (image.pixels[at] == expected[at])
        ++at;
    // With width 4 and 3 channels, byte 17 belongs to pixel 5, which is reported as (1, 1).
    size_t pixel = at / size_t(channels);
    out << "pixel (" << pixel % size_t(width) << ", " << pixel / size_t(width) << ") is";
    for (int c = 0; c < channels; c++)
        out << " " << int(image.pixels[pixel * channels + c]);
    out << ", Pillow's";
    for (int c = 0; c < channels; c++)
        out << " " << int(expected[pixel * channels + c]);
    size_t differing = 0;
    for (size_t i = 0; i < size; i++)
        differing += image.pixels[i] != expected[i];
    out << " (" << differing << " of " << size << " bytes differ)";
    return out.str();
}

bool decodeBytes(const Bytes& bytes, msa::Image* image, msa::ImageFailure* failure)
{
    return msa::decodeImage(bytes.data(), bytes.size(), image, failure);
}

std::string failureProblem(const msa::ImageFailure& failure)
{
    if (failure.status == msa::IMAGE_OK)
        return "the status is IMAGE_OK";
    // The search stops at the array's end, so a missing terminator is reported instead of being
    // read past.
    const char* end = static_cast<const char*>(std::memchr(failure.message, '\0', sizeof failure.message));
    if (!end)
        return "the message is not terminated";
    std::string message(failure.message, end);
    if (message.empty())
        return "the message is empty";
    if (message.find_first_of("\r\n") != std::string::npos)
        return "the message is more than one line: " + message;
    return "";
}

const char* statusName(int32_t status)
{
    // A value outside the enumeration reaches the final return, so it can still be printed.
    switch (status) {
    case msa::IMAGE_OK: return "IMAGE_OK";
    case msa::IMAGE_NOT_FOUND: return "IMAGE_NOT_FOUND";
    case msa::IMAGE_READ_FAILED: return "IMAGE_READ_FAILED";
    case msa::IMAGE_NOT_AN_IMAGE: return "IMAGE_NOT_AN_IMAGE";
    case msa::IMAGE_UNSUPPORTED: return "IMAGE_UNSUPPORTED";
    case msa::IMAGE_TOO_LARGE: return "IMAGE_TOO_LARGE";
    case msa::IMAGE_BROKEN: return "IMAGE_BROKEN";
    case msa::IMAGE_OUT_OF_MEMORY: return "IMAGE_OUT_OF_MEMORY";
    }
    return "(no such status)";
}

// Comparing fields rather than raw memory leaves padding out of the result.
bool isZeroed(const msa::Image& image)
{
    return image.format == msa::IMAGE_UNKNOWN && image.width == 0 && image.height == 0 && image.channels == 0 &&
           image.pixels == nullptr;
}
