// The writer: canonical files come back byte for byte (up to line ends and
// the spelling of numbers), every float reads back to itself, the viewer's
// reading takes what it writes, and a record it cannot write gives a line
// and no text.
#include "milkshape_internal.h"
#include "milkshape_test_support.h"
#include "number_scan.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace msa;

namespace {

// Copying the bytes gives the exact pattern without breaking the aliasing rules. Comparing
// patterns tells -0 from 0 and lets a NaN equal itself, neither of which == on floats does.
uint32_t bitsOf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float floatOf(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Reads the text into a record and writes that record back out. A text that cannot be read adds a
// test failure with the reader's message and gives an empty string, so the writer is not called
// with a null record.
std::string writtenOf(const std::string& text)
{
    ReadFile file(text);
    EXPECT_NE(file.get(), nullptr) << file.reading.message;
    return file.get() ? milkshapeText(file.get()) : "";
}

TEST(MilkshapeWrite, CanonicalFilesComeBackAsTheyWere)
{
    const std::string canonical = canonicalText();
    EXPECT_EQ(writtenOf(canonical), canonical);
    // Line ends and number spelling are the writer's own.
    EXPECT_EQ(writtenOf(withCrLf(canonical)), canonical);
    EXPECT_EQ(writtenOf(numbersRespelled()), canonical);
    // Comment lines are kept as they are.
    std::string commented = canonicalWith(45, "ModelComment: 2\n  two lines\n  of comment");
    EXPECT_EQ(writtenOf(commented), commented);
}

TEST(MilkshapeWrite, OtherLayoutsComeOutCanonical)
{
    const std::vector<std::string>& lines = canonicalLines();
    // Line numbers here count from 1 and include both ends: range(33, 41) takes lines[32] to
    // lines[40], nine lines, because begin() + last is already one past the end.
    auto range = [&](size_t first, size_t last) {
        return joinLines(std::vector<std::string>(lines.begin() + (first - 1), lines.begin() + last));
    };
    // Bones first, no header, no comment sections: the frames take their
    // defaults and the empty sections are written.
    std::string piece = range(33, 41) + range(22, 31);
    std::string expected = "// MilkShape 3D ASCII\n\nFrames: 30\nFrame: 1\n\nMeshes: 0\n\n" + range(22, 31) +
                           "\n" + range(33, 41);
    EXPECT_EQ(writtenOf(piece), expected);
}

// A record of one mesh whose vertices hold the given values, as positions,
// texture coordinates and in the materials' colours.
struct ValueRecord {
    // The two vectors own the storage, while mesh and file merely point into them and at each
    // other. After fillRecord the struct must not be copied and its vectors must not grow, or
    // those pointers would refer to the old storage.
    std::vector<MilkshapeVertex> vertices;
    std::vector<MilkshapeMaterial> materials;
    MilkshapeMesh mesh;
    MilkshapeFile file;
};

// A writable array, since the name fields are pointers to non-const char. Records in these tests
// share it and it is not on the heap, so such a record must not be given to code that frees its
// names.
char noName[1] = "";

// Puts each value in the record twice, once among the vertices and once among the material
// colours, so both kinds of line are written with it. The pointers are taken after both assign
// calls, which may move the storage.
void fillRecord(ValueRecord& r, const std::vector<float>& values)
{
    MilkshapeMaterial unnamed = {};
    unnamed.name = unnamed.colourMap = unnamed.alphaMap = noName;
    // Both counts round up, five values to a vertex and four to a material: 21 values need (21 +
    // 4) / 5 = 5 vertices and (21 + 3) / 4 = 6 materials. Slots left over in the last ones stay
    // zero.
    r.vertices.assign((values.size() + 4) / 5, MilkshapeVertex{});
    r.materials.assign((values.size() + 3) / 4, unnamed);
    for (size_t k = 0; k < values.size(); k++) {
        // Value 7 goes to vertex 1, position[2], since 7 % 5 is 2; value 8 goes to the same
        // vertex, texCoord[0], since 8 % 5 is 3. Among the materials, value 7 is ambient[3] of
        // material 1.
        MilkshapeVertex& vertex = r.vertices[k / 5];
        float* slot = k % 5 < 3 ? &vertex.position[k % 5] : &vertex.texCoord[k % 5 - 3];
        *slot = values[k];
        r.materials[k / 4].ambient[k % 4] = values[k];
    }
    r.mesh = MilkshapeMesh{};
    r.mesh.name = noName;
    r.mesh.vertexCount = static_cast<uint32_t>(r.vertices.size());
    r.mesh.vertices = r.vertices.data();
    r.file = MilkshapeFile{};
    r.file.meshCount = 1;
    r.file.meshes = &r.mesh;
    r.file.materialCount = static_cast<uint32_t>(r.materials.size());
    r.file.materials = r.materials.data();
}

TEST(MilkshapeWrite, EveryFloatReadsBackToItself)
{
    std::vector<float> values = {0.0f, -0.0f, 1.0f, 0.1f, 4e-05f, 1e-5f, 16777216.0f, 16777218.0f,
                                 FLT_MAX, -FLT_MAX, FLT_MIN, -FLT_MIN, FLT_TRUE_MIN, -FLT_TRUE_MIN,
                                 1.17549421e-38f, 123456.789f, 3.14159274f, INFINITY, -INFINITY,
                                 std::nanf(""), -std::nanf("")};
    // The fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937 random(2024);
    for (int i = 0; i < 20000; i++) {
        float value = floatOf(static_cast<uint32_t>(random()));
        // A random NaN may carry a payload, which the text does not keep, so it is replaced by an
        // ordinary number. The two NaNs in the list above cover both signs.
        values.push_back(std::isnan(value) ? 0.5f : value);
    }
    ValueRecord record;
    fillRecord(record, values);
    std::string written = milkshapeText(&record.file);
    ReadFile again(written);
    ASSERT_NE(again.get(), nullptr) << again.reading.message;
    EXPECT_EQ(milkshapeDiffers(&record.file, again.get()), "");
    EXPECT_EQ(viewerReadingDiffers(&record.file, written), "");
}

// The same through the scanner alone: random bit patterns, and every 997th
// one over the whole range, each exponent many times.
TEST(MilkshapeWrite, FormatFloatAgainstTheScanner)
{
    std::mt19937 random(7);
    std::vector<uint32_t> patterns;
    for (int i = 0; i < 200000; i++)
        patterns.push_back(static_cast<uint32_t>(random()));
    // The counter has 64 bits because a 32-bit one could not exceed 0xffffffff: it would wrap and
    // the loop would not end. The step of 997 gives about 4.3 million patterns.
    for (uint64_t bits = 0; bits <= 0xffffffffu; bits += 997)
        patterns.push_back(static_cast<uint32_t>(bits));
    for (uint32_t bits : patterns) {
        float value = floatOf(bits);
        // The extra char is for the terminator added below. formatFloat reports a length, and the
        // terminator is there for the failure messages; scanFloat is given the end of the text
        // explicitly.
        char text[MILKSHAPE_FLOAT_CHARS + 1];
        size_t length = formatFloat(value, text);
        ASSERT_LT(length, sizeof text);
        text[length] = '\0';
        float back = 0.0f;
        // The scanner returns where it stopped, so equality with the end means that it took the
        // whole spelling and not just a valid beginning of it.
        ASSERT_EQ(scanFloat(text, text + length, &back), text + length) << text;
        // For a NaN the sign bit is kept and the rest becomes the quiet pattern: 0x7fc00123 is
        // expected back as 0x7fc00000. Other floats, -0 and subnormals included, must return with
        // the same bits.
        uint32_t expected = std::isnan(value) ? (bits & 0x80000000u) | 0x7fc00000u : bits;
        ASSERT_EQ(bitsOf(back), expected) << text;
    }
}

// As "%f" writes them, without the trailing zeros, where that reads back;
// else the shortest form that does.
TEST(MilkshapeWrite, NumbersInTheirSpelling)
{
    struct Spelling {
        float value;
        const char* text;
    };
    // Whether six places are enough depends on the gap between floats at that size. Near 16 the
    // gap is about 0.0000019, so 16.007812 still reads back as 16.0078125. Near 0.0078 it is about
    // a billionth, so 0.007812 would be another float and the shortest form is used.
    const Spelling spellings[] = {
        {0.0f, "0"},
        {-0.0f, "-0"},
        {1.0f, "1"},
        {0.1f, "0.1"},
        {-31.071068f, "-31.071068"},
        {0.000001f, "0.000001"},
        {4e-05f, "0.00004"},
        {100000.0f, "100000"},
        {123456.789f, "123456.789062"},
        // Halfway at six places: to even, as "%f" rounds.
        {16.0078125f, "16.007812"},
        {1.0f / 3.0f, "0.33333334"},
        {1e-07f, "1e-07"},
        {-0.0078125f, "-0.0078125"},
        {1e10f, "1e+10"},
        {FLT_MAX, "3.4028235e+38"},
        {FLT_TRUE_MIN, "1e-45"},
        {INFINITY, "inf"},
        {-INFINITY, "-inf"},
        {std::nanf(""), "nan"},
        {-std::nanf(""), "-nan"},
        // A NaN's payload is not written: "%f" reads every NaN text as the quiet one.
        {floatOf(0x7fc00123u), "nan"},
    };
    for (const Spelling& spelling : spellings) {
        char text[MILKSHAPE_FLOAT_CHARS];
        // The buffer has no room reserved for a terminator, so the string is built from the
        // pointer and the returned length. The call that fills the buffer is an argument, and so
        // is finished before the constructor copies from it.
        EXPECT_EQ(std::string(text, formatFloat(spelling.value, text)), spelling.text);
    }
}

// The spelling the writer promises, the slow way: "%f" with its trailing
// zeros and a bare point dropped, when that reads back, for magnitudes
// below 10^9; else the shortest form that reads back.
std::string slowSpelling(float value)
{
    // NaN is handled first because it compares unequal to itself and the library may add detail to
    // its spelling. Infinity passes on to the shortest form, since its magnitude is not below
    // 10^9.
    if (std::isnan(value))
        return std::signbit(value) ? "-nan" : "nan";
    char text[64];
    if (std::fabs(value) < 1e9f) {
        std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
        std::string fixed = text;
        // "%f" puts a point before its six places, so the search for a last character other than
        // '0' stops there at the latest. "100000.000000" becomes "100000." and then "100000", with
        // the zeros of the whole part kept.
        fixed.erase(fixed.find_last_not_of('0') + 1);
        if (fixed.back() == '.')
            fixed.pop_back();
        float back = 0.0f;
        const char* end = fixed.data() + fixed.size();
        // The comparison is by bits after the whole text was taken. For 1e-07 the fixed form
        // shrinks to "0", which reads as zero, so the value falls through to the shortest form.
        if (scanFloat(fixed.data(), end, &back) == end && bitsOf(back) == bitsOf(value))
            return fixed;
    }
    // Without a precision, to_chars gives the shortest text that reads back to the same float. It
    // adds no terminator, hence the string is made from the two pointers.
    std::to_chars_result shortest = std::to_chars(text, text + sizeof text, value);
    return std::string(text, shortest.ptr);
}

std::string fastSpelling(float value)
{
    char text[MILKSHAPE_FLOAT_CHARS];
    return std::string(text, formatFloat(value, text));
}

// The floats where a spelling goes wrong first: each end of the range of
// six places, around 10^9, the gaps that halve below a power of two, ties
// at the sixth place, subnormals, and each end of the float range.
std::vector<float> edgeFloats()
{
    std::vector<float> values = {0.0f, FLT_MIN, FLT_TRUE_MIN, FLT_MAX, INFINITY, std::nanf(""),
                                 1.0f / 3.0f, 123456.789f, 999999999.0f, 1e9f, 16777216.0f,
                                 0.0000005f, 0.00000049f, 4.76837158e-07f /* 2^-21 */};
    // From 1e-45, which rounds to the smallest subnormal, up to 1e38, the last power of ten below
    // FLT_MAX. The next loop does the same for powers of two, from 2^-149 to 2^127.
    for (int p = -45; p <= 38; p++)
        values.push_back(std::strtof(("1e" + std::to_string(p)).c_str(), nullptr));
    for (int e = -149; e <= 127; e++)
        values.push_back(std::ldexp(1.0f, e));
    // Odd multiples of 1/128 lie exactly halfway at the sixth place.
    for (int n = 1; n < 40000; n += 2)
        values.push_back(static_cast<float>(n) / 128.0f);
    // These patterns give the smallest subnormals, both sides of the step from subnormal to
    // normal, the largest finite float, and a NaN with a payload.
    for (uint32_t bits : {1u, 2u, 3u, 0x7fffffu, 0x400000u, 0x800000u, 0x7f7fffffu, 0x7f800001u})
        values.push_back(floatOf(bits));
    // Six entries come from each value: itself and its neighbours towards zero and towards
    // infinity, each with both signs. Zero, infinity and NaN have fewer distinct neighbours, and
    // the repeats do no harm.
    std::vector<float> withNeighbours;
    for (float value : values)
        for (float v : {value, std::nextafter(value, 0.0f), std::nextafter(value, INFINITY)})
            for (float signed_ : {v, -v})
                withNeighbours.push_back(signed_);
    return withNeighbours;
}

TEST(MilkshapeWrite, FormatFloatAgainstTheSlowSpelling)
{
    // The message shows the bits because two different floats can print alike. The assertion ends
    // the test at the first mismatch, so a broken spelling does not report thousands of lines.
    for (float value : edgeFloats())
        ASSERT_EQ(fastSpelling(value), slowSpelling(value)) << "bits " << std::hex << bitsOf(value);
    // Random patterns, six-place decimals as files hold them, and every
    // 10007th pattern over the whole range.
    std::mt19937 random(21);
    // Counts of millionths, from -200.000000 to 200.000000. The division below is done in double
    // and then rounded to float, so 123456789 becomes the float nearest to 123.456789.
    std::uniform_int_distribution<int32_t> micros(-200000000, 200000000);
    std::vector<float> sweep;
    for (int i = 0; i < 100000; i++) {
        sweep.push_back(floatOf(static_cast<uint32_t>(random())));
        sweep.push_back(static_cast<float>(micros(random) / 1e6));
    }
    for (uint64_t bits = 0; bits <= 0xffffffffu; bits += 10007)
        sweep.push_back(floatOf(static_cast<uint32_t>(bits)));
    for (float value : sweep)
        ASSERT_EQ(fastSpelling(value), slowSpelling(value)) << "bits " << std::hex << bitsOf(value);
}

TEST(MilkshapeWrite, FormatIntegerAgainstPrintf)
{
    std::vector<int32_t> values = {0, INT32_MAX, INT32_MIN, INT32_MIN + 1};
    // These values lie where the number of digits changes: for power 100 they are 99, 100, 101,
    // 200 and 999. The arithmetic is in 64 bits because at 10^9 the last one is 9999999999, which
    // the test below leaves out.
    for (int64_t power = 1; power <= 1000000000; power *= 10)
        for (int64_t v : {power - 1, power, power + 1, 2 * power, 9 * power + power - 1})
            if (v <= INT32_MAX) {
                values.push_back(static_cast<int32_t>(v));
                // Negating is safe from overflow as v is at most INT32_MAX. INT32_MIN has no
                // positive counterpart, so it stands in the starting list.
                values.push_back(static_cast<int32_t>(-v));
            }
    std::mt19937 random(5);
    for (int i = 0; i < 100000; i++) {
        values.push_back(static_cast<int32_t>(random()));
        // The cast comes before the subtraction: the generator's result is unsigned, and
        // subtracting from it directly would wrap for small remainders. The range is -1000000 to
        // 999999.
        values.push_back(static_cast<int32_t>(random() % 2000000) - 1000000);
    }
    for (int32_t value : values) {
        char text[32];
        char expected[32];
        std::snprintf(expected, sizeof expected, "%" PRId32, value);
        ASSERT_EQ(std::string(text, formatInteger(value, text)), expected);
    }
}

// The corner indices of a mesh with enough triangles are spelt from a table
// made once per mesh, and digit by digit otherwise: both give the indices
// of every length as printf does.
TEST(MilkshapeWrite, CornerIndicesOfEveryLengthInBothSpellings)
{
    // One more than a million, so that 1000000, an index of seven digits, is still a valid corner.
    // The loop below yields 26 corners, a few of them repeated; 1000001 and 1999999 are filtered
    // out as outside the mesh.
    const uint32_t vertexCount = 1000001;
    std::vector<int32_t> corners;
    for (int32_t power = 1; power <= 1000000; power *= 10)
        for (int32_t v : {power - 1, power, power + 1, 2 * power - 1})
            if (v < static_cast<int32_t>(vertexCount))
                corners.push_back(v);
    for (uint32_t triangleCount : {1u, 200000u}) {
        std::vector<MilkshapeVertex> vertices(vertexCount, MilkshapeVertex{});
        std::vector<float> normals(3 * 3, 0.0f);
        std::vector<MilkshapeTriangle> triangles(triangleCount, MilkshapeTriangle{});
        std::vector<std::string> expected;
        for (uint32_t t = 0; t < triangleCount; t++) {
            MilkshapeTriangle& triangle = triangles[t];
            triangle.smoothingGroup = 1;
            for (int k = 0; k < 3; k++) {
                // Steps of three through 26 corners share no factor with 26, so 26 successive
                // triangles put each corner in each of the three places. The 40 lines checked in
                // the large mesh therefore cover all of them; the mesh of one triangle has just
                // the first three.
                triangle.vertexIndices[k] = corners[(3 * t + k) % corners.size()];
                triangle.normalIndices[k] = (t + k) % 3;
            }
            if (t < 40) {
                char line[128];
                // The line ends on both sides make the search match a whole line, so that an index
                // with a digit too many or too few cannot pass as part of another.
                std::snprintf(line, sizeof line, "\n0 %d %d %d %d %d %d 1\n", triangle.vertexIndices[0],
                              triangle.vertexIndices[1], triangle.vertexIndices[2],
                              triangle.normalIndices[0], triangle.normalIndices[1],
                              triangle.normalIndices[2]);
                expected.push_back(line);
            }
        }
        MilkshapeMesh mesh = {};
        mesh.name = noName;
        mesh.vertexCount = vertexCount;
        mesh.vertices = vertices.data();
        mesh.normalCount = 3;
        mesh.normals = normals.data();
        mesh.triangleCount = triangleCount;
        mesh.triangles = triangles.data();
        MilkshapeFile file = {};
        file.meshCount = 1;
        file.meshes = &mesh;
        std::string written = milkshapeText(&file);
        // Finds the line that holds the triangle count alone, and the searches start from there. A
        // vertex or normal line further up can then not be taken for a triangle.
        size_t from = written.find("\n" + std::to_string(triangleCount) + "\n");
        ASSERT_NE(from, std::string::npos);
        for (const std::string& line : expected)
            EXPECT_NE(written.find(line, from), std::string::npos) << triangleCount << " triangles:" << line;
    }
}

// Sinks that count what they are given, and may stop after some calls.
struct CountingSink {
    int calls;
    int acceptCalls; // calls that succeed before it stops
    std::string taken;
};

bool countingSink(const char* bytes, size_t size, void* context)
{
    CountingSink* sink = static_cast<CountingSink*>(context);
    // The count goes up before the answer, so a refused call is counted too, while its bytes are
    // not added to taken. With acceptCalls 1, a writer that stops at once leaves calls at 2.
    if (sink->calls++ >= sink->acceptCalls)
        return false;
    sink->taken.append(bytes, size);
    return true;
}

struct Unwritable {
    const char* name;
    void (*breakIt)(MilkshapeFile* file);
    const char* message;
};

TEST(MilkshapeWrite, RecordsThatCannotBeWrittenGiveALineAndNoText)
{
    const Unwritable cases[] = {
        {"QuoteInMeshName", [](MilkshapeFile* f) { f->meshes[0].name[2] = '"'; },
         "mesh 0: the name holds a double quote or a line end"},
        {"LineEndInColourMap", [](MilkshapeFile* f) { f->materials[0].colourMap[1] = '\n'; },
         "material 0: a name holds a double quote or a line end"},
        {"QuoteInParentName",
         [](MilkshapeFile* f) {
             // The record's strings are on the heap and are released with it, so the old name is
             // freed and the new one comes from strdup. A literal here would later be freed.
             std::free(f->bones[0].parentName);
             f->bones[0].parentName = strdup("a\"b");
         },
         "bone 0: a name holds a double quote or a line end"},
        {"CornerOutside", [](MilkshapeFile* f) { f->meshes[0].triangles[0].vertexIndices[1] = 3; },
         "mesh 0, triangle 0: corner 3 is outside the 3 vertices"},
        {"NormalIndexOutside", [](MilkshapeFile* f) { f->meshes[0].triangles[0].normalIndices[2] = -1; },
         "mesh 0, triangle 0: normal -1 is outside the 2 normals"},
        {"CountPast32BitsSigned", [](MilkshapeFile* f) { f->bones[0].rotationKeyCount = 0x80000000u; },
         "bone 0: a count past 2147483647"},
        {"CommentLineThatIsALabel",
         [](MilkshapeFile* f) {
             // The section's count, table and line count are all set, so the text of the line is
             // what is wrong: read back, "Meshes: 3" would begin a section instead of being a
             // comment.
             MilkshapeComments& c = f->comments[3];
             c.count = 1;
             c.lines = static_cast<char**>(std::malloc(sizeof(char*)));
             c.lines[0] = strdup("Meshes: 3");
             c.lineCount = 1;
         },
         "comment section 3, line 0: it would not read back as it is"},
        {"CommentLinesUnderCountZero",
         [](MilkshapeFile* f) {
             // The count is deliberately not set here. A reader told to expect 0 lines would not
             // take this one, so the record could not come back as it was.
             MilkshapeComments& c = f->comments[0];
             c.lines = static_cast<char**>(std::malloc(sizeof(char*)));
             c.lines[0] = strdup("a comment");
             c.lineCount = 1;
         },
         "comment section 0: lines under a count of 0, which reads none back"},
        {"CommentKindUnknown", [](MilkshapeFile* f) { f->comments[1].kind = static_cast<MilkshapeCommentKind>(9); },
         "comment section 1: no such kind (9)"},
    };
    for (const Unwritable& c : cases) {
        // Each case breaks a newly read record, so no damage carries over to the next one. The
        // record is released by hand at the end of the round.
        Reading reading = readText(canonicalText());
        ASSERT_NE(reading.file, nullptr) << reading.message;
        c.breakIt(reading.file);
        // The sink would accept 1000 calls, so the zero calls expected below mean that the record
        // was refused before any text went out, not that the sink stopped it.
        CountingSink sink = {0, 1000, ""};
        char message[512] = "untouched";
        EXPECT_FALSE(writeMilkshape(reading.file, countingSink, &sink, message, sizeof message)) << c.name;
        EXPECT_STREQ(message, c.message) << c.name;
        EXPECT_EQ(sink.calls, 0) << c.name;
        MilkshapeText text = {};
        EXPECT_FALSE(writeMilkshapeToText(reading.file, &text, message, sizeof message)) << c.name;
        EXPECT_EQ(text.size, 0u) << c.name;
        releaseMilkshapeText(&text);
        releaseMilkshape(reading.file);
    }
}

// A mesh of many vertices, so that the text takes several blocks.
std::string largeFile()
{
    // The vertex lines take about 600 KB together. The two zeros at the end are the counts of
    // normals and triangles.
    std::string text = "Meshes: 1\n\"big\" 0 0\n20000\n";
    for (int i = 0; i < 20000; i++)
        text += "0 " + std::to_string(i) + ".25 -1.5 2 0.5 0.75 -1\n";
    return text + "0\n0\n";
}

TEST(MilkshapeWrite, ASinkThatStopsEndsTheWriting)
{
    ReadFile file(largeFile());
    ASSERT_NE(file.get(), nullptr) << file.reading.message;
    CountingSink whole = {0, 1000, ""};
    char message[512] = "untouched";
    ASSERT_TRUE(writeMilkshape(file.get(), countingSink, &whole, message, sizeof message)) << message;
    EXPECT_EQ(message[0], '\0');
    // There must be more than two calls in the whole text. Otherwise the second call, which the
    // stopping sink refuses, could be the last one anyway and would prove nothing about stopping.
    ASSERT_GT(whole.calls, 2);
    EXPECT_EQ(whole.taken, milkshapeText(file.get()));
    CountingSink stopping = {0, 1, ""};
    EXPECT_FALSE(writeMilkshape(file.get(), countingSink, &stopping, message, sizeof message));
    EXPECT_EQ(stopping.calls, 2) << "no call after the one that said stop";
    // The bytes in the message are those the sink accepted, here the first block; the refused
    // block is not counted.
    EXPECT_EQ(std::string(message), "the writing stopped after " + std::to_string(stopping.taken.size()) + " bytes");
}

TEST(MilkshapeWrite, TextIsAppendedAndLeftAsItWasAfterAFailure)
{
    ReadFile file(canonicalText());
    ASSERT_NE(file.get(), nullptr);
    MilkshapeText text = {};
    char message[512];
    ASSERT_TRUE(writeMilkshapeToText(file.get(), &text, message, sizeof message)) << message;
    ASSERT_TRUE(writeMilkshapeToText(file.get(), &text, message, sizeof message)) << message;
    EXPECT_EQ(std::string(text.bytes, text.size), canonicalText() + canonicalText());
    size_t before = text.size;
    // A shallow copy: its tables still belong to file, so it must not be released itself. Clearing
    // its mesh pointer leaves file intact, while the copied mesh count stays above zero and so has
    // no table.
    MilkshapeFile broken = *file.get();
    broken.meshes = nullptr;
    EXPECT_FALSE(writeMilkshapeToText(&broken, &text, message, sizeof message));
    EXPECT_STREQ(message, "a count without its table");
    EXPECT_EQ(text.size, before);
    releaseMilkshapeText(&text);
    EXPECT_EQ(text.bytes, nullptr);
    EXPECT_EQ(text.size + text.capacity, 0u);
}

// The normals of the games' reading against msa::readModel's of the same
// file, on a grid with shared corners, a degenerate triangle and a vertex
// no triangle uses.
TEST(MilkshapeWrite, ViewerNormalsMatchTheViewersReading)
{
    // The 17 vertices are a grid of 4 by 4, where the vertex at x, y has index 4 * y + x, and one
    // extra at 9 9 9. The heights are random but seeded, so neighbouring faces have different
    // normals.
    std::string text = "Meshes: 1\n\"grid\" 0 0\n17\n";
    std::mt19937 random(11);
    std::uniform_real_distribution<float> height(-1.0f, 1.0f);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            text += "0 " + std::to_string(x) + " " + std::to_string(height(random)) + " " + std::to_string(y) +
                    " 0 0 -1\n";
    text += "0 9 9 9 0 0 -1\n1\n0 1 0\n19\n";
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 3; x++) {
            // Corner a of a cell has a + 1 beside it, a + 4 in the next row and a + 5 opposite.
            // Two triangles for each of nine cells and the degenerate one make the 19 announced
            // above. The last cell has a = 10 and reaches vertex 15, which leaves 16 unused.
            int a = 4 * y + x;
            text += "0 " + std::to_string(a) + " " + std::to_string(a + 1) + " " + std::to_string(a + 4) + " 0 0 0 1\n";
            text += "0 " + std::to_string(a + 1) + " " + std::to_string(a + 5) + " " + std::to_string(a + 4) +
                    " 0 0 0 1\n";
        }
    text += "0 2 2 2 0 0 0 1\n";
    ReadFile file(text);
    ASSERT_NE(file.get(), nullptr) << file.reading.message;
    EXPECT_EQ(viewerReadingDiffers(file.get(), milkshapeText(file.get())), "");
    // Three floats for each of the 19 triangles and 17 vertices. The caller provides both arrays,
    // so these sizes must follow the counts in the text above.
    float face[3 * 19];
    float vertex[3 * 17];
    // With one mesh the valid index is 0, so 1 is refused, as is a null file.
    EXPECT_FALSE(milkshapeViewerNormals(file.get(), 1, face, vertex));
    EXPECT_FALSE(milkshapeViewerNormals(nullptr, 0, face, vertex));
    ASSERT_TRUE(milkshapeViewerNormals(file.get(), 0, face, vertex));
    EXPECT_EQ(vertex[3 * 16] + vertex[3 * 16 + 1] + vertex[3 * 16 + 2], 0.0f) << "the unused vertex";
}

} // namespace
