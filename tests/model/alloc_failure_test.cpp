// Every heap allocation of one load of the bundled model failed in turn:
// each failure gives the "not enough memory" line and leaves nothing held,
// and the load that fails nothing reads the model. The heap is the test's
// own (tests/support/failing_heap.h), not the product's.
#include "failing_heap.h"
#include "model.h"
#include "model_test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

using namespace msa;

namespace {

struct Attempt {
    Model* model;
    std::string message;
    ModelStatus status;
    long allocations;
    long held; // blocks still held once the model, if any, is released
};

// From the file by its name, or (when bytes is not null) from its bytes in
// memory under the same name.
Attempt loadFailing(const std::string& path, long failAt, const std::string* bytes = nullptr)
{
    Attempt attempt = {nullptr, "", MODEL_NOT_FOUND, 0, 0};
    char message[4096] = "untouched";
    stdoutOf([&] {
        armFailingHeap(failAt);
        if (bytes)
            attempt.model = readModelFromMemory(bytes->data(), bytes->size(), path.c_str(), message,
                                                sizeof message, &attempt.status);
        else
            attempt.model = readModel(path.c_str(), message, sizeof message, &attempt.status);
        attempt.held = blocksStillHeld();
        attempt.allocations = disarmFailingHeap();
    });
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

// Each allocation failed in turn, from the file or from its bytes: the
// status says memory ran out, the line says where, nothing stays held.
void expectEachFailureReported(const std::string& path, const std::string* bytes)
{
    Attempt clean = loadFailing(path, 0, bytes);
    ASSERT_NE(clean.model, nullptr) << clean.message;
    EXPECT_GT(clean.held, 0);
    stdoutOf([&] { freeModel(clean.model); });
    // A block for the file, the model, its meshes and materials, and per mesh
    // at least its positions, texture coordinates and triangles.
    ASSERT_GE(clean.allocations, 4 + 3 * long(8));

    long failAt = 1;
    EXPECT_EQ(clean.status, MODEL_OK);
    for (; failAt <= clean.allocations + 1; failAt++) {
        Attempt attempt = loadFailing(path, failAt, bytes);
        if (attempt.model) {
            EXPECT_EQ(attempt.message, "") << "allocation " << failAt;
            EXPECT_EQ(attempt.status, MODEL_OK) << "allocation " << failAt;
            stdoutOf([&] { freeModel(attempt.model); });
            break;
        }
        EXPECT_TRUE(isOutOfMemoryLine(attempt.message, path)) << "allocation " << failAt << ": " << attempt.message;
        EXPECT_EQ(attempt.status, MODEL_OUT_OF_MEMORY) << "allocation " << failAt;
        EXPECT_EQ(attempt.held, 0) << "allocation " << failAt << ": " << attempt.message;
        EXPECT_GE(attempt.allocations, failAt);
    }
    EXPECT_EQ(failAt, clean.allocations + 1) << "every allocation of the load is needed";
    std::printf("%s: %ld allocations failed in turn\n", bytes ? "memory" : "file", failAt - 1);
}

TEST(AllocationFailure, EachFailureOfTheBundledModelIsReported)
{
    const std::string path = std::string(VIEWER_SOURCE_DIR) + "/assets/enterprise.txt";
    expectEachFailureReported(path, nullptr);
}

// The last line has no line end, so the copy of it is among the failures.
TEST(AllocationFailure, EachFailureFromMemoryIsReported)
{
    const std::string path = std::string(VIEWER_SOURCE_DIR) + "/assets/enterprise.txt";
    std::string bytes = readFile(path);
    ASSERT_FALSE(bytes.empty());
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r'))
        bytes.pop_back();
    expectEachFailureReported(path, &bytes);
}

} // namespace
