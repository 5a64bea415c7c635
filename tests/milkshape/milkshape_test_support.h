// Fixtures for the tests of the games' reading and the writer: a small file
// in the canonical layout with a different value in every field, and reads
// of text that give the record and the message together.
#pragma once

#include "milkshape_reading.h"
#include "scratch_dir.h"
#include "test_files.h"

#include <msa/milkshape.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Every field of the format, each with a value of its own, numbers in the
// shortest form: the writer gives these bytes back. Line numbers at the right.
inline const std::vector<std::string>& canonicalLines()
{
    static const std::vector<std::string> lines = {
        "// MilkShape 3D ASCII",           // 1
        "",                                // 2
        "Frames: 40",                      // 3
        "Frame: 2",                        // 4
        "",                                // 5
        "Meshes: 2",                       // 6
        "\"Left Wing\" 3 0",               // 7
        "3",                               // 8
        "1 -1.5 0 0.25 0 0.5 0",           // 9
        "2 1.5 0 0.25 1 0.5 -1",           // 10
        "0 1.5 2 -0.25 1 1 0",             // 11
        "2",                               // 12
        "0 0 1",                           // 13
        "0 0.6 0.8",                       // 14
        "1",                               // 15
        "8 0 1 2 0 1 1 4",                 // 16
        "\"flare\" 0 -1",                  // 17
        "0",                               // 18
        "0",                               // 19
        "0",                               // 20
        "",                                // 21
        "Materials: 1",                    // 22
        "\"hull\"",                        // 23
        "0.2 0.21 0.22 1",                 // 24
        "0.8 0.81 0.82 0.9",               // 25
        "0.1 0.11 0.12 0.8",               // 26
        "0.3 0.31 0.32 0.7",               // 27
        "12.5",                            // 28
        "0.75",                            // 29
        "\".\\black.bmp\"",                // 30
        "\"alpha map.tga\"",               // 31
        "",                                // 32
        "Bones: 1",                        // 33
        "\"root\"",                        // 34
        "\"\"",                            // 35
        "8 1 2 3 0.1 0.2 0.3",             // 36
        "2",                               // 37
        "1 0 0 0",                         // 38
        "30 1 2 3",                        // 39
        "1",                               // 40
        "1 0.5 0.25 0.125",                // 41
        "GroupComments: 0",                // 42
        "MaterialComments: 0",             // 43
        "BoneComments: 0",                 // 44
        "ModelComment: 0",                 // 45
    };
    return lines;
}

inline std::string joinLines(const std::vector<std::string>& lines, const char* end = "\n")
{
    std::string text;
    for (const std::string& line : lines)
        text += line + end;
    return text;
}

inline std::string canonicalText()
{
    return joinLines(canonicalLines());
}

// The canonical lines with line `line` (from 1) replaced by text, which may
// hold several lines or none.
inline std::string canonicalWith(size_t line, const std::string& text)
{
    std::vector<std::string> lines = canonicalLines();
    std::string joined;
    for (size_t i = 0; i < lines.size(); i++)
        joined += i + 1 == line ? text + (text.empty() ? "" : "\n") : lines[i] + "\n";
    return joined;
}

inline std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The canonical file with numbers spelled otherwise, as "%f" and in
// exponent form; the same values.
inline std::string numbersRespelled()
{
    std::string text = canonicalText();
    text = replaceAll(text, "1 -1.5 0 0.25 0 0.5 0", "1 -1.500000 0.000000 2.5e-1 0.000000 5E-1 0");
    text = replaceAll(text, "12.5\n", "1.25e+01\n");
    text = replaceAll(text, "\n0.75\n", "\n+0.750000\n");
    text = replaceAll(text, "30 1 2 3", "30.000000 1.000000 2.0 3e0");
    return text;
}

// The file name the messages of readText show.
const char* const FIXTURE_NAME = "m.txt";

struct Reading {
    msa::MilkshapeFile* file;
    std::string message;
    msa::ModelStatus status;
};

inline Reading readText(const std::string& text)
{
    Reading reading = {nullptr, "", msa::MODEL_NOT_FOUND};
    char message[4096] = "untouched";
    reading.file = msa::readMilkshapeFromMemory(text.data(), text.size(), FIXTURE_NAME, message,
                                                sizeof message, &reading.status);
    reading.message = message;
    return reading;
}

// The record owns what it read; released at the end of the scope.
struct ReadFile {
    explicit ReadFile(const std::string& text) : reading(readText(text)) {}
    ~ReadFile() { msa::releaseMilkshape(reading.file); }
    ReadFile(const ReadFile&) = delete;
    ReadFile& operator=(const ReadFile&) = delete;
    const msa::MilkshapeFile* operator->() const { return reading.file; }
    const msa::MilkshapeFile* get() const { return reading.file; }
    Reading reading;
};

// The record written and read again gives the same data, and msa::readModel
// reads the written text with the same meshes, materials and normals.
inline void expectRoundTrip(const msa::MilkshapeFile* file, const std::string& what)
{
    std::string written = milkshapeText(file);
    ReadFile again(written);
    ASSERT_NE(again.get(), nullptr) << what << ": the written file: " << again.reading.message;
    EXPECT_EQ(milkshapeDiffers(file, again.get()), "") << what;
    EXPECT_EQ(viewerReadingDiffers(file, written), "") << what;
}
