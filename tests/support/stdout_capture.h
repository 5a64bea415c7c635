// Standard output written during a call, for tests of what a reader prints.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

// Runs call and returns what it wrote to standard output.
template <typename Call> std::string stdoutOf(Call call)
{
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    call();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}
