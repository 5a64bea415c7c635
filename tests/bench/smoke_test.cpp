// One run of the benchmark program on tiny sizes, as CI can afford: it must
// finish with status 0 (no measurement failed, no two readers disagreed),
// print every table with a row per case and well-formed numbers, and leave
// no generated file behind. Speeds are not judged here; only that every
// rate and ratio follows from the times shown beside it.
#include "program_run.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Standard output is the tables; standard error (progress, and the reason
// for a failed run) is kept apart, for the failure message.
ProgramRun runBench(const std::string& arguments)
{
    return runCommand(std::string(BENCH_PROGRAM) + " " + arguments);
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

// A number as a table cell shows it: a value of at least zero, perhaps
// followed by "×", that stands for any true value within half a unit of its
// last place.
struct Shown {
    bool wellFormed;
    double value;
    double half;
};

Shown shown(const std::string& cell)
{
    char* end = nullptr;
    double value = std::strtod(cell.c_str(), &end);
    std::string rest = end ? end : "";
    size_t length = cell.size() - rest.size();
    size_t point = cell.find('.');
    int decimals = point < length ? static_cast<int>(length - point - 1) : 0;
    bool wellFormed = end != cell.c_str() && value >= 0 && (rest.empty() || rest == "×");
    return {wellFormed, value, 0.5 * std::pow(10.0, -decimals)};
}

Shown exactly(double value)
{
    return {true, value, 0};
}

bool positiveNumber(const std::string& cell)
{
    Shown number = shown(cell);
    return number.wellFormed && number.value > 0;
}

// Whether a rate or ratio cell shows scale * numerator / denominator for
// some true values the two shown numbers stand for. A job of a few
// microseconds can be held up many times over on a busy machine, so a
// time, and with it a rate, may show as zero; a rate that does not follow
// from its time is a fault whatever the load.
bool showsQuotient(const std::string& cell, Shown numerator, Shown denominator, double scale)
{
    Shown quotient = shown(cell);
    if (!quotient.wellFormed || !numerator.wellFormed || !denominator.wellFormed)
        return false;
    const double slack = 1 + 1e-9;
    double low = std::max(numerator.value - numerator.half, 0.0) / (denominator.value + denominator.half) * scale;
    double smallestDenominator = denominator.value - denominator.half;
    double high = smallestDenominator > 0 ? (numerator.value + numerator.half) / smallestDenominator * scale
                                          : INFINITY;
    return quotient.value + quotient.half >= low / slack && quotient.value - quotient.half <= high * slack;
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
    ProgramRun run = runBench("--sizes 1500,6000 --tga-sides 33,130 --image-side 45 --repeat 1 --budget 0 --frames 2 "
                              "--data " + dir);
    ASSERT_EQ(run.status, 0) << run.errors << run.output;

    auto loads = tableRows(run.output, "Model load");
    ASSERT_EQ(loads.size(), 4u) << run.output; // two sizes, one mesh and many
    for (const auto& row : loads) {
        ASSERT_EQ(row.size(), 10u);
        Shown triangles = shown(row[1]), fileMB = shown(row[2]), ownMs = shown(row[4]), assimpMs = shown(row[8]);
        EXPECT_TRUE(positiveNumber(row[1]) && positiveNumber(row[2])) << row[1] << ", " << row[2];
        EXPECT_TRUE(shown(row[3]).wellFormed && ownMs.wellFormed && assimpMs.wellFormed)
            << row[3] << ", " << row[4] << ", " << row[8];
        EXPECT_TRUE(showsQuotient(row[5], triangles, ownMs, 1e-3)) << "M triangles/s " << row[5] << " in " << row[4];
        EXPECT_TRUE(showsQuotient(row[6], fileMB, ownMs, 1e3)) << "MB/s " << row[6] << " in " << row[4];
        EXPECT_TRUE(showsQuotient(row[7], ownMs, triangles, 1e6)) << "ns/triangle " << row[7] << " in " << row[4];
        EXPECT_TRUE(showsQuotient(row[9], assimpMs, ownMs, 1)) << "ratio " << row[9] << " of " << row[8] << " to " << row[4];
    }
    EXPECT_EQ(loads[0][0], "1");
    EXPECT_NE(loads[3][0], "1");

    auto games = tableRows(run.output, "The games' reading");
    ASSERT_EQ(games.size(), 4u) << run.output;
    for (size_t i = 0; i < games.size(); i++) {
        const auto& row = games[i];
        ASSERT_EQ(row.size(), 10u);
        EXPECT_EQ(row[0], loads[i][0]);
        EXPECT_EQ(row[1], loads[i][1]);
        Shown viewerMs = shown(row[3]), readMs = shown(row[4]), writeMs = shown(row[6]);
        EXPECT_TRUE(viewerMs.wellFormed && readMs.wellFormed && writeMs.wellFormed && positiveNumber(row[7]) &&
                    shown(row[9]).wellFormed)
            << row[3] << ", " << row[4] << ", " << row[6] << ", " << row[7] << ", " << row[9];
        EXPECT_TRUE(showsQuotient(row[5], readMs, viewerMs, 1)) << "ratio " << row[5] << " of " << row[4] << " to " << row[3];
        EXPECT_TRUE(showsQuotient(row[8], writeMs, readMs, 1)) << "ratio " << row[8] << " of " << row[6] << " to " << row[4];
    }

    auto decodes = tableRows(run.output, "TGA decode");
    ASSERT_EQ(decodes.size(), 16u) << run.output; // 2 sides × 2 depths × raw/rle × 2 contents
    for (const auto& row : decodes) {
        ASSERT_EQ(row.size(), 9u);
        int side = std::atoi(row[0].c_str());
        int bits = std::atoi(row[1].c_str());
        Shown pixelMB = exactly(double(side) * side * (bits / 8) / (1024.0 * 1024.0));
        Shown ownMs = shown(row[5]), stbMs = shown(row[7]);
        EXPECT_TRUE(shown(row[4]).wellFormed && ownMs.wellFormed && stbMs.wellFormed)
            << row[4] << ", " << row[5] << ", " << row[7];
        EXPECT_TRUE(showsQuotient(row[6], pixelMB, ownMs, 1e3)) << "MB/s " << row[6] << " in " << row[5];
        EXPECT_TRUE(showsQuotient(row[8], stbMs, ownMs, 1)) << "ratio " << row[8] << " of " << row[7] << " to " << row[5];
    }

    auto images = tableRows(run.output, "PNG, JPEG and BMP decode");
    ASSERT_EQ(images.size(), 5u) << run.output; // PNG RGB and RGBA, JPEG baseline and progressive, BMP
    for (const auto& row : images) {
        ASSERT_EQ(row.size(), 8u);
        int channels = row[0] == "PNG RGBA" ? 4 : 3;
        Shown pixelMB = exactly(45.0 * 45 * channels / (1024.0 * 1024.0));
        Shown ownMs = shown(row[2]), pillowMs = shown(row[4]), stbMs = shown(row[5]);
        EXPECT_TRUE(shown(row[1]).wellFormed && ownMs.wellFormed && pillowMs.wellFormed && stbMs.wellFormed)
            << row[1] << ", " << row[2] << ", " << row[4] << ", " << row[5];
        EXPECT_TRUE(showsQuotient(row[3], pixelMB, ownMs, 1e3)) << "MB/s " << row[3] << " in " << row[2];
        EXPECT_TRUE(showsQuotient(row[6], pillowMs, ownMs, 1)) << "ratio " << row[6] << " of " << row[4] << " to " << row[2];
        EXPECT_TRUE(showsQuotient(row[7], stbMs, ownMs, 1)) << "ratio " << row[7] << " of " << row[5] << " to " << row[2];
    }
    for (const char* format : {"PNG", "JPEG", "BMP"})
        EXPECT_NE(run.output.find(std::string("- ") + format + " decode against Pillow: worst ratio "), std::string::npos)
            << format;

    auto peaks = tableRows(run.output, "Peak memory");
    ASSERT_EQ(peaks.size(), 2u) << run.output;
    EXPECT_EQ(peaks[0][0], "loadModel");
    EXPECT_TRUE(positiveNumber(peaks[0][2])) << peaks[0][2];
    EXPECT_TRUE(positiveNumber(peaks[1][3])) << peaks[1][3];

    auto frames = tableRows(run.output, "Frame time");
    ASSERT_EQ(frames.size(), 1u) << run.output;
    EXPECT_TRUE(positiveNumber(frames[0][2])) << frames[0][2];
    EXPECT_TRUE(showsQuotient(frames[0][3], shown(frames[0][0]), shown(frames[0][2]), 1e-3))
        << "M triangles/s " << frames[0][3] << " in " << frames[0][2];

    EXPECT_NE(run.output.find("### Targets"), std::string::npos);
    EXPECT_NE(run.output.find("cores (nproc); each figure the median of 1 to 1 runs."), std::string::npos);
    EXPECT_EQ(filesIn(dir), 0) << "generated files were left in " << dir;
    removeScratchDir(dir);
}

TEST(BenchSmokeTest, BadOptionsAreRefusedWithUsage)
{
    for (const char* arguments : {"--sizes 0", "--sizes abc", "--repeat 0", "--budget -1", "--frames", "--colour blue",
                                  "--image-side 0", "--image-side 16385"}) {
        ProgramRun run = runBench(arguments);
        EXPECT_EQ(run.status, 2) << arguments;
        EXPECT_EQ(run.output, "") << arguments;
        EXPECT_EQ(run.errors.rfind("usage: viewer_bench ", 0), 0u) << arguments << ": " << run.errors;
    }
}

} // namespace
