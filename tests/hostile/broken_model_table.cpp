/*
 * Builds a table of damaged MilkShape 3D ASCII models, each paired with the exact outcome a reader
 * must give for it. Most rows start from one well-formed list of lines, which small helpers copy,
 * change, cut short or extend and then join into the bytes of a file; a few are random bytes or an
 * image. The expected text of a refused file starts with the line number of the fault, so the
 * helpers work in whole lines and keep the numbering predictable. The base lines, the image and
 * the echo text are namespace-scope objects built at run time, so the table must not be requested
 * from another file's static initialiser, which could run before they exist.
 */
#include "broken_model_table.h"
#include "test_files.h"

#include <random>

// A well-formed model; cases break it in one place. Line numbers at the right.
const std::vector<std::string> BASE = {
    "// MilkShape 3D ASCII",          // 1
    "",                               // 2
    "Frames: 30",                     // 3
    "Frame: 1",                       // 4
    "",                               // 5
    "Meshes: 1",                      // 6
    "\"hull\" 0 0",                   // 7
    "3",                              // 8
    "0 0.0 0.0 0.0 0.0 0.0 -1",       // 9
    "0 1.0 0.0 0.0 1.0 0.0 -1",       // 10
    "0 0.0 1.0 0.0 0.0 1.0 -1",       // 11
    "1",                              // 12
    "0.0 0.0 1.0",                    // 13
    "1",                              // 14
    "0 0 1 2 0 0 0 1",                // 15
    "",                               // 16
    "Materials: 1",                   // 17
    "\"paint\"",                      // 18
    "0.2 0.2 0.2 1.0",                // 19
    "0.8 0.8 0.8 1.0",                // 20
    "0.0 0.0 0.0 1.0",                // 21
    "0.1 0.1 0.1 1.0",                // 22
    "0.0",                            // 23
    "1.0",                            // 24
    "\"t.tga\"",                      // 25
    "\"\"",                           // 26
    "",                               // 27
    "Bones: 0",                       // 28
};

// A 2 × 2 raw RGB image that loads without a message.
const std::string SMALL_TGA = std::string("\0\0\2\0\0\0\0\0\0\0\0\0\2\0\2\0\x18\0", 18) +
                              std::string(12, '\x40');

// Ends each line with "\n", the last one too, so the result stops exactly at a line boundary. A
// case that needs a half-written last line appends it to the result itself.
std::string join(const std::vector<std::string>& lines, size_t count)
{
    std::string text;
    // Both bounds are needed: the header's default count of SIZE_MAX means all lines, and the size
    // test stops the loop there. With count 3 the indices 0 to 2 are taken and the text ends after
    // "Frames: 30\n"; count 0 gives an empty file.
    for (size_t i = 0; i < lines.size() && i < count; i++)
        text += lines[i] + "\n";
    return text;
}

std::string firstLines(size_t count)
{
    return join(BASE, count);
}

// BASE with line `line` (from 1) replaced.
std::vector<std::string> withLine(int line, const std::string& text)
{
    // Works on a copy, because each case must start from the unbroken model and not from the
    // damage of the one before.
    std::vector<std::string> lines = BASE;
    lines[line - 1] = text;
    return lines;
}

std::string with(int line, const std::string& text)
{
    return join(withLine(line, text));
}

// Gives bytes from `low` to `high`, both included; `high` must not be below `low`, or the modulus
// could become zero. The ranges the table uses, '!' to '~' and '\x80' to '\xff', leave out '\n',
// so the junk is a single line and the expected line numbers hold.
std::string junk(size_t length, char low, char high, unsigned seed)
{
    // The standard fixes the sequence mt19937 gives for a seed, and the plain modulo below avoids
    // the library distributions, whose results may differ between implementations. The same seed
    // therefore gives the same file on each run.
    std::mt19937 random(seed);
    std::string bytes(length, '\0');
    // For '!' (33) to '~' (126) the modulus is 94, so 0 to 93 is added to 33. Where char is
    // signed, '\x80' and '\xff' are -128 and -1: the modulus is 128 and the sum runs from -128 to
    // -1. The addition is unsigned and may wrap, but the cast keeps the low byte, which is the one
    // wanted.
    for (char& c : bytes)
        c = static_cast<char>(low + random() % (high - low + 1));
    return bytes;
}

// Takes `text` by value and edits that copy, so the caller's string stays as it was. `from` must
// not be empty: an empty string is found at each position, and the search would never end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    // The search goes on behind the inserted text. Otherwise a replacement that contains `from`,
    // such as "\r\n" for "\n", would be found again and again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Lines longer than a read block before the fault: dropped, kept, skipped.
static std::string longLinesBeforeTheFault()
{
    std::vector<std::string> lines = BASE;
    lines[2] = std::string(3000000, '#');
    lines[8] += std::string(600000, ' ');
    lines[12] = std::string(1000000, '#');
    lines[14] = "0 0 1 7 0 0 0 1";
    return join(lines);
}

const std::string ECHO_AND_TEXTURE = "Materials: 1\n\n";


// Builds a new table on each call. A row has either a fault or printed text, and an empty fault is
// what tells the tests that the file must load. The name becomes part of the GoogleTest name and
// of the case's folder, so it must be unique and hold only letters, digits and underscores.
std::vector<BrokenModel> brokenModels()
{
    const std::string longName(300, 'a');
    return {
        // Counts missing, negative, far beyond the file, and past 32 bits.
        {"MeshCountMissing", with(6, "Meshes:"), "6: the mesh count is missing", ""},
        {"MeshCountLineEmpty", with(6, ""), "6: the mesh count is missing", ""},
        {"MeshCountNotANumber", with(6, "Meshes: one"), "6: the mesh count is missing", ""},
        {"MeshCountNegative", with(6, "Meshes: -1"), "6: the mesh count is negative (-1)", ""},
        {"MeshCountMostNegative", with(6, "Meshes: -2147483648"),
         "6: the mesh count is negative (-2147483648)", ""},
        {"MeshCountTooLarge", with(6, "Meshes: 1000"),
         "6: the mesh count (1000) is more than the rest of the file can hold", ""},
        {"MeshCountHexTooLarge", with(6, "Meshes: 0x7fffffff"),
         "6: the mesh count (2147483647) is more than the rest of the file can hold", ""},
        {"MeshCountHuge", with(6, "Meshes: 2147483647"),
         "6: the mesh count (2147483647) is more than the rest of the file can hold", ""},
        {"MeshCountWrapsNegative", with(6, "Meshes: 4294967295"), "6: the mesh count is negative (-1)", ""},
        {"MeshCountHexWrapsNegative", with(6, "Meshes: 0xffffffff"),
         "6: the mesh count is negative (-1)", ""},
        {"MeshCountPast32Bits", with(6, "Meshes: 0x100000002"),
         "16: the header of mesh 1 needs 2 numbers after the name, has 0", ""},
        {"VertexCountMissing", with(8, "many"), "8: the vertex count of mesh 0 is missing", ""},
        {"VertexCountNegative", with(8, "-3"), "8: the vertex count of mesh 0 is negative (-3)", ""},
        {"VertexCountMostNegative", with(8, "-2147483648"),
         "8: the vertex count of mesh 0 is negative (-2147483648)", ""},
        {"VertexCountTooLarge", with(8, "100000"),
         "8: the vertex count of mesh 0 (100000) is more than the rest of the file can hold", ""},
        {"VertexCountHuge", with(8, "0x7fffffff"),
         "8: the vertex count of mesh 0 (2147483647) is more than the rest of the file can hold", ""},
        {"NormalCountMissing", with(12, ""), "12: the normal count of mesh 0 is missing", ""},
        {"NormalCountNegative", with(12, "-0x2"), "12: the normal count of mesh 0 is negative (-2)", ""},
        {"NormalCountTooLarge", with(12, "1000"),
         "12: the normal count of mesh 0 (1000) is more than the rest of the file can hold", ""},
        {"NormalCountHuge", with(12, "2147483647"),
         "12: the normal count of mesh 0 (2147483647) is more than the rest of the file can hold", ""},
        {"TriangleCountMissing", with(14, "x"), "14: the triangle count of mesh 0 is missing", ""},
        {"TriangleCountNegative", with(14, "-1"), "14: the triangle count of mesh 0 is negative (-1)", ""},
        {"TriangleCountTooLarge", with(14, "100"),
         "14: the triangle count of mesh 0 (100) is more than the rest of the file can hold", ""},
        {"TriangleCountHuge", with(14, "017777777777"),
         "14: the triangle count of mesh 0 (2147483647) is more than the rest of the file can hold", ""},
        {"MaterialCountMissing", with(17, "Materials:"), "17: the material count is missing", ""},
        {"MaterialCountNegative", with(17, "Materials: -5"), "17: the material count is negative (-5)", ""},
        {"MaterialCountMinusSeven", with(17, "Materials: -7"), "17: the material count is negative (-7)",
         ""},
        {"MaterialCountTooLarge", with(17, "Materials: 50"),
         "17: the material count (50) is more than the rest of the file can hold", ""},
        {"MaterialCountHuge", with(17, "Materials: 2147483647"),
         "17: the material count (2147483647) is more than the rest of the file can hold", ""},

        // Counts a little larger than what follows: the next section is
        // taken for the missing item.
        {"OneVertexMore", with(8, "4"), "12: vertex 3 of mesh 0 needs 6 numbers, has 1", ""},
        // The triangle line is skipped as a normal and "0 0 1 2 ..." read
        // as a count of 0 triangles: a well-formed file again.
        {"OneNormalMore", with(12, "2"), "", ECHO_AND_TEXTURE},
        {"OneTriangleMore", with(14, "2"), "16: triangle 1 of mesh 0 needs 4 numbers, has 0", ""},
        {"OneMeshMore", with(6, "Meshes: 2"),
         "16: the header of mesh 1 needs 2 numbers after the name, has 0", ""},
        {"OneMaterialMore", with(17, "Materials: 2"),
         "29: the file ends before the diffuse colour of material 1", ""},

        // The file cut short: after each section, and inside a few.
        {"EmptyFile", "", "1: the file ends before the mesh count", ""},
        {"CutInFileHeader", firstLines(3), "4: the file ends before the mesh count", ""},
        {"EndsBeforeMeshCount", firstLines(5), "6: the file ends before the mesh count", ""},
        {"MeshCountBeyondTheFile", firstLines(6),
         "6: the mesh count (1) is more than the rest of the file can hold", ""},
        {"CutAfterMeshHeader", firstLines(7), "8: the file ends before the vertex count of mesh 0", ""},
        {"CutAfterVertexCount", firstLines(8),
         "8: the vertex count of mesh 0 (3) is more than the rest of the file can hold", ""},
        {"EndsInVertices", firstLines(9), "10: the file ends before vertex 1 of mesh 0", ""},
        {"CutInVertices", firstLines(10), "11: the file ends before vertex 2 of mesh 0", ""},
        {"CutInsideAVertexLine", firstLines(9) + "0 1.0 0.0 0.", "10: vertex 1 of mesh 0 needs 6 numbers, has 4",
         ""},
        {"CutAfterVertices", firstLines(11), "12: the file ends before the normal count of mesh 0", ""},
        {"CutAfterNormalCount", firstLines(12), "13: the file ends before normal 0 of mesh 0", ""},
        {"EndsInNormals", firstLines(11) + "3\n0 0 1\n0 0 1\n", "15: the file ends before normal 2 of mesh 0",
         ""},
        {"CutAfterNormals", firstLines(13), "14: the file ends before the triangle count of mesh 0", ""},
        {"TriangleCountBeyondTheFile", firstLines(14),
         "14: the triangle count of mesh 0 (1) is more than the rest of the file can hold", ""},
        {"EndsInTriangles", firstLines(13) + "2\n0 0 1 2 0 0 0 1\n",
         "16: the file ends before triangle 1 of mesh 0", ""},
        {"CutAfterTriangles", firstLines(15), "16: the file ends before the material count", ""},
        {"EndsBeforeMeshHeader", join(withLine(6, "Meshes: 2"), 15),
         "16: the file ends before the header of mesh 1", ""},
        {"CutAfterEmptyLine", firstLines(16), "17: the file ends before the material count", ""},
        {"MaterialCountBeyondTheFile", firstLines(17),
         "17: the material count (1) is more than the rest of the file can hold", ""},
        {"EndsAfterMaterialName", firstLines(17) + std::string(20, '#') + "\n",
         "19: the file ends before the ambient colour of material 0", ""},
        {"CutAfterDiffuse", firstLines(20), "21: the file ends before the specular colour of material 0",
         ""},
        {"EndsInMaterial", firstLines(22), "23: the file ends before the shininess of material 0", ""},
        {"CutBeforeTextureName", firstLines(24), "25: the file ends before the texture name of material 0",
         ""},
        // The alpha-map line is never read: a file may end without it.
        {"CutAfterTextureName", firstLines(25), "", ECHO_AND_TEXTURE},
        {"EndsInTextureLine", firstLines(24) + BASE[24], "", ECHO_AND_TEXTURE},
        {"EndsBeforeAlphaMapOfFirstOfTwo", join(withLine(17, "Materials: 2"), 25),
         "26: the file ends before the name of material 1", ""},
        {"CutAfterLastMaterial", firstLines(26), "", ECHO_AND_TEXTURE},

        // Lines that do not hold what their place asks for.
        {"MeshHeaderWithoutNumbers", with(7, "\"box\""),
         "7: the header of mesh 0 needs 2 numbers after the name, has 0", ""},
        {"MeshHeaderWithoutMaterialIndex", with(7, "\"box\" 0"),
         "7: the header of mesh 0 needs 2 numbers after the name, has 1", ""},
        {"MeshHeaderUnquotedNameWithBlank", with(7, "my box 0 0"),
         "7: the header of mesh 0 needs 2 numbers after the name, has 0", ""},
        {"MeshHeaderEmpty", with(7, ""), "7: the header of mesh 0 needs 2 numbers after the name, has 0", ""},
        {"MeshNameWithoutClosingQuote", with(7, "\"box 0 0"), "", ECHO_AND_TEXTURE}, // the word "box, then 0 0
        {"VertexLineShort", with(10, "0 1.0 0.0 0.0 1.0"), "10: vertex 1 of mesh 0 needs 6 numbers, has 5",
         ""},
        {"VertexLineBadNumber", with(10, "0 1.0 abc 0.0 1.0 0.0 -1"),
         "10: vertex 1 of mesh 0 needs 6 numbers, has 2", ""},
        {"VertexLineEmpty", with(11, ""), "11: vertex 2 of mesh 0 needs 6 numbers, has 0", ""},
        {"TriangleLineShort", with(15, "0 0 1"), "15: triangle 0 of mesh 0 needs 4 numbers, has 3", ""},
        {"DiffuseColourShort", with(20, "0.8 0.8"),
         "20: the diffuse colour of material 0 needs 3 numbers, has 2", ""},
        {"EmissiveColourMissing", with(22, ""),
         "22: the emissive colour of material 0 needs 3 numbers, has 0", ""},
        {"NumbersOutOfFloatRange", with(10, "0 1e39 -1e39 nan inf 0x1p-200 -1"), "", ECHO_AND_TEXTURE},

        // Long lines and long names.
        {"LongHeaderLine", with(1, std::string(1 << 20, '/')), "", ECHO_AND_TEXTURE},
        {"LongQuotedMeshName", with(7, "\"" + std::string(100000, 'n') + " wing\" 0 0"), "",
         ECHO_AND_TEXTURE},
        {"LongMeshWord", with(7, std::string(100000, 'n') + " 0 0"), "", ECHO_AND_TEXTURE},
        {"LongVertexLine", with(9, "0" + std::string(600000, ' ') + "0.0 0.0 0.0 0.0 0.0 -1"), "",
         ECHO_AND_TEXTURE},
        {"LongNumber", with(9, "0 1" + std::string(100000, '0') + " 0.0 0.0 0.0 0.0 -1"), "",
         ECHO_AND_TEXTURE},
        {"LongTextureName", with(25, "\"" + longName + "\""), "",
         ECHO_AND_TEXTURE + "File not found - " + longName + "\n"},
        {"TextureNameWithoutClosingQuote", with(25, "\"t.tga"), "", ECHO_AND_TEXTURE},
        {"LongMaterialLabel", with(17, std::string(5000, 'M') + " 1"), "",
         std::string(5000, 'M') + " 1\n\n"},
        {"LongLineInsideFault", with(10, "0 1.0 0.0" + std::string(400000, ' ') + "x"),
         "10: vertex 1 of mesh 0 needs 6 numbers, has 3", ""},
        {"LongLinesBeforeTheFault", longLinesBeforeTheFault(),
         "15: triangle corner 7 is outside the mesh's 3 vertices", ""},

        // Indices outside their tables.
        {"CornerAtVertexCount", with(15, "0 3 1 2 0 0 0 1"),
         "15: triangle corner 3 is outside the mesh's 3 vertices", ""},
        {"TriangleCornerPastTheVertices", with(15, "0 0 1 3 0 0 0 1"),
         "15: triangle corner 3 is outside the mesh's 3 vertices", ""},
        {"TriangleCornerNegative", with(15, "0 -1 1 2 0 0 0 1"),
         "15: triangle corner -1 is outside the mesh's 3 vertices", ""},
        {"CornerMostNegative", with(15, "0 0 -2147483648 2 0 0 0 1"),
         "15: triangle corner -2147483648 is outside the mesh's 3 vertices", ""},
        {"TriangleCornerOctal", with(15, "0 0 1 010 0 0 0 1"),
         "15: triangle corner 8 is outside the mesh's 3 vertices", ""},
        {"TriangleCornerHex", with(15, "0 0x10 1 2 0 0 0 1"),
         "15: triangle corner 16 is outside the mesh's 3 vertices", ""},
        {"CornerHuge", with(15, "0 0 1 0x7fffffff 0 0 0 1"),
         "15: triangle corner 2147483647 is outside the mesh's 3 vertices", ""},
        {"CornerInMeshWithoutVertices",
         join({BASE[0], BASE[1], BASE[2], BASE[3], BASE[4], "Meshes: 1", "\"empty\" 0 0", "0", "0",
               "1", "0 0 0 0 0 0 0 1"}),
         "11: triangle corner 0 is outside the mesh's 0 vertices", ""},
        {"MaterialIndexPastTheTable", with(7, "\"hull\" 0 7"), "", ECHO_AND_TEXTURE},
        {"MaterialIndexMostNegative", with(7, "\"hull\" 0 -2147483648"), "", ECHO_AND_TEXTURE},

        // NUL bytes.
        {"NulInDroppedLine", with(3, std::string("Fra\0mes: 30", 11)), "", ECHO_AND_TEXTURE},
        {"NulInMeshCountLine", with(6, std::string("Meshes:\0 1", 10)), "6: the mesh count is missing", ""},
        {"NulInVertexLine", with(10, std::string("0 1.0\0 0.0 0.0 1.0 0.0 -1", 25)),
         "10: vertex 1 of mesh 0 needs 6 numbers, has 2", ""},
        {"NulInTextureName", with(25, std::string("\"t.tga\0junk\"", 12)), "", ECHO_AND_TEXTURE},
        {"OnlyNulBytes", std::string(4096, '\0'), "2: the file ends before the mesh count", ""},

        // Binary junk and foreign line ends.
        {"JunkWithoutLineEnds", junk(4096, '\x80', '\xff', 1), "2: the file ends before the mesh count", ""},
        {"SixLinesOfJunk",
         junk(40, '!', '~', 2) + "\n" + junk(40, '!', '~', 3) + "\n\n\n\n" + junk(40, '!', '~', 4) + "\n",
         "6: the mesh count is missing", ""},
        {"JunkAfterMeshCount", firstLines(6) + junk(1000, '\x80', '\xff', 5),
         "7: the header of mesh 0 needs 2 numbers after the name, has 0", ""},
        {"ImageBytesAsModel", SMALL_TGA, "2: the file ends before the mesh count", ""},
        {"CarriageReturnLineEnds", replaceAll(join(BASE), "\n", "\r"),
         "2: the file ends before the mesh count", ""},
        {"CrLfLineNumbers", withCrLf(with(15, "0 0 1 5 0 0 0 1")),
         "15: triangle corner 5 is outside the mesh's 3 vertices", ""},
    };
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BrokenModel, here the global one. Without it a parameter would be shown as a dump of the
// object's raw bytes.
void PrintTo(const BrokenModel& c, std::ostream* out)
{
    *out << c.name;
}
