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

namespace {

struct Attempt {
    Model* model;
    std::string message;
    long allocations;
    long held; // blocks still held once the model, if any, is released
};

Attempt loadFailing(const std::string& path, long failAt)
{
    Attempt attempt = {nullptr, "", 0, 0};
    char message[4096] = "untouched";
    stdoutOf([&] {
        armFailingHeap(failAt);
        attempt.model = readModel(path.c_str(), message, sizeof message);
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

TEST(AllocationFailure, EachFailureOfTheBundledModelIsReported)
{
    const std::string path = std::string(VIEWER_SOURCE_DIR) + "/assets/enterprise.txt";
    Attempt clean = loadFailing(path, 0);
    ASSERT_NE(clean.model, nullptr) << clean.message;
    EXPECT_GT(clean.held, 0);
    stdoutOf([&] { freeModel(clean.model); });
    // A block for the file, the model, its meshes and materials, and per mesh
    // at least its positions, texture coordinates and triangles.
    ASSERT_GE(clean.allocations, 4 + 3 * long(8));

    long failAt = 1;
    for (; failAt <= clean.allocations + 1; failAt++) {
        Attempt attempt = loadFailing(path, failAt);
        if (attempt.model) {
            EXPECT_EQ(attempt.message, "") << "allocation " << failAt;
            stdoutOf([&] { freeModel(attempt.model); });
            break;
        }
        EXPECT_TRUE(isOutOfMemoryLine(attempt.message, path)) << "allocation " << failAt << ": " << attempt.message;
        EXPECT_EQ(attempt.held, 0) << "allocation " << failAt << ": " << attempt.message;
        EXPECT_GE(attempt.allocations, failAt);
    }
    EXPECT_EQ(failAt, clean.allocations + 1) << "every allocation of the load is needed";
    std::printf("%ld allocations failed in turn\n", failAt - 1);
}

} // namespace
