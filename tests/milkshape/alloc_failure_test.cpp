// Every heap allocation of the games' reading, and of the writer into a
// growing text, failed in turn: each failure gives its "not enough memory"
// line and leaves nothing held, and the run that fails nothing succeeds.
// The heap is the test's own (tests/support/failing_heap.h).
#include "failing_heap.h"
#include "milkshape_test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>

using namespace msa;

namespace {

struct Attempt {
    MilkshapeFile* file;
    std::string message;
    ModelStatus status;
    long allocations;
    long held; // blocks still held once the record, if any, is released
};

// From the file by its name, or (when bytes is not null) from its bytes in
// memory under the same name.
Attempt readFailing(const std::string& path, long failAt, const std::string* bytes)
{
    Attempt attempt = {nullptr, "", MODEL_NOT_FOUND, 0, 0};
    char message[4096] = "untouched";
    armFailingHeap(failAt);
    if (bytes)
        attempt.file = readMilkshapeFromMemory(bytes->data(), bytes->size(), path.c_str(), message,
                                               sizeof message, &attempt.status);
    else
        attempt.file = readMilkshape(path.c_str(), message, sizeof message, &attempt.status);
    attempt.held = blocksStillHeld();
    attempt.allocations = disarmFailingHeap();
    attempt.message = message;
    return attempt;
}

bool isOutOfMemoryLine(const std::string& message, const std::string& path)
{
    if (message.compare(0, path.size() + 1, path + ":") != 0)
        return false;
    size_t at = path.size() + 1, digits = 0;
    while (at + digits < message.size() && std::isdigit(static_cast<unsigned char>(message[at + digits])))
        ++digits;
    return digits > 0 && message.compare(at + digits, 20, ": not enough memory ") == 0 &&
           message.find('\n') == std::string::npos;
}

// A file that makes every kind of allocation: meshes, materials, bones and
// their keys, comment lines, warnings, and (from memory) the copy of a last
// line with no line end.
std::string everyAllocation()
{
    std::string text = canonicalWith(30, "\".\\black.bmp");
    text = replaceAll(text, "ModelComment: 0\n", "ModelComment: 1\na comment");
    return text;
}

void expectEachFailureReported(const std::string& path, const std::string* bytes)
{
    Attempt clean = readFailing(path, 0, bytes);
    ASSERT_NE(clean.file, nullptr) << clean.message;
    EXPECT_EQ(clean.status, MODEL_OK);
    EXPECT_GT(clean.held, 0);
    EXPECT_EQ(clean.file->warningCount, 1u);
    releaseMilkshape(clean.file);
    long failAt = 1;
    for (; failAt <= clean.allocations + 1; failAt++) {
        Attempt attempt = readFailing(path, failAt, bytes);
        if (attempt.file) {
            EXPECT_EQ(attempt.message, "") << "allocation " << failAt;
            releaseMilkshape(attempt.file);
            break;
        }
        EXPECT_TRUE(isOutOfMemoryLine(attempt.message, path)) << "allocation " << failAt << ": " << attempt.message;
        EXPECT_EQ(attempt.status, MODEL_OUT_OF_MEMORY) << "allocation " << failAt;
        EXPECT_EQ(attempt.held, 0) << "allocation " << failAt << ": " << attempt.message;
    }
    EXPECT_EQ(failAt, clean.allocations + 1) << "every allocation of the reading is needed";
    std::printf("%s: %ld allocations failed in turn\n", bytes ? "memory" : "file", failAt - 1);
}

TEST(MilkshapeAllocationFailure, EachFailureOfTheFileIsReported)
{
    std::string dir = makeScratchDir("alloc");
    ASSERT_FALSE(dir.empty());
    std::string path = dir + "/m.txt";
    writeFile(path, everyAllocation());
    expectEachFailureReported(path, nullptr);
    removeScratchDir(dir);
}

TEST(MilkshapeAllocationFailure, EachFailureFromMemoryIsReported)
{
    std::string bytes = everyAllocation();
    expectEachFailureReported("m.txt", &bytes);
}

// The room reserved for the whole text at the start may be refused; the
// text then grows as it goes. Any other failure ends the writing.
TEST(MilkshapeAllocationFailure, EachFailureOfTheWriterLeavesTheTextAsItWas)
{
    ReadFile file(everyAllocation());
    ASSERT_NE(file.get(), nullptr) << file.reading.message;
    const std::string expected = milkshapeText(file.get());
    MilkshapeText clean = {};
    char message[512] = "untouched";
    armFailingHeap(0);
    ASSERT_TRUE(writeMilkshapeToText(file.get(), &clean, message, sizeof message)) << message;
    long allocations = disarmFailingHeap();
    releaseMilkshapeText(&clean);
    ASSERT_GE(allocations, 2) << "the writer's state and the text";
    int failed = 0;
    for (long failAt = 1; failAt <= allocations + 1; failAt++) {
        MilkshapeText text = {};
        armFailingHeap(failAt);
        bool written = writeMilkshapeToText(file.get(), &text, message, sizeof message);
        disarmFailingHeap();
        if (written) {
            EXPECT_EQ(std::string(text.bytes, text.size), expected) << "allocation " << failAt;
        } else {
            ++failed;
            EXPECT_EQ(text.size, 0u) << "allocation " << failAt;
            EXPECT_STREQ(message, "not enough memory for the text") << "allocation " << failAt;
        }
        releaseMilkshapeText(&text);
    }
    EXPECT_GE(failed, 1);
}

// The file's normals need a table of their own for a moment: refused, the
// call says so and holds nothing.
TEST(MilkshapeAllocationFailure, FileNormalsFailWithoutHoldingAnything)
{
    ReadFile file(canonicalText());
    ASSERT_NE(file.get(), nullptr) << file.reading.message;
    float normals[9];
    armFailingHeap(0);
    ASSERT_TRUE(milkshapeFileNormals(file.get(), 0, normals, nullptr));
    long allocations = disarmFailingHeap();
    ASSERT_GE(allocations, 1);
    for (long failAt = 1; failAt <= allocations; failAt++) {
        armFailingHeap(failAt);
        EXPECT_FALSE(milkshapeFileNormals(file.get(), 0, normals, nullptr)) << "allocation " << failAt;
        EXPECT_EQ(blocksStillHeld(), 0) << "allocation " << failAt;
        disarmFailingHeap();
    }
}

} // namespace
