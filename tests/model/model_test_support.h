// Helpers for the model tests: fixture files in the test program's own
// scratch folder, whole-file reads, standard output captured around a call, a
// load that cannot end the test.
#pragma once

#include "model.h"
#include "scratch_dir.h"
#include "stdout_capture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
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

inline void writeFile(const std::string& path, const std::string& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path << ": " << std::strerror(errno);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    ASSERT_EQ(std::fclose(file), 0);
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// CR LF for every LF, as the modeller writes its files.
inline std::string withCrLf(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// loadModel on a file readModel accepts, with what loadModel printed; null,
// with readModel's message, for a file it refuses (where loadModel would end
// the test process). Reading alone must print nothing.
inline Model* loadAccepted(const std::string& path, std::string* printed, std::string* message)
{
    char text[4096] = "untouched";
    Model* read = nullptr;
    std::string quiet = stdoutOf([&] { read = readModel(path.c_str(), text, sizeof text); });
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
