// One run of the benchmark program on tiny sizes, as CI can afford: it must
// finish with status 0 (no measurement failed, no two readers disagreed),
// print every table with a row per case and well-formed numbers, and leave
// no generated file behind. Times and ratios are not judged here.
#include "command_run.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Standard output is the tables; standard error (progress, and the reason
// for a failed run) is kept apart, for the failure message.
struct BenchRun {
    int status;
    std::string output;
    std::string errors;
};

BenchRun runBench(const std::string& arguments)
{
    const std::string errorFile = processScratchDir() + "/bench-errors.txt";
    CommandRun run = runCommand(std::string(BENCH_PROGRAM) + " " + arguments + " 2>" + errorFile);
    BenchRun bench = {run.status, run.output, ""};
    std::ifstream errors(errorFile);
    bench.errors.assign(std::istreambuf_iterator<char>(errors), std::istreambuf_iterator<char>());
    std::remove(errorFile.c_str());
    return bench;
}

// The table rows (lines starting with "| " that are not the header) that
// follow the heading starting with title.
std::vector<std::vector<std::string>> tableRows(const std::string& output, const std::string& title)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(output);
    std::string line;
    bool inSection = false;
    bool header = true;
    while (std::getline(lines, line)) {
        if (line.rfind("### ", 0) == 0) {
            inSection = line.rfind("### " + title, 0) == 0;
            header = true;
            continue;
        }
        if (!inSection || line.rfind("|", 0) != 0)
            continue;
        if (header || line.rfind("|---", 0) == 0) {
            header = false;
            continue;
        }
        std::vector<std::string> cells;
        std::istringstream parts(line.substr(1));
        std::string cell;
        while (std::getline(parts, cell, '|')) {
            size_t first = cell.find_first_not_of(' ');
            size_t last = cell.find_last_not_of(' ');
            cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
        }
        rows.push_back(cells);
    }
    return rows;
}

// A number at least `least` (or above it, when strictly), optionally
// followed by "×".
bool numberFrom(const std::string& cell, double least, bool strictly)
{
    char* end = nullptr;
    double value = std::strtod(cell.c_str(), &end);
    std::string rest = end ? end : "";
    bool inRange = strictly ? value > least : value >= least;
    return end != cell.c_str() && inRange && (rest.empty() || rest == "×");
}

bool positiveNumber(const std::string& cell)
{
    return numberFrom(cell, 0, true);
}

// Times are shown in ms to two places, so a job of a few microseconds on
// a tiny input shows 0.00; the rates beside them come from the unrounded
// time and must be positive.
bool shownTime(const std::string& cell)
{
    return numberFrom(cell, 0, false);
}

int filesIn(const std::string& dir)
{
    DIR* d = opendir(dir.c_str());
    if (!d)
        return -1;
    int count = 0;
    while (dirent* entry = readdir(d))
        count += entry->d_name[0] != '.';
    closedir(d);
    return count;
}

TEST(BenchSmokeTest, TinyRunPrintsEveryTableAndCleansUp)
{
    std::string dir = makeScratchDir("bench-smoke");
    ASSERT_FALSE(dir.empty());
    BenchRun run = runBench("--sizes 1500,6000 --tga-sides 33,130 --repeat 1 --budget 0 --frames 2 --data " + dir);
    ASSERT_EQ(run.status, 0) << run.errors << run.output;

    auto loads = tableRows(run.output, "Model load");
    ASSERT_EQ(loads.size(), 4u) << run.output; // two sizes, one mesh and many
    for (const auto& row : loads) {
        ASSERT_EQ(row.size(), 10u);
        for (size_t column = 1; column < row.size(); column++) {
            bool time = column == 3 || column == 4 || column == 8; // read, loadModel, Assimp ms
            EXPECT_TRUE(time ? shownTime(row[column]) : positiveNumber(row[column]))
                << "column " << column << ": " << row[column];
        }
    }
    EXPECT_EQ(loads[0][0], "1");
    EXPECT_NE(loads[3][0], "1");

    auto decodes = tableRows(run.output, "TGA decode");
    ASSERT_EQ(decodes.size(), 16u) << run.output; // 2 sides × 2 depths × raw/rle × 2 contents
    for (const auto& row : decodes) {
        ASSERT_EQ(row.size(), 9u);
        EXPECT_TRUE(shownTime(row[5])) << row[5];
        EXPECT_TRUE(positiveNumber(row[6])) << row[6];
        EXPECT_TRUE(positiveNumber(row[8])) << row[8];
    }

    auto peaks = tableRows(run.output, "Peak memory");
    ASSERT_EQ(peaks.size(), 2u) << run.output;
    EXPECT_EQ(peaks[0][0], "loadModel");
    EXPECT_TRUE(positiveNumber(peaks[0][2])) << peaks[0][2];
    EXPECT_TRUE(positiveNumber(peaks[1][3])) << peaks[1][3];

    auto frames = tableRows(run.output, "Frame time");
    ASSERT_EQ(frames.size(), 1u) << run.output;
    EXPECT_TRUE(positiveNumber(frames[0][2])) << frames[0][2];

    EXPECT_NE(run.output.find("### Targets"), std::string::npos);
    EXPECT_NE(run.output.find("cores (nproc); each figure the median of 1 to 1 runs."), std::string::npos);
    EXPECT_EQ(filesIn(dir), 0) << "generated files were left in " << dir;
    removeScratchDir(dir);
}

TEST(BenchSmokeTest, BadOptionsAreRefusedWithUsage)
{
    for (const char* arguments : {"--sizes 0", "--sizes abc", "--repeat 0", "--budget -1", "--frames", "--colour blue"}) {
        BenchRun run = runBench(arguments);
        EXPECT_EQ(run.status, 2) << arguments;
        EXPECT_EQ(run.output, "") << arguments;
        EXPECT_EQ(run.errors.rfind("usage: viewer_bench ", 0), 0u) << arguments << ": " << run.errors;
    }
}

} // namespace
