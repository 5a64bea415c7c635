/*
 * Generates the benchmark's model and TGA files from integer arithmetic and hashed coordinates,
 * with no random state, so a layout or recipe fixes every byte. layoutFor turns a wanted triangle
 * count into a grid, and both model writers walk that grid through gridVertex and quadTriangles,
 * building one line at a time in a LineBuffer. Vertices are recomputed where needed, not stored,
 * so memory use stays small whatever the model's size. The writers carry a success flag through
 * their loops, stop at the first failed write and report through closeFile. The TGA writer fills
 * one row of pixels at a time and writes it raw or as run-length packets.
 */
#include "bench_data.h"

#include "tga_encode.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

// Every number is computed in whole millionths and printed from them, so the
// files are the same on every machine and both model formats carry the very
// same text for each value.
static const int64_t MICRO = 1000000;

// Alternates shifts with odd multiplications. Each step can be undone modulo 2^32, so different
// inputs give different outputs; zero stays zero, which is why hash3 adds constants before mixing.
static uint32_t mixBits(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// Each argument is scaled or offset differently before the results are combined, so that swapped
// coordinates such as (1, 2) and (2, 1) do not simply give the same noise. Unsigned overflow wraps
// by definition, so the result is the same everywhere.
static uint32_t hash3(uint32_t a, uint32_t b, uint32_t c)
{
    return mixBits(a * 0x9e3779b9U ^ mixBits(b + 0x632be5abU) ^ mixBits(c * 0x85ebca6bU + 1));
}

// ---- layout ----

MeshLayout layoutFor(uint64_t triangles, bool manyMeshes)
{
    // For 10000 triangles in many meshes: (10000 + 500) / 1000 = 10 meshes of 500 quads, side =
    // ceil(22.4) = 23 and rows = 522 / 23 = 22, so 506 quads or 1012 triangles a mesh, 10120 in
    // all. Callers must therefore compare against layoutTriangles, not the count they asked for.
    MeshLayout layout = {1, 1, 1};
    uint64_t perMesh = triangles;
    if (manyMeshes && triangles > TRIANGLES_PER_PART) {
        layout.meshCount = static_cast<uint32_t>((triangles + TRIANGLES_PER_PART / 2) / TRIANGLES_PER_PART);
        perMesh = TRIANGLES_PER_PART;
    }
    // At least one quad, so that a request for 0 or 1 triangles does not make side zero and the
    // division for the rows fail.
    uint64_t quads = perMesh / 2 > 0 ? perMesh / 2 : 1;
    uint32_t side = static_cast<uint32_t>(std::ceil(std::sqrt(static_cast<double>(quads))));
    layout.columns = side;
    layout.rows = static_cast<uint32_t>((quads + side - 1) / side);
    return layout;
}

// Widening the first factor makes the whole product 64-bit; a layout of many large meshes could
// overflow 32 bits otherwise.
uint64_t layoutTriangles(MeshLayout layout)
{
    return uint64_t{layout.meshCount} * layout.columns * layout.rows * 2;
}

// A row of n quads has n + 1 vertices. Meshes share no vertices, not even along the edges where
// their tiles meet.
uint64_t layoutVertices(MeshLayout layout)
{
    return uint64_t{layout.meshCount} * (layout.columns + 1) * (layout.rows + 1);
}

// That is 32 bytes a vertex and 24 a triangle: a single quad takes 4 × 32 + 2 × 24 = 176 bytes.
// printPeakTable checks the loaded arrays against this sum, so it must follow any change to the
// reader's arrays.
uint64_t layoutArrayBytes(MeshLayout layout)
{
    return layoutVertices(layout) * (3 + 3 + 2) * sizeof(float) +
           layoutTriangles(layout) * (3 * sizeof(int32_t) + 3 * sizeof(float));
}

// ---- vertices ----

struct GridVertex {
    int64_t x, y, z; // millionths of a model unit
    int64_t u, v;    // millionths
    int64_t nx, ny, nz;
};

// The meshes tile a square of 20 × 20 units; each is a bumpy patch.
static GridVertex gridVertex(MeshLayout layout, uint32_t mesh, uint32_t i, uint32_t j)
{
    // The smallest square of tiles that holds all meshes; some tiles may stay empty. Ten meshes
    // give 4 tiles a side, each 5 units wide, and mesh 5 lands in column 1, row 1 with its origin
    // at (-5, -5).
    uint32_t tiles = static_cast<uint32_t>(std::ceil(std::sqrt(static_cast<double>(layout.meshCount))));
    int64_t tileSize = 20 * MICRO / tiles;
    int64_t originX = -10 * MICRO + (mesh % tiles) * tileSize;
    int64_t originY = -10 * MICRO + (mesh / tiles) * tileSize;
    // One hash supplies all three offsets from different bit ranges: up to 0.001 unit either way
    // for x and y, and 0.0005 for z. It depends only on mesh, i and j, so every call for the same
    // vertex returns the same numbers.
    uint32_t noise = hash3(mesh, i, j);
    GridVertex g;
    // Multiplying before dividing keeps the steps exact to a millionth and makes the last column,
    // i == columns, land on the tile's far edge before noise is added.
    g.x = originX + tileSize * i / layout.columns + static_cast<int64_t>(noise % 2001) - 1000;
    g.y = originY + tileSize * j / layout.rows + static_cast<int64_t>((noise >> 11) % 2001) - 1000;
    // A shallow bowl, in millionths: (x² + y²) / 40 units.
    g.z = (g.x / 1000) * (g.x / 1000) / 40 + (g.y / 1000) * (g.y / 1000) / 40 +
          static_cast<int64_t>((noise >> 22) % 1001) - 500;
    // Runs from 0 at the first column to exactly 1000000 at the last; no noise is added here.
    g.u = MICRO * i / layout.columns;
    g.v = MICRO * j / layout.rows;
    // The bowl's slope, roughly normalised; the reader drops it anyway.
    double dx = -static_cast<double>(g.x) / (20.0 * MICRO);
    double dy = -static_cast<double>(g.y) / (20.0 * MICRO);
    // The 1.0 is the normal's unscaled z, so the length is never below 1 and the divisions need no
    // zero check. At x = 10, y = 0 the slope gives -0.5, the length is about 1.118, and the normal
    // becomes (-447214, 0, 894427).
    double length = std::sqrt(dx * dx + dy * dy + 1.0);
    g.nx = std::llround(dx / length * MICRO);
    g.ny = std::llround(dy / length * MICRO);
    g.nz = std::llround(1.0 / length * MICRO);
    return g;
}

// ---- text output ----

// A line under construction; numbers are formatted by hand for speed.
struct LineBuffer {
    // Not null-terminated: length alone marks the end. The put functions append without checking
    // the room left, so a caller must keep a line, with its newline, within 256 characters.
    char text[256];
    size_t length;
};

static void putText(LineBuffer* line, const char* text)
{
    size_t n = std::strlen(text);
    std::memcpy(line->text + line->length, text, n);
    line->length += n;
}

// Digits come out lowest first and are copied back in reverse. The do-while makes zero print as
// "0"; 24 places are enough for the 20 digits of the largest 64-bit value.
static void putUnsigned(LineBuffer* line, uint64_t value)
{
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (count > 0)
        line->text[line->length++] = digits[--count];
}

// A value in millionths as "%f" prints it: sign, whole part, six decimals.
static void putMicro(LineBuffer* line, int64_t micro)
{
    // The sign is written separately because the whole part can be zero: -500000 / MICRO is 0, and
    // the minus of -0.500000 would be lost.
    if (micro < 0) {
        line->text[line->length++] = '-';
        micro = -micro;
    }
    putUnsigned(line, static_cast<uint64_t>(micro / MICRO));
    line->text[line->length++] = '.';
    int64_t fraction = micro % MICRO;
    // Walks the scale from 100000 down to 1, so leading zeros are kept: -1050 prints as -0.001050.
    for (int64_t scale = MICRO / 10; scale > 0; scale /= 10)
        line->text[line->length++] = static_cast<char>('0' + fraction / scale % 10);
}

static void putSpace(LineBuffer* line)
{
    line->text[line->length++] = ' ';
}

// Values in millionths, one space between each.
static void putMicros(LineBuffer* line, std::initializer_list<int64_t> values)
{
    bool first = true;
    for (int64_t value : values) {
        if (!first)
            putSpace(line);
        putMicro(line, value);
        first = false;
    }
}

// Empties the buffer whether or not the write succeeded, so callers reuse one LineBuffer for line
// after line without clearing it.
static bool writeLine(FILE* file, LineBuffer* line)
{
    line->text[line->length++] = '\n';
    bool written = std::fwrite(line->text, 1, line->length, file) == line->length;
    line->length = 0;
    return written;
}

static bool writeText(FILE* file, const char* text)
{
    return std::fputs(text, file) >= 0;
}

// Row by row, with i running fastest. The loops that write vertices use the same order, and the
// triangles point at the wrong vertices if either side changes alone.
static uint32_t vertexIndex(MeshLayout layout, uint32_t i, uint32_t j)
{
    return j * (layout.columns + 1) + i;
}

// The two triangles of quad (i, j), counter-clockwise seen from +z.
static void quadTriangles(MeshLayout layout, uint32_t i, uint32_t j, uint32_t corners[6])
{
    uint32_t a = vertexIndex(layout, i, j);
    uint32_t b = vertexIndex(layout, i + 1, j);
    uint32_t c = vertexIndex(layout, i + 1, j + 1);
    uint32_t d = vertexIndex(layout, i, j + 1);
    // Both triangles share the diagonal from a to c. In a mesh one quad wide, quad (0, 0) has a =
    // 0, b = 1, c = 3, d = 2 and gives 0 1 3 and 0 3 2.
    uint32_t order[6] = {a, b, c, a, c, d};
    std::memcpy(corners, order, sizeof order);
}

// Closes the file even after a failed write. The result of fclose counts too, because buffered
// data may only reach the disk there, and a full disk can show up this late.
static bool closeFile(FILE* file, bool written)
{
    bool closed = std::fclose(file) == 0;
    return written && closed;
}

// ---- MilkShape 3D ASCII ----

static bool writeMilkshapeMesh(FILE* file, MeshLayout layout, uint32_t mesh)
{
    LineBuffer line = {};
    bool ok = true;
    uint32_t vertexCount = (layout.columns + 1) * (layout.rows + 1);
    // The -1 is the material index, none, which goes with the "Materials: 0" section that
    // writeMilkshapeModel adds after the meshes.
    putText(&line, "\"part");
    putUnsigned(&line, mesh);
    putText(&line, "\" 0 -1");
    ok = ok && writeLine(file, &line);
    putUnsigned(&line, vertexCount);
    ok = ok && writeLine(file, &line);
    for (uint32_t j = 0; ok && j <= layout.rows; j++)
        for (uint32_t i = 0; ok && i <= layout.columns; i++) {
            GridVertex g = gridVertex(layout, mesh, i, j);
            putText(&line, "0 ");
            putMicros(&line, {g.x, g.y, g.z, g.u, g.v});
            putText(&line, " -1");
            ok = writeLine(file, &line);
        }
    // The normals form their own counted list. Writing one per vertex, in vertex order, lets the
    // triangle lines below use the same index for both.
    putUnsigned(&line, vertexCount);
    ok = ok && writeLine(file, &line);
    for (uint32_t j = 0; ok && j <= layout.rows; j++)
        for (uint32_t i = 0; ok && i <= layout.columns; i++) {
            GridVertex g = gridVertex(layout, mesh, i, j);
            putMicros(&line, {g.nx, g.ny, g.nz});
            ok = writeLine(file, &line);
        }
    putUnsigned(&line, uint64_t{layout.columns} * layout.rows * 2);
    ok = ok && writeLine(file, &line);
    for (uint32_t j = 0; ok && j < layout.rows; j++)
        for (uint32_t i = 0; ok && i < layout.columns; i++) {
            uint32_t corners[6];
            quadTriangles(layout, i, j, corners);
            for (int t = 0; ok && t < 2; t++) {
                // Points at the three corners of triangle t; the two passes write these indices
                // twice, for instance "0 0 1 3 0 1 3 1" for the first triangle of a mesh one quad
                // wide.
                const uint32_t* c = &corners[3 * t];
                putText(&line, "0 ");
                for (int pass = 0; pass < 2; pass++) // vertex, then normal indices
                    for (int k = 0; k < 3; k++) {
                        putUnsigned(&line, c[k]);
                        putSpace(&line);
                    }
                putText(&line, "1");
                ok = writeLine(file, &line);
            }
        }
    return ok;
}

bool writeMilkshapeModel(const char* path, MeshLayout layout)
{
    FILE* file = std::fopen(path, "wb");
    if (!file)
        return false;
    char meshes[64];
    std::snprintf(meshes, sizeof meshes, "Meshes: %u\n", layout.meshCount);
    bool ok = writeText(file, "// MilkShape 3D ASCII\n\nFrames: 30\nFrame: 1\n\n") &&
              writeText(file, meshes);
    for (uint32_t m = 0; ok && m < layout.meshCount; m++)
        ok = writeMilkshapeMesh(file, layout, m);
    ok = ok && writeText(file, "\nMaterials: 0\n\nBones: 0\nGroupComments: 0\n"
                               "MaterialComments: 0\nBoneComments: 0\nModelComment: 0\n");
    return closeFile(file, ok);
}

// ---- OBJ ----

static bool writeObjMesh(FILE* file, MeshLayout layout, uint32_t mesh, uint64_t firstVertex)
{
    LineBuffer line = {};
    putText(&line, "o part");
    putUnsigned(&line, mesh);
    bool ok = writeLine(file, &line);
    for (uint32_t j = 0; ok && j <= layout.rows; j++)
        for (uint32_t i = 0; ok && i <= layout.columns; i++) {
            GridVertex g = gridVertex(layout, mesh, i, j);
            putText(&line, "v ");
            putMicros(&line, {g.x, g.y, g.z});
            ok = writeLine(file, &line);
        }
    // Same order as the positions, so position and texture coordinate of a vertex share one index
    // in the face lines.
    for (uint32_t j = 0; ok && j <= layout.rows; j++)
        for (uint32_t i = 0; ok && i <= layout.columns; i++) {
            GridVertex g = gridVertex(layout, mesh, i, j);
            putText(&line, "vt ");
            putMicros(&line, {g.u, g.v});
            ok = writeLine(file, &line);
        }
    for (uint32_t j = 0; ok && j < layout.rows; j++)
        for (uint32_t i = 0; ok && i < layout.columns; i++) {
            uint32_t corners[6];
            quadTriangles(layout, i, j, corners);
            for (int t = 0; ok && t < 2; t++) {
                putText(&line, "f");
                for (int k = 0; k < 3; k++) {
                    // OBJ indices run on through the whole file instead of starting again with
                    // each object. With 24 × 23 = 552 vertices a mesh, corner 0 of mesh 1 is 552 +
                    // 0 + 1 = 553.
                    uint64_t index = firstVertex + corners[3 * t + k] + 1; // OBJ counts from 1
                    putSpace(&line);
                    putUnsigned(&line, index);
                    putText(&line, "/");
                    putUnsigned(&line, index);
                }
                ok = writeLine(file, &line);
            }
        }
    return ok;
}

bool writeObjModel(const char* path, MeshLayout layout)
{
    FILE* file = std::fopen(path, "wb");
    if (!file)
        return false;
    bool ok = writeText(file, "# grid meshes for the load benchmark\n");
    uint64_t perMesh = uint64_t{layout.columns + 1} * (layout.rows + 1);
    for (uint32_t m = 0; ok && m < layout.meshCount; m++)
        ok = writeObjMesh(file, layout, m, perMesh * m);
    return closeFile(file, ok);
}

// ---- TGA ----

static uint8_t clampByte(int32_t value)
{
    return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// One pixel as the file stores it: B, G, R(, A).
static void tgaPixel(TgaRecipe recipe, int32_t x, int32_t y, uint8_t out[4])
{
    if (recipe.content == CONTENT_PHOTO) {
        // Smooth gradients under sensor-like noise: almost no two neighbours
        // are equal, so run-length data is mostly raw packets.
        uint32_t noise = hash3(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 7);
        // Five bits of the hash give a shift of -16 to 15. Each channel takes its own five bits,
        // so the channels vary independently; clampByte catches sums that leave 0 to 255 near the
        // ends of a gradient.
        int32_t n0 = static_cast<int32_t>(noise & 31) - 16;
        int32_t n1 = static_cast<int32_t>((noise >> 5) & 31) - 16;
        int32_t n2 = static_cast<int32_t>((noise >> 10) & 31) - 16;
        out[0] = clampByte(x * 255 / recipe.side + n0);
        out[1] = clampByte(y * 255 / recipe.side + n1);
        out[2] = clampByte((x + y) * 255 / (2 * recipe.side) + n2);
        out[3] = clampByte(200 + static_cast<int32_t>((noise >> 15) & 63) - 32);
    } else {
        // Large areas of one colour, as in drawn or rendered textures.
        static const uint8_t palette[6][4] = {
            {30, 60, 200, 255}, {240, 240, 240, 255}, {20, 20, 20, 128},
            {90, 160, 60, 255}, {200, 120, 40, 0},    {128, 128, 128, 255},
        };
        // Integer division gives all pixels of a 300 × 150 block the same hash input, hence one
        // colour. Adjoining blocks can draw the same palette entry and merge into a larger area.
        uint32_t area = hash3(static_cast<uint32_t>(x / 300), static_cast<uint32_t>(y / 150), 3);
        std::memcpy(out, palette[area % 6], 4);
    }
}

bool writeTga(const char* path, TgaRecipe recipe)
{
    FILE* file = std::fopen(path, "wb");
    if (!file)
        return false;
    int32_t bytesPerPixel = recipe.bitsPerPixel / 8;
    // Zeroed first, so the fields not set below mean no image ID, no colour map and an origin of
    // 0, 0.
    uint8_t header[18] = {};
    header[2] = recipe.runLength ? 10 : 2;
    // Width and height are stored low byte first in 16 bits: 2048 becomes 0x00, 0x08. A side must
    // therefore stay below 65536.
    header[12] = static_cast<uint8_t>(recipe.side & 0xFF);
    header[13] = static_cast<uint8_t>(recipe.side >> 8);
    header[14] = header[12];
    header[15] = header[13];
    header[16] = static_cast<uint8_t>(recipe.bitsPerPixel);
    // Rows from the top, so that readers which honour the origin bit and
    // readers which do not give the same buffer.
    header[17] = static_cast<uint8_t>(0x20 | (bytesPerPixel == 4 ? 8 : 0));
    size_t rowBytes = static_cast<size_t>(recipe.side) * bytesPerPixel;
    uint8_t* row = new uint8_t[rowBytes];
    // Packets can take more room than the raw pixels when few neighbours are equal, so the size
    // comes from the encoder's own bound, not from rowBytes.
    uint8_t* packets = new uint8_t[tgaRowPacketsBound(recipe.side, bytesPerPixel)];
    bool ok = std::fwrite(header, 1, sizeof header, file) == sizeof header;
    for (int32_t y = 0; ok && y < recipe.side; y++) {
        for (int32_t x = 0; x < recipe.side; x++) {
            uint8_t pixel[4];
            tgaPixel(recipe, x, y, pixel);
            // tgaPixel fills four bytes in any case; for 24-bit images only the first three are
            // copied and the alpha is dropped.
            std::memcpy(row + static_cast<size_t>(x) * bytesPerPixel, pixel,
                        static_cast<size_t>(bytesPerPixel));
        }
        if (recipe.runLength) {
            size_t length = encodeTgaRow(row, recipe.side, bytesPerPixel, packets);
            ok = std::fwrite(packets, 1, length, file) == length;
        } else {
            ok = std::fwrite(row, 1, rowBytes, file) == rowBytes;
        }
    }
    delete[] row;
    delete[] packets;
    return closeFile(file, ok);
}
