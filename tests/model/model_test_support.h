// Helpers for the model tests: fixture files in the test program's own
// scratch folder and a load that cannot end the test.
#pragma once

#include "model.h"
#include "scratch_dir.h"
#include "stdout_capture.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

// A path for a fixture file, the same in a death test's child (which runs
// the test body again and must find its files) as in its parent.
inline std::string fixturePath(const std::string& name)
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string dir = processScratchDir();
    std::string suite = test ? test->test_suite_name() : "none";
    for (char& c : suite)
        if (c == '/')
            c = '_';
    dir += "/" + suite;
    ::mkdir(dir.c_str(), 0755);
    return dir + "/" + name;
}

// loadModel on a file readModel accepts, with what loadModel printed; null,
// with readModel's message, for a file it refuses (where loadModel would end
// the test process). Reading alone must print nothing.
inline Model* loadAccepted(const std::string& path, std::string* printed, std::string* message)
{
    char text[4096] = "untouched";
    Model* read = nullptr;
    std::string quiet = stdoutOf([&] { read = msa::readModel(path.c_str(), text, sizeof text); });
    EXPECT_EQ(quiet, "") << path << ": reading prints nothing";
    *message = text;
    printed->clear();
    if (!read)
        return nullptr;
    stdoutOf([&] { freeModel(read); });
    Model* model = nullptr;
    *printed = stdoutOf([&] { model = loadModel(path.c_str()); });
    return model;
}
