// The readers as a caller outside the viewer sees them: this program links
// the two reader libraries and nothing of OpenGL (ctest also checks that it
// needs, loads and calls no OpenGL library). A caller tells every failure
// apart by its status, and the file and memory doors agree on every fuzz
// seed.
#include "memory_reading.h"
#include "scratch_dir.h"
#include "tga_files.h"

#include <msa/model.h>
#include <msa/tga.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

using namespace msa;

namespace {

const std::string SEEDS = VIEWER_SOURCE_DIR "/fuzz/corpus";

const char* const BOX = R"(// MilkShape 3D ASCII

Frames: 30
Frame: 1

Meshes: 1
"box" 0 0
3
0 0.0 0.0 0.0 0.0 0.0 -1
0 1.0 0.0 0.0 1.0 0.0 -1
0 0.0 1.0 0.0 0.0 1.0 -1
1
0.0 0.0 1.0
1
0 0 1 2 0 0 0 1

Materials: 1
"skin"
0.2 0.2 0.2 1.0
0.8 0.7 0.6 1.0
0.0 0.0 0.0 1.0
0.1 0.0 0.0 1.0
0.0
1.0
"box.tga"
""
)";

// A missing file's path follows message, while a corrupt file's path and a colon go before it, so
// the test builds the whole expected line from the case.
struct ModelStatusCase {
    const char* name;
    std::string bytes;   // written to the file; ignored when missing
    bool missing;
    ModelStatus status;
    std::string message; // after "FILE:" for a read failure, whole otherwise
};

TEST(ModelStatus, EachKindOfFailureHasItsOwn)
{
    std::string dir = makeScratchDir("status");
    std::string box = BOX;
    const ModelStatusCase cases[] = {
        {"whole", box, false, MODEL_OK, ""},
        {"missing", "", true, MODEL_NOT_FOUND, "File Not Found : "},
        {"corrupt vertex", std::string(box).replace(box.find("0 1.0 0.0 0.0 1.0 0.0 -1"), 24, "0 1.0"),
         false, MODEL_CORRUPT, "10: vertex 1 of mesh 0 needs 6 numbers, has 2"},
        {"cut short", box.substr(0, box.find("Materials")), false, MODEL_CORRUPT,
         "17: the file ends before the material count"},
        {"corner outside", std::string(box).replace(box.find("0 0 1 2 0 0 0 1"), 15, "0 0 1 3 0 0 0 1"),
         false, MODEL_CORRUPT, "15: triangle corner 3 is outside the mesh's 3 vertices"},
    };
    for (const ModelStatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir + "/" + c.name + ".txt";
        if (!c.missing) {
            writeFile(path, Bytes(c.bytes.begin(), c.bytes.end()));
            EXPECT_EQ(modelReadingsDiffer(path), "");
        }
        // The message and the status both start with values no case expects, so a reader that
        // leaves either unwritten fails the checks.
        char message[512] = "untouched";
        ModelStatus status = MODEL_OUT_OF_MEMORY;
        Model* model = readModel(path.c_str(), message, sizeof message, &status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(model != nullptr, c.status == MODEL_OK);
        if (c.status == MODEL_OK) {
            EXPECT_STREQ(message, "");
            ASSERT_NE(model, nullptr);
            EXPECT_STREQ(model->meshes[0].name, "box");
            EXPECT_STREQ(model->materials[0].name, "skin");
            EXPECT_STREQ(model->materials[0].textureName, "box.tga");
        } else if (c.status == MODEL_NOT_FOUND) {
            EXPECT_EQ(message, c.message + path);
        } else {
            EXPECT_EQ(message, path + ":" + c.message);
        }
        releaseModel(model);
    }
    removeScratchDir(dir);
}

// A folder opens but cannot be read; bytes in memory name themselves.
TEST(ModelStatus, ReadErrorsAndNamesOfBytes)
{
    std::string dir = makeScratchDir("folder");
    char message[512];
    ModelStatus status = MODEL_OK;
    EXPECT_EQ(readModel(dir.c_str(), message, sizeof message, &status), nullptr);
    EXPECT_EQ(status, MODEL_READ_ERROR);
    EXPECT_EQ(std::string(message), dir + ":1: the file cannot be read: Is a directory");

    std::string cut = std::string(BOX).substr(0, std::string(BOX).find("Meshes:") + 7);
    EXPECT_EQ(readModelFromMemory(cut.data(), cut.size(), "from the network", message, sizeof message,
                                  &status),
              nullptr);
    EXPECT_EQ(status, MODEL_CORRUPT);
    EXPECT_STREQ(message, "from the network:6: the mesh count is missing");
    EXPECT_EQ(readModelFromMemory(nullptr, 0, "nothing", message, sizeof message, &status), nullptr);
    EXPECT_EQ(status, MODEL_CORRUPT);
    EXPECT_STREQ(message, "nothing:1: the file ends before the mesh count");
    removeScratchDir(dir);
}

struct TgaStatusCase {
    Bytes file;
    int32_t options;
    TgaStatus status;
    const char* message;
};

// Every failure with a message of its own has a status of its own.
TEST(TgaStatus, EachFailureHasItsOwn)
{
    const Bytes pixel = {1, 2, 3};
    // tgaFile takes the image type, width, height, bits per pixel and data. 17 bytes are one short
    // of the 18-byte TGA header. Of the two type 3 cases, the 8-bit one is refused because option
    // 1 names no greyscale kind; the 16-bit one has TEX_LUMINANCE, so its depth is what gets it
    // refused.
    const TgaStatusCase cases[] = {
        {tgaFile(2, 1, 1, 24, pixel), 1, TGA_OK, ""},
        {Bytes(17, 0), 1, TGA_TRUNCATED_HEADER, "Truncated TGA header"},
        {tgaFile(1, 1, 1, 8, pixel), 1, TGA_COLOUR_MAPPED, "8-bit colour no longer supported"},
        {tgaFile(2, 1, 1, 16, pixel), 1, TGA_UNSUPPORTED_RGB, "Unsupported RGB format"},
        {tgaFile(10, 1, 1, 16, pixel), 1, TGA_UNSUPPORTED_COMPRESSED_RGB, "Unsupported compressed RGB format"},
        {tgaFile(3, 1, 1, 8, pixel), 1, TGA_GREYSCALE_NEEDS_OPTION, "Must be LUMINANCE or ALPHA greyscale"},
        {tgaFile(3, 1, 1, 16, pixel), TEX_LUMINANCE, TGA_UNSUPPORTED_GREYSCALE, "Unsupported greyscale format"},
        {tgaFile(5, 1, 1, 24, pixel), 1, TGA_UNSUPPORTED_TYPE, "Unsupported image type"},
        {tgaFile(2, 0, 1, 24, pixel), 1, TGA_UNSUPPORTED_SIZE, "Unsupported image size"},
    };
    std::set<int> statuses;
    for (const TgaStatusCase& c : cases) {
        SCOPED_TRACE(c.message);
        TgaImage image = {};
        const char* failure = "untouched";
        TgaStatus status = TGA_OUT_OF_MEMORY;
        bool loaded = loadTgaFromMemory(c.file.data(), c.file.size(), &image, c.options, &failure, &status);
        EXPECT_EQ(loaded, c.status == TGA_OK);
        EXPECT_EQ(status, c.status);
        EXPECT_STREQ(tgaStatusMessage(status), c.message);
        if (!loaded) {
            EXPECT_STREQ(failure, c.message);
        }
        // A refused load leaves null pixels and 0 channels; the one case that loads is 24-bit,
        // hence 3.
        EXPECT_EQ(image.pixels != nullptr, loaded);
        EXPECT_EQ(image.channels, loaded ? 3 : 0);
        freeTga(&image);
        statuses.insert(status);
    }
    // The set holds the statuses the loads returned, so two cases sharing one would leave it
    // smaller than the table.
    EXPECT_EQ(statuses.size(), sizeof cases / sizeof cases[0]);

    TgaImage image = {};
    const char* failure = nullptr;
    TgaStatus status = TGA_OK;
    EXPECT_FALSE(loadTga("/nonexistent/skin.tga", &image, 1, &failure, &status));
    EXPECT_EQ(status, TGA_NOT_FOUND);
    EXPECT_STREQ(failure, "File not found");
    EXPECT_STREQ(tgaStatusMessage(TGA_OUT_OF_MEMORY), "Out of memory");
}

// A caller need not clear the record: each load starts from a zeroed one,
// whatever the record held (a stale pointer above all, which a failure path
// that freed it would hand to free()).
TEST(TgaRecord, ALoadStartsFromAZeroedRecord)
{
    const std::string dir = makeScratchDir("reader-status-test");
    const Bytes good = tgaFile(2, 2, 1, 24, {1, 2, 3, 4, 5, 6});
    const Bytes refused = tgaFile(2, 2, 1, 16, {1, 2, 3, 4});
    writeFile(dir + "/good.tga", good);
    writeFile(dir + "/refused.tga", refused);
    // An empty path with null bytes means the truncated header: the load is given the first 17
    // bytes of good.
    struct Case {
        const char* name;
        std::string path; // empty: from memory
        const Bytes* bytes;
        bool loaded;
    };
    const Case cases[] = {
        {"file", dir + "/good.tga", nullptr, true},
        {"refused file", dir + "/refused.tga", nullptr, false},
        {"missing file", dir + "/missing.tga", nullptr, false},
        {"bytes", "", &good, true},
        {"refused bytes", "", &refused, false},
        {"truncated header", "", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TgaImage image;
        // Makes pixels a non-null address that no allocation returned, and fills the other fields
        // with nonsense, so whatever the load neither sets nor clears shows in the checks below.
        std::memset(&image, 0xA5, sizeof image);
        bool loaded = c.path.empty()
                          ? loadTgaFromMemory(c.bytes ? c.bytes->data() : good.data(), c.bytes ? c.bytes->size() : 17,
                                              &image, 1, nullptr)
                          : loadTga(c.path.c_str(), &image, 1, nullptr);
        EXPECT_EQ(loaded, c.loaded);
        EXPECT_EQ(image.pixels != nullptr, c.loaded);
        // Nothing of the old bytes is left: the fields are the file's or zero.
        EXPECT_EQ(image.idLength, 0);
        EXPECT_EQ(image.channels, c.loaded ? 3 : 0);
        // The width stays 2 for the refused 16-bit file, and even for the 17-byte header, since a
        // TGA header keeps its width in bytes 12 and 13. The missing file has no header to read,
        // which leaves 0.
        EXPECT_EQ(image.width, c.path.find("missing") != std::string::npos ? 0 : 2);
        if (loaded) {
            // TGA stores blue, green, red and the loader gives red first, so 1 2 3 becomes 3 2 1,
            // likewise for the second pixel.
            EXPECT_EQ(Bytes(image.pixels, image.pixels + 6), Bytes({3, 2, 1, 6, 5, 4}));
        }
        freeTga(&image);
    }
    removeScratchDir(dir);
}

TEST(MemoryDoor, EveryFuzzSeedReadsAsItsFile)
{
    int models = 0, images = 0;
    for (const auto& entry : std::filesystem::directory_iterator(SEEDS + "/model")) {
        EXPECT_EQ(modelReadingsDiffer(entry.path().string()), "");
        ++models;
    }
    for (const auto& entry : std::filesystem::directory_iterator(SEEDS + "/tga")) {
        // 0x10000 is an upload bit (the viewer's no-mipmaps), which decoding ignores.
        for (int32_t options : {int32_t{1}, int32_t{TEX_LUMINANCE}, int32_t{TEX_ALPHA}, int32_t{TEX_LUMINANCE | 0x10000}})
            EXPECT_EQ(tgaReadingsDiffer(entry.path().string(), options), "");
        ++images;
    }
    // Lower bounds let seeds be added freely, while an empty folder, whose loop would check
    // nothing, still fails.
    EXPECT_GE(models, 4);
    EXPECT_GE(images, 17);
}

TEST(MemoryDoor, BundledFilesReadAsTheirFiles)
{
    int files = 0;
    // Entries with other extensions are not read but still count towards the six below, and
    // subfolders are not entered.
    for (const auto& entry : std::filesystem::directory_iterator(VIEWER_SOURCE_DIR "/assets")) {
        std::string path = entry.path().string();
        if (entry.path().extension() == ".tga") {
            EXPECT_EQ(tgaReadingsDiffer(path, 1), "");
        } else if (entry.path().extension() == ".txt") {
            EXPECT_EQ(modelReadingsDiffer(path), "");
        }
        ++files;
    }
    EXPECT_GE(files, 6);
}

} // namespace
