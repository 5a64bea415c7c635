// glTF 2.0 and GLB into the MilkShape 3D ASCII record. tinygltf parses the
// JSON and fetches the buffers through the callbacks below, which keep it
// inside IN's folder; everything it hands back is checked again here before
// a byte is read from a buffer, since it checks few ranges itself.
#include "import_output.h"
#include "paths.h"
#include "skin_import.h"

#include <nlohmann/json.hpp>
#include <tiny_gltf.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

namespace msa {

namespace {

// An accessor without a buffer view is zeros, made here: a cap keeps a
// hostile count from asking for the memory of the machine.
const size_t MOST_BUFFERLESS = size_t{1} << 24;
// With 64-bit sizes this leaves room for every product taken later: the widest element is 16
// floats of 4 bytes, and 2^30 of them come to 2^36 bytes, so count × width and count × element
// size cannot wrap.
const size_t MOST_ELEMENTS = size_t{1} << 30;
// Nodes may share a mesh, each bringing a copy: a cap on the vertices and
// corners of the whole model keeps a few bytes of JSON from multiplying one
// accessor without end.
const size_t MOST_MODEL_ELEMENTS = size_t{1} << 26;

// The reason travels up through nested calls that return false or null. importGltfBytes puts the
// path in front once at the end, so the messages below name only the mesh, accessor or node.
struct Failure {
    std::string message; // without the file's name
};

// What the file callbacks allow: files inside folder, named without "..".
struct FileAccess {
    std::string folder;
    // Set by importGltfFromMemory. fileExists and readWholeFile still run insideFolder first, so a
    // URI that climbs out is noted as refused in this mode too.
    bool noFiles = false; // bytes from memory: nothing beside them is read
    // Once this is not empty, parse fails even if tinygltf itself came through without the file.
    std::string refusal; // the first path refused, for the message
    // Filled in the order of reading, by readWholeFile for what tinygltf fetches and by
    // colourMapImage for pictures; importGltfBytes lists these after the model's own path.
    std::vector<std::string> read;
};

// True for an empty name, an absolute one, or one with ".." as a whole segment anywhere. "a/../b"
// is refused even though it would end up inside again, while "a..b/c" passes because no segment is
// exactly "..".
bool climbsOut(const std::string& relative)
{
    if (relative.empty() || relative[0] == '/')
        return true;
    size_t start = 0;
    // The bound is inclusive so that the segment after the last slash is looked at: in "a/.." the
    // second segment starts at 2 and ends at 4. The step past that end makes start size + 1, which
    // ends the loop.
    while (start <= relative.size()) {
        size_t slash = relative.find('/', start);
        if (slash == std::string::npos)
            slash = relative.size();
        if (relative.compare(start, slash - start, "..") == 0 && slash - start == 2)
            return true;
        start = slash + 1;
    }
    return false;
}

// The name relative to the folder of a path tinygltf joined, or "" when it
// is not one inside the folder: noted as refused when it was named from
// the folder and climbs out of it. tinygltf also tries the working folder,
// which is passed over quietly.
std::string insideFolder(const std::string& path, FileAccess* access)
{
    // The slash belongs to the prefix: with the folder "/data/model", the path
    // "/data/model2/a.bin" must not count as inside it.
    std::string prefix = access->folder + "/";
    if (path.compare(0, prefix.size(), prefix) != 0)
        return "";
    std::string relative = path.substr(prefix.size());
    if (relative.empty() || climbsOut(relative)) {
        // Only the first refusal is kept, for the message. An empty relative name leaves refusal
        // empty, so it is turned down here without making parse fail on its account.
        if (access->refusal.empty())
            access->refusal = relative;
        return "";
    }
    return relative;
}

// Anything that is there but is no plain file counts as absent: a directory has no bytes to give,
// and a pipe could block whoever opens it.
bool regularFile(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// insideFolder comes first in the test because it also notes a refusal; with noFiles asked first,
// a URI that climbs out would go unnoticed.
bool fileExists(const std::string& path, void* user)
{
    FileAccess* access = static_cast<FileAccess*>(user);
    return !insideFolder(path, access).empty() && !access->noFiles && regularFile(path);
}

// The path goes back untouched, so no "~" or variable is expanded and insideFolder later sees the
// same folder prefix that tinygltf was given.
std::string expandPath(const std::string& path, void*)
{
    return path;
}

// Makes the same folder test as fileExists by itself, so it does not depend on having been asked
// in that order. The path is recorded only after the whole read has gone well, so filesRead names
// no file that failed.
bool readWholeFile(std::vector<unsigned char>* out, std::string* error, const std::string& path, void* user)
{
    FileAccess* access = static_cast<FileAccess*>(user);
    if (insideFolder(path, access).empty() || access->noFiles) {
        *error = "outside the folder";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot be opened";
        return false;
    }
    // Stream buffer iterators take the raw bytes, where formatted reading would skip white space,
    // and assign replaces whatever the vector held.
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        *error = "cannot be read";
        return false;
    }
    access->read.push_back(path);
    return true;
}

// The import only reads, but the callback table has a place for writing; it is filled with a
// function that fails with a message.
bool writeWholeFile(std::string* error, const std::string&, const std::vector<unsigned char>&, void*)
{
    *error = "nothing is written";
    return false;
}

// Keeps a data URI's decoded bytes; an image in a buffer view is taken
// later, from the checked buffer, as tinygltf hands it over unchecked.
bool keepImageBytes(tinygltf::Image* image, const int, std::string*, std::string*, int, int,
                    const unsigned char* bytes, int size, void*)
{
    // An image with a buffer view keeps image empty here, and colourMapImage goes through
    // viewBytes for it instead. The result is true whatever came, so that an odd picture does not
    // end the load; its kind is judged later from its first bytes.
    if (image->bufferView < 0 && bytes && size > 0)
        image->image.assign(bytes, bytes + size);
    return true;
}

// Appends to bytes, so callers hand in an empty vector. A path that opens but cannot be read, as a
// directory does on Linux, is caught by the ferror test after the loop rather than by fopen.
bool readFileBytes(const std::string& path, std::vector<unsigned char>* bytes, std::string* why)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *why = std::strerror(errno);
        return false;
    }
    unsigned char block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0)
        bytes->insert(bytes->end(), block, block + n);
    // fread gives 0 both at the end of the file and on an error; ferror tells them apart and has
    // to be asked before the stream is closed.
    bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad) {
        *why = "cannot be read";
        return false;
    }
    return true;
}

// Puts the word together byte by byte, so neither the alignment of at nor the host's byte order
// matters: 02 00 00 00 gives 2. The caller must know that at + 3 lies inside bytes, as nothing is
// checked here.
uint32_t littleWord(const std::vector<unsigned char>& bytes, size_t at)
{
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

// The container checked before tinygltf sees it: it would read past a BIN
// chunk whose length reaches the end of the file.
bool glbLayoutFine(const std::vector<unsigned char>& bytes, Failure* failure)
{
    // 20 bytes are the 12 of the file header and the 8 of the first chunk's header. The size is
    // tested first, which makes the littleWord calls at 4, 8, 12 and 16 stay inside the vector.
    if (bytes.size() < 20 || littleWord(bytes, 4) != 2) {
        failure->message = "not a GLB of version 2";
        return false;
    }
    // Held in 64 bits because the lengths come from the file: 20 + 0xFFFFFFFF would wrap to 19 in
    // 32 bits and pass the test below.
    uint64_t length = littleWord(bytes, 8);
    uint64_t jsonLength = littleWord(bytes, 12);
    // The stated length may be shorter than the bytes at hand, so extra bytes after the container
    // are tolerated; it may not be longer.
    if (length > bytes.size() || 20 + jsonLength > length || littleWord(bytes, 16) != 0x4E4F534A) {
        failure->message = "the GLB's header or JSON chunk does not fit its length";
        return false;
    }
    uint64_t at = 20 + jsonLength;
    // The BIN chunk is optional: at == length means there is none. With length 100 and 60 bytes of
    // JSON, at is 80, the chunk header ends at 88 and a chunk of up to 12 bytes fits. The header's
    // own room is tested before its length is read.
    if (at < length && (at + 8 > length || at + 8 + littleWord(bytes, size_t(at)) > length)) {
        failure->message = "the GLB's BIN chunk does not fit its length";
        return false;
    }
    return true;
}

// Skips leading breaks and spaces, then cuts at the next break: "\nFile not found : a.bin\nmore"
// gives "File not found : a.bin". Text of nothing but breaks and spaces gives "", which
// tinygltfMessage turns into a general message.
std::string firstLine(const std::string& text)
{
    size_t start = text.find_first_not_of("\n\r ");
    if (start == std::string::npos)
        return "";
    size_t end = text.find_first_of("\n\r", start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// One accessor's elements as floats, checked against its views and buffers.
struct Floats {
    std::vector<float> values; // count × width
    size_t count = 0;
};

// The 0 for other types matches no width that readAccessor is asked for (1, 2, 3, 4 or 16), so
// such an accessor is refused there.
int widthOf(int type)
{
    switch (type) {
    case TINYGLTF_TYPE_SCALAR: return 1;
    case TINYGLTF_TYPE_VEC2: return 2;
    case TINYGLTF_TYPE_VEC3: return 3;
    case TINYGLTF_TYPE_VEC4: return 4;
    case TINYGLTF_TYPE_MAT4: return 16;
    default: return 0;
    }
}

// 0 marks a component type that is not read here; readAccessor takes it as a refusal, for the
// elements and for the sparse indices alike.
size_t componentSize(int componentType)
{
    switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT: return 4;
    default: return 0;
    }
}

// A component as the reading takes it: floats as they are, integers as
// numbers or, when normalized, scaled into [0, 1] or [-1, 1].
float component(const unsigned char* at, int componentType, bool normalized)
{
    switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_FLOAT: {
        float f;
        // Copied rather than read through a float pointer, since a view's offset and stride may
        // leave the address unaligned. The integer cases below do the same.
        std::memcpy(&f, at, 4);
        return f;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return normalized ? at[0] / 255.0f : float(at[0]);
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
        int8_t c = int8_t(at[0]);
        // The signed range has one more step below zero than above: -128 / 127 is about -1.008,
        // which the max brings back to -1. The 16-bit case clamps -32768 in the same way.
        return normalized ? std::max(c / 127.0f, -1.0f) : float(c);
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        uint16_t c;
        std::memcpy(&c, at, 2);
        return normalized ? c / 65535.0f : float(c);
    }
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
        int16_t c;
        std::memcpy(&c, at, 2);
        return normalized ? std::max(c / 32767.0f, -1.0f) : float(c);
    }
    // Reached for UNSIGNED_INT alone, as callers have already ruled out types of size 0.
    // normalized is not looked at. A float holds whole numbers exactly only up to 2^24, which is
    // why indices of this type are copied as integers elsewhere.
    default: {
        uint32_t c;
        std::memcpy(&c, at, 4);
        return float(c);
    }
    }
}

// The bytes a view gives, or null with the failure.
const unsigned char* viewBytes(const tinygltf::Model& gltf, int viewIndex, size_t* length, size_t* stride,
                               Failure* failure)
{
    // The index comes straight from the JSON, as does the view's buffer below, so both are checked
    // before they are used. stride is passed on as stored; 0 means tightly packed and is for the
    // caller to replace.
    if (viewIndex < 0 || size_t(viewIndex) >= gltf.bufferViews.size()) {
        failure->message = "buffer view " + std::to_string(viewIndex) + " does not exist";
        return nullptr;
    }
    const tinygltf::BufferView& view = gltf.bufferViews[size_t(viewIndex)];
    if (view.buffer < 0 || size_t(view.buffer) >= gltf.buffers.size()) {
        failure->message = "buffer view " + std::to_string(viewIndex) + " names no buffer";
        return nullptr;
    }
    const std::vector<unsigned char>& data = gltf.buffers[size_t(view.buffer)].data;
    // Written with a subtraction so that a huge offset plus length cannot wrap. For 100 bytes,
    // offset 90 and length 20, the test is 20 > 10 and the view is refused; the first half makes
    // sure the subtraction does not go below zero.
    if (view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset) {
        failure->message = "buffer view " + std::to_string(viewIndex) + " reaches past the end of buffer " +
                           std::to_string(view.buffer);
        return nullptr;
    }
    *length = view.byteLength;
    *stride = view.byteStride;
    // Points into the model's own buffer and is not a copy, so it holds only while the Model lives
    // and its buffers are left as they are.
    return data.data() + view.byteOffset;
}

// count elements of elementSize bytes, stride apart from offset, inside length.
bool fits(size_t offset, size_t stride, size_t count, size_t elementSize, size_t length)
{
    // An empty accessor touches no byte, so only its offset has to lie within the view. This also
    // keeps count - 1 below from wrapping.
    if (count == 0)
        return offset <= length;
    if (offset > length || elementSize > length - offset)
        return false;
    // Divides instead of multiplying, so no count can overflow. With length 100, offset 4,
    // elements of 12 and stride 16, (100 - 4 - 12) / 16 is 5: six elements fit, the last ending at
    // 96, and a seventh does not. The last one needs no padding after it. stride must not be 0;
    // callers have replaced it by then.
    return (count - 1) <= (length - offset - elementSize) / stride;
}

// Fills the dense values first and then lays the sparse ones over them. Every known component type
// is converted, so a caller that takes only some of them must check that itself. After a false
// return, out may be partly filled and is not to be used.
bool readAccessor(const tinygltf::Model& gltf, int index, int wantedWidth, Floats* out, Failure* failure)
{
    std::string name = "accessor " + std::to_string(index);
    if (index < 0 || size_t(index) >= gltf.accessors.size()) {
        failure->message = name + " does not exist";
        return false;
    }
    const tinygltf::Accessor& accessor = gltf.accessors[size_t(index)];
    int width = widthOf(accessor.type);
    size_t size = componentSize(accessor.componentType);
    if (width != wantedWidth || size == 0) {
        failure->message = name + " has the wrong type or component type";
        return false;
    }
    if (accessor.count > MOST_ELEMENTS) {
        failure->message = name + " counts " + std::to_string(accessor.count) + " elements, too many";
        return false;
    }
    size_t elementSize = size * size_t(width);
    out->count = accessor.count;
    if (accessor.bufferView < 0) {
        if (accessor.count > MOST_BUFFERLESS) {
            failure->message = name + " counts " + std::to_string(accessor.count) + " elements without a buffer";
            return false;
        }
        // Zeros are the base the sparse part below may write into; an accessor may have no view
        // and still hold values that way.
        out->values.assign(accessor.count * size_t(width), 0.0f);
    } else {
        size_t length = 0, stride = 0;
        const unsigned char* bytes = viewBytes(gltf, accessor.bufferView, &length, &stride, failure);
        if (!bytes)
            return false;
        if (stride == 0)
            stride = elementSize;
        // The stride test comes first: it also guarantees a divisor above zero for fits.
        if (stride < elementSize || !fits(accessor.byteOffset, stride, accessor.count, elementSize, length)) {
            failure->message = name + " reaches past the end of buffer view " + std::to_string(accessor.bufferView);
            return false;
        }
        out->values.resize(accessor.count * size_t(width));
        const unsigned char* at = bytes + accessor.byteOffset;
        float* to = out->values.data();
        // An empty accessor's table has no memory to copy into.
        if (accessor.count > 0 && accessor.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT && stride == elementSize) {
            // Packed floats already lie as the table wants them, so one copy does what the loop
            // below would do element by element.
            std::memcpy(to, at, accessor.count * elementSize);
        } else {
            // Takes interleaved data as well: for three floats in a vertex of 32 bytes, the
            // elements start at 0, 32 and 64 and their components lie 4 bytes apart within each,
            // while the table comes out packed.
            for (size_t e = 0; e < accessor.count; e++, at += stride)
                for (int k = 0; k < width; k++)
                    *to++ = component(at + size * size_t(k), accessor.componentType, accessor.normalized);
        }
    }
    if (!accessor.sparse.isSparse)
        return true;
    // The sparse values replace elements of the dense ones.
    int sparseCount = accessor.sparse.count;
    // Only the unsigned types can name an element, so the signed ones and float are turned down
    // along with unknown ones. The byte offsets are signed in tinygltf and must be tested before
    // the casts to size_t further down.
    int indexType = accessor.sparse.indices.componentType;
    size_t indexSize = componentSize(indexType);
    if (sparseCount < 0 || size_t(sparseCount) > accessor.count || indexSize == 0 ||
        indexType == TINYGLTF_COMPONENT_TYPE_FLOAT || indexType == TINYGLTF_COMPONENT_TYPE_BYTE ||
        indexType == TINYGLTF_COMPONENT_TYPE_SHORT || accessor.sparse.indices.byteOffset < 0 ||
        accessor.sparse.values.byteOffset < 0) {
        failure->message = name + " has a sparse part of the wrong count or type";
        return false;
    }
    size_t indexLength = 0, valueLength = 0, unused = 0;
    const unsigned char* indices = viewBytes(gltf, accessor.sparse.indices.bufferView, &indexLength, &unused, failure);
    if (!indices)
        return false;
    const unsigned char* values = viewBytes(gltf, accessor.sparse.values.bufferView, &valueLength, &unused, failure);
    if (!values)
        return false;
    size_t n = size_t(sparseCount);
    // Both sparse lists are taken as packed, so each one's own element size serves as the stride
    // and the views' strides are dropped.
    if (!fits(size_t(accessor.sparse.indices.byteOffset), indexSize, n, indexSize, indexLength) ||
        !fits(size_t(accessor.sparse.values.byteOffset), elementSize, n, elementSize, valueLength)) {
        failure->message = name + "'s sparse part reaches past the end of its buffer view";
        return false;
    }
    indices += accessor.sparse.indices.byteOffset;
    values += accessor.sparse.values.byteOffset;
    for (size_t s = 0; s < n; s++) {
        uint32_t target = uint32_t(component(indices + s * indexSize, indexType, false));
        // component hands the index back through a float, exact for 8 and 16 bits but not for 32:
        // 16777217 would come out as 16777216 and change the wrong element. A 32-bit index is
        // therefore copied over as it is.
        if (indexType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)
            std::memcpy(&target, indices + s * indexSize, 4);
        // Tested before each write, since target decides where in values the element lands. If an
        // index is named twice, the later value stays.
        if (target >= accessor.count) {
            failure->message = name + "'s sparse index " + std::to_string(target) + " is past its count";
            return false;
        }
        for (int k = 0; k < width; k++)
            out->values[size_t(target) * size_t(width) + size_t(k)] =
                component(values + s * elementSize + size * size_t(k), accessor.componentType, accessor.normalized);
    }
    return true;
}

// Indices as integers: float accessors would round large ones.
bool readIndices(const tinygltf::Model& gltf, int index, std::vector<uint32_t>* out, Failure* failure)
{
    // Stricter than readAccessor: sparse accessors and those without a buffer view are refused.
    // The values are not held against any vertex count here; addPrimitive does that once it knows
    // the count.
    if (index < 0 || size_t(index) >= gltf.accessors.size()) {
        failure->message = "accessor " + std::to_string(index) + " does not exist";
        return false;
    }
    const tinygltf::Accessor& accessor = gltf.accessors[size_t(index)];
    int type = accessor.componentType;
    if (accessor.type != TINYGLTF_TYPE_SCALAR ||
        (type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE && type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
         type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT) ||
        accessor.sparse.isSparse || accessor.bufferView < 0) {
        failure->message = "accessor " + std::to_string(index) + " is not one of indices";
        return false;
    }
    if (accessor.count > MOST_ELEMENTS) {
        failure->message = "accessor " + std::to_string(index) + " counts " + std::to_string(accessor.count) +
                           " elements, too many";
        return false;
    }
    size_t length = 0, stride = 0, size = componentSize(type);
    const unsigned char* bytes = viewBytes(gltf, accessor.bufferView, &length, &stride, failure);
    if (!bytes)
        return false;
    if (stride == 0)
        stride = size;
    if (stride < size || !fits(accessor.byteOffset, stride, accessor.count, size, length)) {
        failure->message = "accessor " + std::to_string(index) + " reaches past the end of buffer view " +
                           std::to_string(accessor.bufferView);
        return false;
    }
    out->resize(accessor.count);
    const unsigned char* at = bytes + accessor.byteOffset;
    // Each of the three widths is widened to 32 bits; size can only be 1, 2 or 4 after the type
    // test above.
    for (size_t e = 0; e < accessor.count; e++, at += stride) {
        if (size == 1) {
            (*out)[e] = at[0];
        } else if (size == 2) {
            uint16_t c;
            std::memcpy(&c, at, 2);
            (*out)[e] = c;
        } else {
            std::memcpy(&(*out)[e], at, 4);
        }
    }
    return true;
}

// A node's transform and the matrix its normals take (column-major).
struct Transform {
    // Element (row, column) is m[column * 4 + row], so a move sits in m[12], m[13] and m[14].
    double m[16];
    // Must be true only if m is exactly identity, as multiplied then drops this operand and
    // addPrimitive copies positions bit for bit. False on a matrix that happens to be identity is
    // allowed and merely costs the arithmetic.
    bool identity;
};

Transform identityTransform()
{
    Transform t = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, true};
    return t;
}

// The result applies b first and then a, so a world transform is multiplied(parent, local). A
// parent moving by (1, 0, 0) over a child moving by (0, 2, 0) gives (1, 2, 0) in m[12] to m[14].
Transform multiplied(const Transform& a, const Transform& b)
{
    // Handing back the other operand avoids rounding, not only work: a node under plain parents
    // keeps exactly the numbers of its file.
    if (a.identity)
        return b;
    if (b.identity)
        return a;
    Transform t;
    t.identity = false;
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++) {
            double sum = 0;
            for (int k = 0; k < 4; k++)
                sum += a.m[k * 4 + r] * b.m[c * 4 + k];
            t.m[c * 4 + r] = sum;
        }
    return t;
}

// A matrix, when given, wins and the other three are not looked at. Otherwise the result is
// translation × rotation × scale, each missing part taking its neutral value. Wrong sizes are
// refused before any element is read.
bool localTransform(const tinygltf::Node& node, Transform* t, Failure* failure)
{
    *t = identityTransform();
    if (!node.matrix.empty()) {
        if (node.matrix.size() != 16) {
            failure->message = "node '" + node.name + "' has a matrix of " + std::to_string(node.matrix.size()) +
                               " numbers";
            return false;
        }
        for (int k = 0; k < 16; k++)
            t->m[k] = node.matrix[size_t(k)];
        // Compared bit by bit, so a -0.0 makes the matrix count as not identity; it then merely
        // goes through the general arithmetic.
        t->identity = std::memcmp(t->m, identityTransform().m, sizeof t->m) == 0;
        return true;
    }
    if ((!node.translation.empty() && node.translation.size() != 3) ||
        (!node.rotation.empty() && node.rotation.size() != 4) || (!node.scale.empty() && node.scale.size() != 3)) {
        failure->message = "node '" + node.name + "' has a translation, rotation or scale of the wrong size";
        return false;
    }
    if (node.translation.empty() && node.rotation.empty() && node.scale.empty())
        return true;
    double tx = 0, ty = 0, tz = 0, qx = 0, qy = 0, qz = 0, qw = 1, sx = 1, sy = 1, sz = 1;
    if (!node.translation.empty())
        tx = node.translation[0], ty = node.translation[1], tz = node.translation[2];
    if (!node.rotation.empty())
        qx = node.rotation[0], qy = node.rotation[1], qz = node.rotation[2], qw = node.rotation[3];
    if (!node.scale.empty())
        sx = node.scale[0], sy = node.scale[1], sz = node.scale[2];
    // Laid out column by column, for a quaternion (x, y, z, w) of unit length. A quarter turn
    // about z, (0, 0, √½, √½), gives the first column (0, 1, 0): x turns into y.
    double r[9] = {1 - 2 * (qy * qy + qz * qz), 2 * (qx * qy + qz * qw),     2 * (qx * qz - qy * qw),
                   2 * (qx * qy - qz * qw),     1 - 2 * (qx * qx + qz * qz), 2 * (qy * qz + qx * qw),
                   2 * (qx * qz + qy * qw),     2 * (qy * qz - qx * qw),     1 - 2 * (qx * qx + qy * qy)};
    double s[3] = {sx, sy, sz};
    // The scale multiplies whole columns, which means it acts before the turn, along the node's
    // own axes.
    for (int c = 0; c < 3; c++)
        for (int k = 0; k < 3; k++)
            t->m[c * 4 + k] = r[c * 3 + k] * s[c];
    t->m[12] = tx, t->m[13] = ty, t->m[14] = tz;
    t->identity = std::memcmp(t->m, identityTransform().m, sizeof t->m) == 0;
    return true;
}

// The inverse transpose of the upper 3 × 3, for normals, row-major: the
// cofactors over the determinant (whose sign keeps normals facing out of a
// mirrored mesh). False when the transform flattens space.
double normalMatrix(const Transform& t, double n[9])
{
    // The letters a to i name the upper 3 × 3 row by row, although m is stored by columns. What
    // comes back is the determinant itself: addPrimitive reads its sign to tell a mirroring. For a
    // scale of (-1, 1, 1) it is -1 and n is diagonal with -1, 1, 1, so normals flip along x alone.
    const double* m = t.m;
    double a = m[0], b = m[4], c = m[8], d = m[1], e = m[5], f = m[9], g = m[2], h = m[6], i = m[10];
    double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    // A flattening transform has no inverse; n becomes all zeros, and the callers' length tests
    // then keep them from dividing by zero.
    double inv = det != 0 ? 1 / det : 0;
    n[0] = (e * i - f * h) * inv, n[1] = -(d * i - f * g) * inv, n[2] = (d * h - e * g) * inv;
    n[3] = -(b * i - c * h) * inv, n[4] = (a * i - c * g) * inv, n[5] = -(a * h - b * g) * inv;
    n[6] = (b * f - c * e) * inv, n[7] = -(a * f - c * d) * inv, n[8] = (a * e - b * d) * inv;
    return det;
}

// Holds a mesh in growing vectors until all reading has succeeded; filled then copies it into the
// record's arrays and lets go of the vectors one mesh at a time.
struct BuiltMesh {
    std::string name;
    // -1 for no material, and also for an index past the file's materials.
    int32_t material;
    std::vector<MilkshapeVertex> vertices;
    // Three floats per normal: one for each vertex when the primitive has normals, otherwise one
    // for each triangle. The triangles' normalIndices are written to match whichever it is.
    std::vector<float> normals;
    std::vector<MilkshapeTriangle> triangles;
};

// A bone as it comes from a joint, its keys in the record's terms.
struct BuiltBone {
    // The parent is given by name, empty for a root, so names have to be unique among the bones.
    // It is filled in only after the last bone has its name.
    std::string name, parent;
    // Relative to the parent bone, the rotation as the angles skinQuaternionAngles makes. The keys
    // below are in turn relative to this rest pose.
    float position[3], rotation[3];
    std::vector<MilkshapeKey> positionKeys, rotationKeys;
};

// The skin the record takes: the first one a node of the scene uses.
struct SkinIn {
    // Stays -1 when the file has no skins. addPrimitive gives bones only to nodes that name
    // exactly this skin.
    int index = -1;
    std::vector<int32_t> boneOfJoint; // per joint of the skin; -1 for the dropped root
    std::vector<double> bind;         // per joint, 16: rest world × inverse bind, column-major
    std::vector<char> bindIdentity;   // per joint: bind leaves the vertices where they are
    // In the same order as the JointFrame list and, later, the record's bones, so a single index
    // serves all three and the vertices' boneIndex.
    std::vector<BuiltBone> bones;
    bool otherSkinWarned = false;
};

// Carries the state from one step to the next: prepareSkin fills skin, addNode adds meshes and
// reads skin, importAnimation puts keys on the bones, and filled turns it all into the record.
struct Import {
    const tinygltf::Model* gltf;
    bool quantized = false; // KHR_mesh_quantization: integer positions and normals allowed
    SkinIn skin;
    std::vector<BuiltMesh> meshes;
    std::vector<std::string> warnings;
};

// Names stand in a text record, where a quote or a line break inside one would upset the reading.
// The cast to unsigned matters: where char is signed, the bytes of UTF-8 letters would otherwise
// count as below 32.
std::string cleanName(std::string name)
{
    for (char& c : name)
        if (c == '"' || static_cast<unsigned char>(c) < 32)
            c = '_';
    return name;
}

std::string meshNameOf(const tinygltf::Node& node, const tinygltf::Mesh& mesh, int meshIndex, size_t primitive)
{
    // For node "Arm" and mesh "Cube" the name is "Arm/Cube"; if they are equal, or one is empty, a
    // single name is used, and mesh 3 without either becomes "mesh3". Two primitives in one mesh
    // give "Arm/Cube#0" and "Arm/Cube#1".
    std::string name;
    if (node.name.empty() || node.name == mesh.name)
        name = mesh.name.empty() ? node.name : mesh.name;
    else
        name = mesh.name.empty() ? node.name : node.name + "/" + mesh.name;
    if (name.empty())
        name = "mesh" + std::to_string(meshIndex);
    if (mesh.primitives.size() > 1)
        name += "#" + std::to_string(primitive);
    return cleanName(name);
}

// The triangles of a primitive's corner list by its mode.
bool trianglesOf(int mode, const std::vector<uint32_t>& corners, std::vector<uint32_t>* triangles)
{
    // Corners that do not complete a triangle are left out: seven of them in plain triangle mode
    // give two. The loops add to i rather than subtract from n, since n is unsigned and n - 2
    // would wrap for short lists.
    size_t n = corners.size();
    if (mode == TINYGLTF_MODE_TRIANGLES) {
        for (size_t i = 0; i + 2 < n; i += 3)
            triangles->insert(triangles->end(), {corners[i], corners[i + 1], corners[i + 2]});
    } else if (mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
        // Every other triangle turned back, so that all face the same way.
        for (size_t i = 0; i + 2 < n; i++)
            if (i % 2 == 0)
                triangles->insert(triangles->end(), {corners[i], corners[i + 1], corners[i + 2]});
            else
                triangles->insert(triangles->end(), {corners[i + 1], corners[i], corners[i + 2]});
    } else if (mode == TINYGLTF_MODE_TRIANGLE_FAN) {
        // Every triangle shares the first corner: corners 0, 1, 2, 3 give (0, 1, 2) and (0, 2, 3).
        for (size_t i = 1; i + 1 < n; i++)
            triangles->insert(triangles->end(), {corners[0], corners[i], corners[i + 1]});
    } else {
        return false;
    }
    return true;
}

// -1 stands for an attribute the primitive does not have, so callers test for a negative index
// before reading.
int attribute(const tinygltf::Primitive& primitive, const std::string& name)
{
    auto found = primitive.attributes.find(name);
    return found == primitive.attributes.end() ? -1 : found->second;
}

// Indexes the accessors without a check, so it is asked only after readAccessor has accepted the
// same index. Floats always pass; integers pass unless floatOnly is set, and must be normalized
// when normalizedToo is set.
bool componentAllowed(const tinygltf::Model& gltf, int accessor, bool floatOnly, bool normalizedToo)
{
    const tinygltf::Accessor& a = gltf.accessors[size_t(accessor)];
    if (a.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT)
        return true;
    if (floatOnly)
        return false;
    return !normalizedToo || a.normalized;
}

// The set the base colour texture reads from, as the record holds one pair of coordinates per
// vertex. Without a material or such a texture it is set 0.
int texCoordSet(const tinygltf::Model& gltf, int material)
{
    if (material < 0 || size_t(material) >= gltf.materials.size())
        return 0;
    const tinygltf::TextureInfo& info = gltf.materials[size_t(material)].pbrMetallicRoughness.baseColorTexture;
    return info.index >= 0 && info.texCoord > 0 ? info.texCoord : 0;
}

// Each vertex's bone: the joint of its largest weight over every set of
// JOINTS_n and WEIGHTS_n (the first of equal weights), -1 without weight.
// Vertices are moved into the bind pose where the rest pose of their joint
// and its inverse bind matrix do not cancel, as a viewer of the glTF shows
// them at rest.
bool bindVertices(Import* in, const tinygltf::Primitive& primitive, const std::string& name, Floats* positions,
                  Floats* normals, std::vector<int32_t>* bones, Failure* failure)
{
    const tinygltf::Model& gltf = *in->gltf;
    const SkinIn& skin = in->skin;
    size_t n = positions->count;
    // Starts at -1 for "no joint yet"; best starts at 0 and a weight must be greater to win, so a
    // vertex whose weights are all zero keeps -1.
    std::vector<int64_t> joint(n, -1);
    std::vector<float> best(n, 0.0f);
    // Sets are numbered without gaps, so the first number with neither attribute ends the loop;
    // one with only half of the pair is an error.
    for (int set = 0;; set++) {
        int joints = attribute(primitive, "JOINTS_" + std::to_string(set));
        int weights = attribute(primitive, "WEIGHTS_" + std::to_string(set));
        if (joints < 0 && weights < 0)
            break;
        Floats j, w;
        if (joints < 0 || weights < 0 || !readAccessor(gltf, joints, 4, &j, failure) ||
            !readAccessor(gltf, weights, 4, &w, failure)) {
            // Replaces the message only when one of the two is missing. If readAccessor was what
            // failed, its own message is more exact and stays.
            if (joints < 0 || weights < 0)
                failure->message = "mesh '" + name + "' has JOINTS_" + std::to_string(set) + " and WEIGHTS_" +
                                   std::to_string(set) + " not both";
            return false;
        }
        const tinygltf::Accessor& ja = gltf.accessors[size_t(joints)];
        const tinygltf::Accessor& wa = gltf.accessors[size_t(weights)];
        // Joint numbers must be plain integers: a normalized one would have been scaled into [0,
        // 1] by component and lost its meaning.
        bool jointsFine = !ja.normalized && (ja.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
                                             ja.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT);
        bool weightsFine = wa.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT ||
                           (wa.normalized && (wa.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
                                              wa.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT));
        if (!jointsFine || !weightsFine) {
            failure->message = "mesh '" + name + "' has joints or weights of the wrong component type";
            return false;
        }
        if (j.count != n || w.count != n) {
            failure->message = "mesh '" + name + "' has attributes of different counts";
            return false;
        }
        for (size_t v = 0; v < n; v++)
            for (size_t k = 0; k < 4; k++) {
                float weight = w.values[4 * v + k];
                // Put this way round so that a weight that is not a number is passed over too. For
                // weights 0.5 and 0.5 the first joint stays; for a best of 0.4 in set 0 and 0.45
                // in set 1 the joint of set 1 takes over.
                if (!(weight > best[v]))
                    continue;
                float slot = j.values[4 * v + k];
                // Only a joint about to be chosen is checked, so slots with zero weight may hold
                // any number. The bound is what lets boneOfJoint and bind be indexed freely below;
                // 16-bit numbers are exact as floats.
                if (slot >= float(skin.boneOfJoint.size())) {
                    failure->message = "mesh '" + name + "' names joint " + std::to_string(int64_t(slot)) +
                                       " of a skin of " + std::to_string(skin.boneOfJoint.size());
                    return false;
                }
                best[v] = weight;
                joint[v] = int64_t(slot);
            }
    }
    bones->assign(n, -1);
    for (size_t v = 0; v < n; v++) {
        if (joint[v] < 0)
            continue;
        size_t slot = size_t(joint[v]);
        (*bones)[v] = skin.boneOfJoint[slot];
        // Where rest pose and inverse bind cancel, the position is left bit for bit as it was
        // read, instead of being rounded by a multiplication with nearly identity.
        if (skin.bindIdentity[slot])
            continue;
        const double* m = &skin.bind[16 * slot];
        float* p = &positions->values[3 * v];
        // A separate array, because each new coordinate needs all three old ones; writing into p
        // directly would feed the new x into y and z.
        float moved[3];
        for (int k = 0; k < 3; k++)
            moved[k] = float(m[k] * p[0] + m[4 + k] * p[1] + m[8 + k] * p[2] + m[12 + k]);
        std::memcpy(p, moved, sizeof moved);
        // A primitive without normals leaves this Floats at count 0 and is skipped; its flat
        // normals are worked out later, from the positions moved here.
        if (normals->count != n)
            continue;
        Transform t;
        std::memcpy(t.m, m, sizeof t.m);
        t.identity = false;
        double nm[9];
        normalMatrix(t, nm);
        float* q = &normals->values[3 * v];
        double x = nm[0] * q[0] + nm[1] * q[1] + nm[2] * q[2];
        double y = nm[3] * q[0] + nm[4] * q[1] + nm[5] * q[2];
        double z = nm[6] * q[0] + nm[7] * q[1] + nm[8] * q[2];
        double length = std::sqrt(x * x + y * y + z * z);
        // A normal that comes out with no length keeps its old value, which avoids a division by
        // zero.
        if (length > 0)
            q[0] = float(x / length), q[1] = float(y / length), q[2] = float(z / length);
    }
    return true;
}

// Reads and checks everything before building: attributes, their types and counts, then bones,
// then corners. Any false return ends the whole import, whereas points and lines are left out with
// a warning and count as success.
bool addPrimitive(Import* in, const tinygltf::Node& node, int meshIndex, size_t p, const Transform& world,
                  Failure* failure)
{
    const tinygltf::Model& gltf = *in->gltf;
    const tinygltf::Mesh& mesh = gltf.meshes[size_t(meshIndex)];
    const tinygltf::Primitive& primitive = mesh.primitives[p];
    std::string name = meshNameOf(node, mesh, meshIndex, p);
    if (primitive.mode >= TINYGLTF_MODE_POINTS && primitive.mode <= TINYGLTF_MODE_LINE_STRIP) {
        in->warnings.push_back("mesh '" + name + "' is made of points or lines, left out");
        return true;
    }
    if (primitive.mode < TINYGLTF_MODE_POINTS || primitive.mode > TINYGLTF_MODE_TRIANGLE_FAN) {
        failure->message = "mesh '" + name + "' has a primitive of mode " + std::to_string(primitive.mode);
        return false;
    }
    int positionAccessor = attribute(primitive, "POSITION");
    if (positionAccessor < 0) {
        failure->message = "mesh '" + name + "' has a primitive without positions";
        return false;
    }
    Floats positions, normals, texCoords;
    if (!readAccessor(gltf, positionAccessor, 3, &positions, failure))
        return false;
    int normalAccessor = attribute(primitive, "NORMAL");
    if (normalAccessor >= 0 && !readAccessor(gltf, normalAccessor, 3, &normals, failure))
        return false;
    // With the chosen set missing from the primitive, the accessor is -1 and all texture
    // coordinates become 0; no other set is tried.
    int uvAccessor = attribute(primitive, "TEXCOORD_" + std::to_string(texCoordSet(gltf, primitive.material)));
    if (uvAccessor >= 0 && !readAccessor(gltf, uvAccessor, 2, &texCoords, failure))
        return false;
    // Comes after the reads because componentAllowed relies on valid indices. Without the
    // quantization extension positions and normals must be floats and integer texture coordinates
    // must be normalized; with it, integer positions and any integer texture coordinates pass, and
    // integer normals must be normalized.
    if (!componentAllowed(gltf, positionAccessor, !in->quantized, false) ||
        (normalAccessor >= 0 && !componentAllowed(gltf, normalAccessor, !in->quantized, true)) ||
        (uvAccessor >= 0 && !componentAllowed(gltf, uvAccessor, false, !in->quantized))) {
        failure->message = "mesh '" + name + "' has an attribute of the wrong component type";
        return false;
    }
    size_t n = positions.count;
    // From here on normals and texture coordinates are indexed by vertex number, so each list that
    // is present must be exactly as long as the positions.
    if ((normalAccessor >= 0 && normals.count != n) || (uvAccessor >= 0 && texCoords.count != n)) {
        failure->message = "mesh '" + name + "' has attributes of different counts";
        return false;
    }
    if (n > size_t(std::numeric_limits<int32_t>::max())) {
        failure->message = "mesh '" + name + "' has too many vertices";
        return false;
    }
    std::vector<int32_t> bones;
    bool skinned = node.skin >= 0 && node.skin == in->skin.index;
    // Changes positions and normals in place. It has to run before the vertices are built and
    // before flat normals are worked out, since both use the moved positions.
    if (skinned && !bindVertices(in, primitive, name, &positions, &normals, &bones, failure))
        return false;
    if (node.skin >= 0 && !skinned && !in->skin.otherSkinWarned) {
        in->skin.otherSkinWarned = true;
        in->warnings.push_back("mesh '" + name + "' follows a second skin: its vertices are left without bones");
    }
    std::vector<uint32_t> corners;
    if (primitive.indices >= 0) {
        if (!readIndices(gltf, primitive.indices, &corners, failure))
            return false;
        // The one place where corners are held against the vertex count; the flat normals below
        // index the vertices with them unchecked.
        for (uint32_t c : corners)
            if (c >= n) {
                failure->message = "mesh '" + name + "' has index " + std::to_string(c) + " past its " +
                                   std::to_string(n) + " vertices";
                return false;
            }
    } else {
        // Without indices the vertices are the corners in their stored order, 0 to n - 1.
        corners.resize(n);
        for (size_t i = 0; i < n; i++)
            corners[i] = uint32_t(i);
    }
    std::vector<uint32_t> triangles;
    // The result is not needed: the modes trianglesOf refuses have already been turned away at the
    // top.
    trianglesOf(primitive.mode, corners, &triangles);

    // Triangle numbers are stored as 32-bit normal indices when there is one normal per triangle.
    // A strip makes nearly as many triangles as it has corners, so the count is tested after the
    // expansion.
    if (triangles.size() / 3 > size_t(std::numeric_limits<int32_t>::max())) {
        failure->message = "mesh '" + name + "' has too many triangles";
        return false;
    }

    BuiltMesh built;
    built.name = name;
    built.material = primitive.material >= 0 && size_t(primitive.material) < gltf.materials.size()
                         ? primitive.material
                         : -1;
    built.vertices.resize(n);
    // Filled as a by-product of the test for mirrored just below. When that test stops early, for
    // an identity transform or a skinned mesh, the normals are copied under the same two
    // conditions and nm is not used.
    double nm[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // A mirroring transform turns the triangles inside out unless their
    // corners are taken the other way round.
    // A skinned mesh's node transform plays no part: its joints place it.
    bool mirrored = !world.identity && !skinned && normalMatrix(world, nm) < 0;
    for (size_t v = 0; v < n; v++) {
        MilkshapeVertex& vertex = built.vertices[v];
        vertex.flags = 0;
        vertex.boneIndex = skinned ? bones[v] : -1;
        const float* p3 = &positions.values[3 * v];
        // A skinned mesh is already where its joints put it at rest; applying the node's transform
        // as well would move it twice.
        if (world.identity || skinned) {
            std::memcpy(vertex.position, p3, 12);
        } else {
            const double* m = world.m;
            for (int k = 0; k < 3; k++)
                vertex.position[k] = float(m[k] * p3[0] + m[4 + k] * p3[1] + m[8 + k] * p3[2] + m[12 + k]);
        }
        if (uvAccessor >= 0) {
            vertex.texCoord[0] = texCoords.values[2 * v];
            vertex.texCoord[1] = texCoords.values[2 * v + 1];
        } else {
            vertex.texCoord[0] = vertex.texCoord[1] = 0.0f;
        }
    }
    size_t triangleCount = triangles.size() / 3;
    // Swapping two corners turns (a, b, c) into (a, c, b). It must come before the flat normals,
    // which follow the order of the corners, so that those face out of a mirrored mesh too.
    if (mirrored)
        for (size_t t = 0; t < triangleCount; t++)
            std::swap(triangles[3 * t + 1], triangles[3 * t + 2]);
    if (normalAccessor >= 0) {
        built.normals.resize(3 * n);
        for (size_t v = 0; v < n; v++) {
            const float* n3 = &normals.values[3 * v];
            float* to = &built.normals[3 * v];
            if (world.identity || skinned) {
                std::memcpy(to, n3, 12);
                continue;
            }
            double x = nm[0] * n3[0] + nm[1] * n3[1] + nm[2] * n3[2];
            double y = nm[3] * n3[0] + nm[4] * n3[1] + nm[5] * n3[2];
            double z = nm[6] * n3[0] + nm[7] * n3[1] + nm[8] * n3[2];
            double length = std::sqrt(x * x + y * y + z * z);
            // The matrix changes lengths when the node scales, so the result is brought back to
            // unit length; a zero normal stays zero.
            if (length > 0)
                x /= length, y /= length, z /= length;
            to[0] = float(x), to[1] = float(y), to[2] = float(z);
        }
    } else {
        // Without normals glTF draws flat: one normal per triangle.
        built.normals.resize(3 * triangleCount);
        // The cross product of two edges: (0,0,0), (1,0,0), (0,1,0) gives (0, 0, 1), facing the
        // side from which the corners run counter-clockwise. The differences are taken in double,
        // so that small triangles far from the origin lose less.
        for (size_t t = 0; t < triangleCount; t++) {
            const float* a = built.vertices[triangles[3 * t]].position;
            const float* b = built.vertices[triangles[3 * t + 1]].position;
            const float* c = built.vertices[triangles[3 * t + 2]].position;
            double u[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
            double w[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
            double x = u[1] * w[2] - u[2] * w[1], y = u[2] * w[0] - u[0] * w[2], z = u[0] * w[1] - u[1] * w[0];
            double length = std::sqrt(x * x + y * y + z * z);
            float* to = &built.normals[3 * t];
            // Corners on one line or in one point have no normal, and coordinates that are not
            // finite give none either; (0, 0, 1) stands in so that the record still holds a unit
            // vector.
            if (length > 0 && std::isfinite(length))
                to[0] = float(x / length), to[1] = float(y / length), to[2] = float(z / length);
            else
                to[0] = 0.0f, to[1] = 0.0f, to[2] = 1.0f;
        }
    }
    built.triangles.resize(triangleCount);
    for (size_t t = 0; t < triangleCount; t++) {
        MilkshapeTriangle& triangle = built.triangles[t];
        triangle.flags = 0;
        triangle.smoothingGroup = 1;
        for (int k = 0; k < 3; k++) {
            triangle.vertexIndices[k] = int32_t(triangles[3 * t + size_t(k)]);
            // With normals from the file, vertex and normal share a number; without them, all
            // three corners point at the normal of their own triangle.
            triangle.normalIndices[k] = normalAccessor >= 0 ? triangle.vertexIndices[k] : int32_t(t);
        }
    }
    in->meshes.push_back(std::move(built));
    return true;
}

// Nodes depth first from a root, each at most once: a second visit is a cycle.
bool addNode(Import* in, int index, const Transform& parent, std::vector<char>* visited, Failure* failure)
{
    const tinygltf::Model& gltf = *in->gltf;
    if (index < 0 || size_t(index) >= gltf.nodes.size()) {
        failure->message = "node " + std::to_string(index) + " does not exist";
        return false;
    }
    // visited is shared by all roots, so a node that is both a root and a child, or has two
    // parents, is refused as well. This is also what ends the recursion on a cycle.
    if ((*visited)[size_t(index)]) {
        failure->message = "node " + std::to_string(index) + " is reached twice: the nodes hold a cycle";
        return false;
    }
    (*visited)[size_t(index)] = 1;
    const tinygltf::Node& node = gltf.nodes[size_t(index)];
    Transform local;
    if (!localTransform(node, &local, failure))
        return false;
    // Children receive this product, so each primitive gets the full transform from its root down,
    // with the identity flag surviving as long as every node on the way is plain.
    Transform world = multiplied(parent, local);
    if (node.mesh >= 0) {
        if (size_t(node.mesh) >= gltf.meshes.size()) {
            failure->message = "node " + std::to_string(index) + " names mesh " + std::to_string(node.mesh) +
                               ", which does not exist";
            return false;
        }
        const tinygltf::Mesh& mesh = gltf.meshes[size_t(node.mesh)];
        for (size_t p = 0; p < mesh.primitives.size(); p++)
            if (!addPrimitive(in, node, node.mesh, p, world, failure))
                return false;
    }
    for (int child : node.children)
        if (!addNode(in, child, world, visited, failure))
            return false;
    return true;
}

// ---- The skin and its animation: joints into bones, channels into keys.

// Float inverse bind matrices of float rest poses cancel only to within a
// few float steps of the joint's distance from the origin.
const double NEAR_IDENTITY = 1e-5;

// m is rest world × inverse bind, world the rest alone. Turns must agree to 1e-5, while the move
// may be off in step with the joint's distance: for a joint at x = 1000, reach is 1001 and about
// 0.01 is let pass, at the origin only 1e-5.
bool nearIdentity(const double m[16], const double world[16])
{
    const Transform identity = identityTransform();
    const double* id = identity.m;
    double reach = 1 + std::max({std::fabs(world[12]), std::fabs(world[13]), std::fabs(world[14])});
    for (int k = 0; k < 16; k++)
        if (std::fabs(m[k] - id[k]) > NEAR_IDENTITY * (k >= 12 ? reach : 1))
            return false;
    return true;
}

// The inverse of a rigid transform (a turn and a move), column-major.
Transform rigidInverse(const Transform& t)
{
    // For a turn the transpose is the inverse, and the new move is the old one turned back and
    // negated. For a quarter turn about z with a move of (1, 0, 0) the new move is (0, 1, 0).
    Transform out = identityTransform();
    out.identity = t.identity;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            out.m[c * 4 + r] = t.m[r * 4 + c];
    for (int r = 0; r < 3; r++)
        out.m[12 + r] = -(out.m[r] * t.m[12] + out.m[4 + r] * t.m[13] + out.m[8 + r] * t.m[14]);
    return out;
}

// A transform as a turn and a move, any scale taken out of its columns;
// false when it scales (or is no turn at all).
bool rigidParts(const Transform& t, double rotation[9], double translation[3])
{
    // Reads t by columns and writes rotation by rows, the order turned and JointFrame use. A
    // column (2, 0, 0) becomes (1, 0, 0) and makes the result false; a column of no length is
    // replaced by that of identity, so the division is never by zero.
    bool scaled = false;
    for (int c = 0; c < 3; c++) {
        double length = std::sqrt(t.m[c * 4] * t.m[c * 4] + t.m[c * 4 + 1] * t.m[c * 4 + 1] +
                                  t.m[c * 4 + 2] * t.m[c * 4 + 2]);
        scaled = scaled || std::fabs(length - 1) > 1e-5;
        for (int r = 0; r < 3; r++)
            rotation[r * 3 + c] = length > 0 ? t.m[c * 4 + r] / length : (r == c);
    }
    for (int r = 0; r < 3; r++)
        translation[r] = t.m[12 + r];
    return !scaled;
}

// Gives nodes the way up that glTF leaves out, as it lists only children. world[n] may be read
// only where worldKnown[n] is set; worldOf fills both as they are needed.
struct NodeTree {
    std::vector<int> parent;       // -1 for a root
    std::vector<Transform> world;  // at rest
    std::vector<char> worldKnown;
};

bool worldOf(const tinygltf::Model& gltf, NodeTree* tree, int node, Transform* out, Failure* failure)
{
    // Walked up without recursion: a hostile chain of parents is long.
    std::vector<int> chain;
    // Climbs until it meets a root or a node already worked out, so over many joints each node's
    // transform is computed once.
    for (int at = node; at >= 0 && !tree->worldKnown[size_t(at)]; at = tree->parent[size_t(at)]) {
        // A chain without repeats cannot be longer than the number of nodes, so a longer one must
        // have gone round in a circle.
        if (chain.size() > gltf.nodes.size()) {
            failure->message = "node " + std::to_string(node) + "'s parents hold a cycle";
            return false;
        }
        chain.push_back(at);
    }
    // Goes back down from the topmost node, since each world needs its parent's to be there
    // already. A node of -1 leaves the chain empty and yields identity, which prepareSkin uses for
    // the parent of a root.
    for (size_t k = chain.size(); k-- > 0;) {
        int at = chain[k];
        int up = tree->parent[size_t(at)];
        Transform local;
        if (!localTransform(gltf.nodes[size_t(at)], &local, failure))
            return false;
        tree->world[size_t(at)] = up < 0 ? local : multiplied(tree->world[size_t(up)], local);
        tree->worldKnown[size_t(at)] = 1;
    }
    *out = node < 0 ? identityTransform() : tree->world[size_t(node)];
    return true;
}

// The first skin a node of the scene uses, depth first from the roots;
// the file's first without one.
int firstSkin(const tinygltf::Model& gltf, const std::vector<int>& roots)
{
    // Uses a stack of its own instead of recursion. Roots and children are pushed in reverse, so
    // that they come off in file order and "first" means the order in which addNode will meet
    // them; seen makes it end on cycles.
    std::vector<char> seen(gltf.nodes.size(), 0);
    std::vector<int> stack(roots.rbegin(), roots.rend());
    while (!stack.empty()) {
        int n = stack.back();
        stack.pop_back();
        if (n < 0 || size_t(n) >= gltf.nodes.size() || seen[size_t(n)])
            continue;
        seen[size_t(n)] = 1;
        const tinygltf::Node& node = gltf.nodes[size_t(n)];
        // A skin counts only on a node that also has a mesh, as it has nothing to move otherwise.
        if (node.skin >= 0 && node.mesh >= 0)
            return node.skin;
        for (size_t c = node.children.size(); c-- > 0;)
            stack.push_back(node.children[c]);
    }
    // Bones without a mesh (a file of only a skeleton) are bones still.
    return gltf.skins.empty() ? -1 : 0;
}

// Looks at the first animation alone, the one importAnimation reads, and counts a channel of any
// kind.
bool animated(const tinygltf::Model& gltf, int node)
{
    if (gltf.animations.empty())
        return false;
    for (const tinygltf::AnimationChannel& channel : gltf.animations[0].channels)
        if (channel.target_node == node)
            return true;
    return false;
}

// The root joint msa's own writer adds, at the origin and still, which
// carries the vertices of no bone.
bool writersRoot(const tinygltf::Model& gltf, int node, bool hasJointAbove)
{
    // All four must hold: the name, no joint above, an identity transform and no animation. A
    // user's joint that happens to be named "bones" but moves or is placed elsewhere thus stays a
    // bone. The failure is dropped because prepareSkin has already put the same node through
    // worldOf.
    const tinygltf::Node& n = gltf.nodes[size_t(node)];
    Transform local;
    Failure unused;
    return n.name == "bones" && !hasJointAbove && localTransform(n, &local, &unused) && local.identity &&
           !animated(gltf, node);
}

std::string uniqueName(const std::string& wanted, std::vector<std::string>* taken)
{
    // Children name their parent bone, so two bones of one name would be ambiguous. Three joints
    // "arm" become "arm", "arm#2" and "arm#3"; each candidate is looked up again, so a joint
    // really named "arm#2" is stepped over.
    std::string name = wanted;
    for (int k = 2; std::find(taken->begin(), taken->end(), name) != taken->end(); k++)
        name = wanted + "#" + std::to_string(k);
    taken->push_back(name);
    return name;
}

// Per joint: the bone's rest and its frame A, the turn and move between the
// parent bone and the joint node's own parent, which the node's channels
// sit under (identity unless nodes that are no joints come between).
struct JointFrame {
    // The same turn as aMatrix: the quaternion is for rotation keys, the matrix for translation
    // keys.
    double aRotation[4]; // quaternion
    double aMatrix[9];
    double aTranslation[3];
    // A × the node's own rest, which is the bone's rest relative to its parent bone.
    // importAnimation takes it out of every key, as the record's keys are relative to the rest
    // pose.
    double restRotation[4];
    double restTranslation[3];
    // Lets importAnimation find the bone an animation channel aims at.
    int node;
};

// m is row by row here, unlike Transform. out must be another array than v, as out[0] is written
// before v[0] is read for the next row.
void turned(const double m[9], const double v[3], double out[3])
{
    for (int r = 0; r < 3; r++)
        out[r] = m[r * 3] * v[0] + m[r * 3 + 1] * v[1] + m[r * 3 + 2] * v[2];
}

// Has to run before addNode, which needs the skin's index, boneOfJoint and bind for its vertices,
// and before importAnimation, which needs frames. A file without skins returns true with no bones
// and no frames, and both then go on without them.
bool prepareSkin(Import* in, const std::vector<int>& roots, std::vector<JointFrame>* frames, Failure* failure)
{
    const tinygltf::Model& gltf = *in->gltf;
    SkinIn& skin = in->skin;
    skin.index = firstSkin(gltf, roots);
    if (skin.index < 0)
        return true;
    if (size_t(skin.index) >= gltf.skins.size()) {
        failure->message = "a node names skin " + std::to_string(skin.index) + ", which does not exist";
        return false;
    }
    const tinygltf::Skin& gskin = gltf.skins[size_t(skin.index)];
    size_t count = gskin.joints.size();
    NodeTree tree;
    tree.parent.assign(gltf.nodes.size(), -1);
    tree.world.assign(gltf.nodes.size(), identityTransform());
    tree.worldKnown.assign(gltf.nodes.size(), 0);
    // If two nodes claim the same child the first one stays its parent, and a node listed as its
    // own child is ignored.
    for (size_t n = 0; n < gltf.nodes.size(); n++)
        for (int c : gltf.nodes[n].children)
            if (c >= 0 && size_t(c) < gltf.nodes.size() && tree.parent[size_t(c)] < 0 && size_t(c) != n)
                tree.parent[size_t(c)] = int(n);
    // The joint list turned round: from node to its place in the skin. It also shows up a node
    // listed twice, which would make two bones of one node.
    std::vector<int> slotOfNode(gltf.nodes.size(), -1);
    for (size_t j = 0; j < count; j++) {
        int node = gskin.joints[j];
        if (node < 0 || size_t(node) >= gltf.nodes.size() || slotOfNode[size_t(node)] >= 0) {
            failure->message = "skin " + std::to_string(skin.index) + " names node " + std::to_string(node) +
                               " as a joint, which does not exist or is named twice";
            return false;
        }
        slotOfNode[size_t(node)] = int(j);
    }
    Floats inverseBind;
    if (gskin.inverseBindMatrices >= 0) {
        if (!readAccessor(gltf, gskin.inverseBindMatrices, 16, &inverseBind, failure))
            return false;
        // The matrices are matched to the joints by position, so the counts must be equal for the
        // reading at 16 * j below to stay in range.
        if (inverseBind.count != count) {
            failure->message = "skin " + std::to_string(skin.index) + " has " + std::to_string(inverseBind.count) +
                               " inverse bind matrices for " + std::to_string(count) + " joints";
            return false;
        }
    }
    // The nearest joint above each joint, found by walking its parents.
    std::vector<int> parentSlot(count, -1);
    // Nodes that are no joints are stepped over: with hip (a joint), helper (none) and knee (a
    // joint) in a row, the knee's parent is the hip. The count of steps ends the walk on a cycle,
    // which worldOf then reports as the error.
    for (size_t j = 0; j < count; j++) {
        size_t steps = 0;
        for (int at = tree.parent[size_t(gskin.joints[j])]; at >= 0 && steps <= gltf.nodes.size();
             at = tree.parent[size_t(at)], steps++)
            if (slotOfNode[size_t(at)] >= 0) {
                parentSlot[j] = slotOfNode[size_t(at)];
                break;
            }
    }
    skin.boneOfJoint.assign(count, -1);
    skin.bind.assign(16 * count, 0.0);
    skin.bindIdentity.assign(count, 1);
    std::vector<char> dropped(count, 0);
    std::vector<std::string> taken;
    std::vector<int> boneParentSlot;
    bool scaleWarned = false;
    for (size_t j = 0; j < count; j++) {
        int node = gskin.joints[j];
        Transform world;
        if (!worldOf(gltf, &tree, node, &world, failure))
            return false;
        // Without inverse bind matrices they count as identity, so the rest world alone moves the
        // vertices.
        Transform bind = world;
        if (!inverseBind.values.empty()) {
            Transform ibm;
            for (int k = 0; k < 16; k++)
                ibm.m[k] = inverseBind.values[16 * j + size_t(k)];
            ibm.identity = false;
            bind = multiplied(world, ibm);
        }
        std::memcpy(&skin.bind[16 * j], bind.m, sizeof bind.m);
        skin.bindIdentity[j] = nearIdentity(bind.m, world.m);
        dropped[j] = writersRoot(gltf, node, parentSlot[j] >= 0);
        // A dropped joint gets no bone and no frame, and its boneOfJoint stays -1, so its vertices
        // follow no bone. Its bind, set above, still applies to them.
        if (dropped[j])
            continue;
        // The parent bone's rest world (the dropped root's is the origin).
        int up = parentSlot[j];
        while (up >= 0 && dropped[size_t(up)])
            up = parentSlot[size_t(up)];
        Transform parentWorld = identityTransform(), nodeParentWorld;
        if (up >= 0 && !worldOf(gltf, &tree, gskin.joints[size_t(up)], &parentWorld, failure))
            return false;
        if (!worldOf(gltf, &tree, tree.parent[size_t(node)], &nodeParentWorld, failure))
            return false;
        Transform local;
        if (!localTransform(gltf.nodes[size_t(node)], &local, failure))
            return false;
        JointFrame frame;
        frame.node = node;
        // Under its parent joint straight away (as nearly always) A is
        // exactly identity: worked out, the float rest rotations' rounding
        // would leave it a little off, and near 90° about y that little
        // moves X and Z far.
        int nodeParent = tree.parent[size_t(node)];
        // For a joint without a parent bone, "straight away" means that whatever lies above it
        // does not move it at all.
        bool direct = up >= 0 ? nodeParent == gskin.joints[size_t(up)] : nodeParentWorld.identity;
        // Takes out the parent bone's world and leaves what lies between: for a hip at x = 5 with
        // a helper node moved by (0, 2, 0) under it, A for the knee below is a move of (0, 2, 0).
        Transform a = direct ? identityTransform() : multiplied(rigidInverse(parentWorld), nodeParentWorld);
        Transform rest = multiplied(a, local);
        double restMatrix[9];
        bool rigid = rigidParts(a, frame.aMatrix, frame.aTranslation);
        // rigid stands last in the condition so that rigidParts is called whatever A gave; the
        // other way round, a scaled A would leave restMatrix and restTranslation unset.
        rigid = rigidParts(rest, restMatrix, frame.restTranslation) && rigid;
        if (!rigid && !scaleWarned) {
            scaleWarned = true;
            in->warnings.push_back("joint '" + gltf.nodes[size_t(node)].name +
                                   "' is scaled: bones take no scale, it is left out");
        }
        skinMatrixQuaternion(frame.aMatrix, frame.aRotation);
        skinMatrixQuaternion(restMatrix, frame.restRotation);
        BuiltBone bone;
        // A joint without a name takes its place in the skin, such as "joint3". The name goes
        // through cleanName before uniqueName, as cleaning could make two different names equal.
        const std::string& given = gltf.nodes[size_t(node)].name;
        bone.name = uniqueName(cleanName(given.empty() ? "joint" + std::to_string(j) : given), &taken);
        skinQuaternionAngles(frame.restRotation, bone.rotation);
        for (int k = 0; k < 3; k++)
            bone.position[k] = float(frame.restTranslation[k]);
        // The bone's number is the size before the push. bones, frames and boneParentSlot grow
        // together right here and must stay in step, since one index is used for all of them.
        skin.boneOfJoint[j] = int32_t(skin.bones.size());
        skin.bones.push_back(bone);
        frames->push_back(frame);
        boneParentSlot.push_back(up);
    }
    // Named once every bone has its name: a parent may come after its child.
    for (size_t b = 0; b < skin.bones.size(); b++) {
        int up = boneParentSlot[b];
        skin.bones[b].parent = up < 0 ? "" : skin.bones[size_t(skin.boneOfJoint[size_t(up)])].name;
    }
    return true;
}

// A sampler's keys: times, and values of width floats (the middle of each
// three for CUBICSPLINE).
struct Sampler {
    std::vector<float> times, values;
    int width;
    bool step;
};

// Keys at most this many frames: a hostile time would ask for millions.
const double MOST_FRAMES = 1e6;

// A failure here costs only the one channel: the reason goes to why and importAnimation makes a
// warning of it. Both accessor indices are checked by readAccessor, so the direct look at output
// after it is in range.
bool readSampler(const tinygltf::Model& gltf, const tinygltf::AnimationSampler& in, int width, Sampler* out,
                 std::string* why)
{
    Floats times, values;
    Failure failure;
    if (!readAccessor(gltf, in.input, 1, &times, &failure) || !readAccessor(gltf, in.output, width, &values, &failure)) {
        *why = failure.message;
        return false;
    }
    const tinygltf::Accessor& output = gltf.accessors[size_t(in.output)];
    if (width == 3 && output.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT) {
        *why = "its translations are not floats";
        return false;
    }
    if (width == 4 && output.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT && !output.normalized) {
        *why = "its rotations are neither floats nor normalized";
        return false;
    }
    bool cubic = in.interpolation == "CUBICSPLINE";
    size_t n = times.count;
    // A cubic spline stores three elements for each time. An empty sampler is refused too, since
    // framesOf takes the first and last times without asking.
    if (n == 0 || values.count != (cubic ? 3 * n : n)) {
        *why = "its times and values do not match";
        return false;
    }
    // Equal times in a row are allowed, falling ones are not; the search in sampleAt and the
    // merging in framesOf rely on that. At 30 frames a second the cap lies at about 33333 seconds.
    for (size_t k = 0; k < n; k++)
        if (!std::isfinite(times.values[k]) || times.values[k] < 0 || times.values[k] * 30.0 > MOST_FRAMES ||
            (k > 0 && times.values[k] < times.values[k - 1])) {
            *why = "its times are not finite, ordered and within " + std::to_string(int(MOST_FRAMES)) + " frames";
            return false;
        }
    for (float v : values.values)
        if (!std::isfinite(v)) {
            *why = "it holds a value that is not finite";
            return false;
        }
    out->times = times.values;
    out->width = width;
    out->step = in.interpolation == "STEP";
    out->values.clear();
    for (size_t k = 0; k < n; k++) {
        // The three are in-tangent, value and out-tangent, so the value of key k is element 3k +
        // 1: of six elements for two keys, numbers 1 and 4.
        const float* v = &values.values[(cubic ? 3 * k + 1 : k) * size_t(width)];
        out->values.insert(out->values.end(), v, v + width);
    }
    return true;
}

void slerp(const double a[4], const double b0[4], double t, double out[4])
{
    double b[4] = {b0[0], b0[1], b0[2], b0[3]};
    double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    // A quaternion and its negative are the same turn, so the negative is taken when that is
    // nearer; otherwise the joint would go the long way round.
    if (dot < 0) {
        dot = -dot;
        for (double& c : b)
            c = -c;
    }
    double wa = 1 - t, wb = t;
    // Almost equal turns would divide by a sine near zero, and the plain weights are as good
    // there. For 60° between the quaternions and t = 0.5, both weights are sin 30° / sin 60°,
    // about 0.577.
    if (dot < 0.9999995) {
        double angle = std::acos(std::min(dot, 1.0));
        wa = std::sin((1 - t) * angle) / std::sin(angle);
        wb = std::sin(t * angle) / std::sin(angle);
    }
    for (int k = 0; k < 4; k++)
        out[k] = wa * a[k] + wb * b[k];
}

// The sampler's value at time, as glTF interpolates it (a cubic spline as
// if linear between its values).
void sampleAt(const Sampler& s, double time, double out[4])
{
    // Finds the last key at or before time; of several keys at one time, that is the last of them.
    size_t n = s.times.size(), w = size_t(s.width);
    size_t k = 0;
    while (k + 1 < n && s.times[k + 1] <= time)
        k++;
    const float* a = &s.values[k * w];
    // The key's own value holds past the last key, at or before the first, and throughout a STEP.
    // The final test also keeps out a span of no length, which would divide by zero below.
    if (k + 1 >= n || time <= s.times[k] || s.step || !(s.times[k + 1] > s.times[k])) {
        for (size_t c = 0; c < w; c++)
            out[c] = a[c];
        return;
    }
    const float* b = &s.values[(k + 1) * w];
    // Keys at 0 and 0.5 s give t = 0.2 for 0.1 s. Rotations go along the arc with it, translations
    // in a straight line.
    double t = (time - s.times[k]) / (double(s.times[k + 1]) - s.times[k]);
    if (w == 4) {
        double qa[4] = {a[0], a[1], a[2], a[3]}, qb[4] = {b[0], b[1], b[2], b[3]};
        slerp(qa, qb, t, out);
        return;
    }
    for (size_t c = 0; c < w; c++)
        out[c] = a[c] + t * (double(b[c]) - a[c]);
}

// The frames to key and the values there. Keys all at whole frames (within
// 1e-4 s) keep their own frames, plus for STEP the frame before the next
// key, holding; otherwise every frame from the first key to the last.
void framesOf(const Sampler& s, std::vector<std::pair<int64_t, std::vector<double>>>* keys)
{
    size_t n = s.times.size(), w = size_t(s.width);
    // 1e-4 s is 0.003 of a frame: a key at 0.0333 s is at frame 0.999 and counts as frame 1, while
    // one at 0.05 s is at 1.5 and has the whole channel sampled frame by frame.
    bool whole = true;
    for (float t : s.times)
        whole = whole && std::fabs(double(t) * 30.0 - std::round(double(t) * 30.0)) <= 1e-4 * 30.0;
    // The times never fall, so a frame already keyed can only be the last one; it is overwritten,
    // which leaves one key per frame in rising order.
    auto add = [&](int64_t frame, const double* v) {
        std::vector<double> value(v, v + w);
        if (!keys->empty() && keys->back().first == frame)
            keys->back().second = value;
        else
            keys->push_back({frame, value});
    };
    if (whole) {
        for (size_t k = 0; k < n; k++) {
            int64_t frame = int64_t(std::round(double(s.times[k]) * 30.0));
            double v[4];
            for (size_t c = 0; c < w; c++)
                v[c] = s.values[k * w + c];
            // The record's keys would otherwise be blended across the gap: STEP keys at frames 0
            // and 10 get one at 9 with the value of 0. Neighbouring frames have no room for it and
            // need none.
            if (s.step && !keys->empty() && frame - 1 > keys->back().first) {
                // Copied first, because add may make the list grow and move the memory this value
                // lives in.
                std::vector<double> held = keys->back().second;
                add(frame - 1, held.data());
            }
            add(frame, v);
        }
        return;
    }
    // Both ends are rounded to whole frames: keys at 0.05 s and 0.12 s, frames 1.5 and 3.6, give
    // frames 2, 3 and 4, and frame 4 holds the last value.
    int64_t first = int64_t(std::round(double(s.times.front()) * 30.0));
    int64_t last = int64_t(std::round(double(s.times.back()) * 30.0));
    for (int64_t f = first; f <= last; f++) {
        double v[4];
        sampleAt(s, double(f) / 30.0, v);
        add(f, v);
    }
}

// A key that only repeats the rest pose at frame 0, as msa's writer makes
// for the channel of a bone keyed only in the other.
bool restOnly(const std::vector<MilkshapeKey>& keys)
{
    // Keys are relative to the rest pose, so zeros mean rest; the small tolerance takes up the
    // rounding of going through quaternions.
    return keys.size() == 1 && keys[0].frame == 0 && std::fabs(keys[0].value[0]) < 1e-6 &&
           std::fabs(keys[0].value[1]) < 1e-6 && std::fabs(keys[0].value[2]) < 1e-6;
}

// The first animation's translation and rotation channels on the bones'
// joints, as keys: rotation = rest⁻¹ ⊗ (A ⊗ channel), position = rest
// rotation⁻¹ × (A's move + A's turn × channel − rest position).
void importAnimation(Import* in, const std::vector<JointFrame>& frames)
{
    // Nothing here fails the import: a channel that cannot be used becomes a warning and the bones
    // keep what the others gave them.
    const tinygltf::Model& gltf = *in->gltf;
    if (gltf.animations.empty() || in->skin.index < 0)
        return;
    const tinygltf::Animation& animation = gltf.animations[0];
    std::vector<int> boneOfNode(gltf.nodes.size(), -1);
    for (size_t b = 0; b < frames.size(); b++)
        boneOfNode[size_t(frames[b].node)] = int(b);
    bool otherWarned = false, cubicWarned = false;
    for (size_t c = 0; c < animation.channels.size(); c++) {
        const tinygltf::AnimationChannel& channel = animation.channels[c];
        int node = channel.target_node;
        bool rotation = channel.target_path == "rotation";
        bool translation = channel.target_path == "translation";
        if (node < 0 || size_t(node) >= gltf.nodes.size() || boneOfNode[size_t(node)] < 0 ||
            (!rotation && !translation)) {
            // Warned about once for all such channels, since a file that scales every joint would
            // repeat it for each.
            if (!otherWarned)
                in->warnings.push_back("animation channel " + std::to_string(c) +
                                       " moves no bone's turn or place (and any like it): left out");
            otherWarned = true;
            continue;
        }
        if (channel.sampler < 0 || size_t(channel.sampler) >= animation.samplers.size()) {
            in->warnings.push_back("animation channel " + std::to_string(c) + " names no sampler: left out");
            continue;
        }
        const tinygltf::AnimationSampler& sampler = animation.samplers[size_t(channel.sampler)];
        Sampler s;
        std::string why;
        if (!readSampler(gltf, sampler, rotation ? 4 : 3, &s, &why)) {
            in->warnings.push_back("animation channel " + std::to_string(c) + " left out: " + why);
            continue;
        }
        if (sampler.interpolation == "CUBICSPLINE" && !cubicWarned) {
            cubicWarned = true;
            in->warnings.push_back("animation channel " + std::to_string(c) +
                                   " is a cubic spline: its values are taken, its tangents left out");
        }
        size_t b = size_t(boneOfNode[size_t(node)]);
        const JointFrame& f = frames[b];
        std::vector<std::pair<int64_t, std::vector<double>>> keys;
        framesOf(s, &keys);
        BuiltBone& bone = in->skin.bones[b];
        std::vector<MilkshapeKey>& out = rotation ? bone.rotationKeys : bone.positionKeys;
        // If two channels aim at the same joint and property, the later one replaces the keys of
        // the earlier.
        out.clear();
        // For a unit quaternion, negating the first three numbers gives the inverse; w comes last.
        double restInverse[4] = {-f.restRotation[0], -f.restRotation[1], -f.restRotation[2], f.restRotation[3]};
        double restMatrix[9];
        skinQuaternionMatrix(restInverse, restMatrix);
        for (const auto& key : keys) {
            MilkshapeKey k;
            k.frame = float(key.first);
            const double* v = key.second.data();
            if (rotation) {
                // A channel at the rest rotation gives rest⁻¹ ⊗ rest, no turn at all, and so
                // angles of zero.
                double framed[4], turn[4];
                skinQuaternionProduct(f.aRotation, v, framed);
                skinQuaternionProduct(restInverse, framed, turn);
                skinQuaternionAngles(turn, k.value);
            } else {
                // With A as identity, a rest position of (0, 5, 0) and no rest turn, a channel
                // value of (0, 7, 0) gives the key (0, 2, 0). The last step turns the offset into
                // the bone's own rest axes.
                double moved[3], off[3], local[3];
                turned(f.aMatrix, v, moved);
                for (int i = 0; i < 3; i++)
                    off[i] = f.aTranslation[i] + moved[i] - f.restTranslation[i];
                turned(restMatrix, off, local);
                for (int i = 0; i < 3; i++)
                    k.value[i] = float(local[i]);
            }
            out.push_back(k);
        }
    }
    for (BuiltBone& bone : in->skin.bones) {
        // The lone rest key goes only if the other channel has real keys. With rest keys in both,
        // both stay, and the bone remains keyed.
        if (restOnly(bone.positionKeys) && !bone.rotationKeys.empty() && !restOnly(bone.rotationKeys))
            bone.positionKeys.clear();
        if (restOnly(bone.rotationKeys) && !bone.positionKeys.empty() && !restOnly(bone.positionKeys))
            bone.rotationKeys.clear();
    }
}

// The elements the meshes under a node come to, counted before any is read
// (cycles and missing nodes are left to the reading to refuse).
void countElements(const tinygltf::Model& gltf, int index, std::vector<char>* seen, size_t* elements)
{
    // Each node is counted once, but a mesh is counted again for every node that uses it, as
    // addPrimitive makes a copy each time.
    if (index < 0 || size_t(index) >= gltf.nodes.size() || (*seen)[size_t(index)])
        return;
    (*seen)[size_t(index)] = 1;
    const tinygltf::Node& node = gltf.nodes[size_t(index)];
    if (node.mesh >= 0 && size_t(node.mesh) < gltf.meshes.size())
        for (const tinygltf::Primitive& primitive : gltf.meshes[size_t(node.mesh)].primitives) {
            int position = attribute(primitive, "POSITION");
            // Every count is cut to one above the cap before it is added, and the sum again after
            // each primitive, so the sum cannot overflow and still shows that the cap was passed.
            if (position >= 0 && size_t(position) < gltf.accessors.size())
                *elements += std::min(gltf.accessors[size_t(position)].count, MOST_MODEL_ELEMENTS + 1);
            if (primitive.indices >= 0 && size_t(primitive.indices) < gltf.accessors.size())
                *elements += std::min(gltf.accessors[size_t(primitive.indices)].count, MOST_MODEL_ELEMENTS + 1);
            *elements = std::min(*elements, MOST_MODEL_ELEMENTS + 1);
        }
    for (int child : node.children)
        countElements(gltf, child, seen, elements);
}

// Has to run before any accessor is read, as it judges by the counts in the JSON alone and is
// there to stop the copies from being made.
bool withinCap(const tinygltf::Model& gltf, const std::vector<int>& roots, Failure* failure)
{
    std::vector<char> seen(gltf.nodes.size(), 0);
    size_t elements = 0;
    for (int root : roots)
        countElements(gltf, root, &seen, &elements);
    if (elements <= MOST_MODEL_ELEMENTS)
        return true;
    failure->message = "the meshes come to more than " + std::to_string(MOST_MODEL_ELEMENTS) +
                       " vertices and corners";
    return false;
}

// The default scene's roots; the first scene's without one; every node that
// is no one's child when there is no scene at all.
std::vector<int> rootNodes(const tinygltf::Model& gltf)
{
    // A default scene that does not exist falls back to the first one. The nodes are returned as
    // the file lists them, possibly out of range; those who walk them check that.
    if (!gltf.scenes.empty()) {
        size_t scene = gltf.defaultScene >= 0 && size_t(gltf.defaultScene) < gltf.scenes.size()
                           ? size_t(gltf.defaultScene)
                           : 0;
        return gltf.scenes[scene].nodes;
    }
    // If the nodes form nothing but cycles, each is someone's child and the list of roots comes
    // out empty.
    std::vector<char> child(gltf.nodes.size(), 0);
    for (const tinygltf::Node& node : gltf.nodes)
        for (int c : node.children)
            if (c >= 0 && size_t(c) < child.size())
                child[size_t(c)] = 1;
    std::vector<int> roots;
    for (size_t n = 0; n < gltf.nodes.size(); n++)
        if (!child[n])
            roots.push_back(int(n));
    return roots;
}

// Allocated with malloc, with its closing zero, as the record is made of plain C memory. Null
// means out of memory and is checked by the callers.
char* copied(const std::string& text)
{
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (out)
        std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

// Null is the normal answer for an empty list, so callers treat it as out of memory only when
// their count is not 0. The elements are copied as raw bytes, so T must be a plain struct or
// number.
template <typename T>
T* copiedArray(const std::vector<T>& items)
{
    if (items.empty())
        return nullptr;
    T* out = static_cast<T*>(std::malloc(items.size() * sizeof(T)));
    if (out)
        std::memcpy(out, items.data(), items.size() * sizeof(T));
    return out;
}

void fillMaterial(const tinygltf::Material& in, size_t index, MilkshapeMaterial* out)
{
    // The modeller's defaults where glTF has nothing to say.
    const float ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::memcpy(out->ambient, ambient, sizeof ambient);
    std::memcpy(out->specular, black, sizeof black);
    std::memcpy(out->emissive, black, sizeof black);
    const std::vector<double>& base = in.pbrMetallicRoughness.baseColorFactor;
    // A base colour of any length but four counts as missing and gives white. Its alpha is not
    // taken over: the fourth number and the transparency are set to 1 below.
    for (int k = 0; k < 3; k++)
        out->diffuse[k] = base.size() == 4 ? float(base[size_t(k)]) : 1.0f;
    out->diffuse[3] = 1.0f;
    for (int k = 0; k < 3 && in.emissiveFactor.size() == 3; k++)
        out->emissive[k] = float(in.emissiveFactor[size_t(k)]);
    out->shininess = 0.0f;
    out->transparency = 1.0f;
    // The name and both maps are left for filled to check for null. The maps are empty strings,
    // not null, as the picture itself travels separately in the model's images.
    out->name = copied(cleanName(in.name.empty() ? "material" + std::to_string(index) : in.name));
    out->colourMap = copied("");
    out->alphaMap = copied("");
}

// A URI's %XX escapes as the bytes they stand for.
std::string percentDecoded(const std::string& uri)
{
    std::string out;
    for (size_t i = 0; i < uri.size(); i++) {
        // An escape counts only with two hex digits after it, so stoi cannot fail and a stray "%"
        // is kept as it stands: "my%20tex.png" gives "my tex.png" and "50%" stays "50%".
        if (uri[i] == '%' && i + 2 < uri.size() && std::isxdigit(static_cast<unsigned char>(uri[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(uri[i + 2]))) {
            out += char(std::stoi(uri.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += uri[i];
        }
    }
    return out;
}

// Goes by the first bytes and not by a file's name or stated type. The size is tested before each
// look, so an empty image, even with a null pointer, gives "".
std::string imageExtension(const unsigned char* bytes, size_t size)
{
    static const unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size >= 8 && std::memcmp(bytes, png, 8) == 0)
        return ".png";
    if (size >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff)
        return ".jpg";
    return "";
}

// The material's colour map, as bytes or as a file of IN's folder; a
// warning when it is neither PNG nor JPEG, or cannot be found.
bool colourMapImage(const tinygltf::Model& gltf, size_t material, FileAccess* access, ImportedModel* model,
                    Failure* failure)
{
    // A reference to something that does not exist, a bad buffer view or a URI that leaves the
    // folder fails the import. A picture that is missing or of another kind only costs the
    // material its map, with a warning.
    int texture = gltf.materials[material].pbrMetallicRoughness.baseColorTexture.index;
    if (texture < 0)
        return true;
    if (size_t(texture) >= gltf.textures.size() || gltf.textures[size_t(texture)].source < 0 ||
        size_t(gltf.textures[size_t(texture)].source) >= gltf.images.size()) {
        failure->message = "material " + std::to_string(material) + " names a texture or image that does not exist";
        return false;
    }
    const tinygltf::Image& image = gltf.images[size_t(gltf.textures[size_t(texture)].source)];
    ImportedImage out;
    out.material = uint32_t(material);
    const unsigned char* bytes = nullptr;
    size_t size = 0;
    // Owns the bytes of a picture read from disk; bytes points into it, so it has to live until
    // the end of the function.
    std::vector<unsigned char> head;
    if (image.bufferView >= 0) {
        size_t stride = 0;
        bytes = viewBytes(gltf, image.bufferView, &size, &stride, failure);
        if (!bytes)
            return false;
    } else if (!image.image.empty()) {
        bytes = image.image.data();
        size = image.image.size();
    } else if (!image.uri.empty()) {
        std::string name = percentDecoded(image.uri);
        // Tested after decoding, because "%2e%2e/a.png" only then shows itself as "../a.png".
        if (climbsOut(name)) {
            failure->message = "image URI '" + image.uri + "' leaves the folder";
            return false;
        }
        std::string path = inFolder(access->folder, name);
        std::string why;
        if (access->noFiles || !regularFile(path) || !readFileBytes(path, &head, &why)) {
            model->warnings.push_back("image '" + image.uri + "' cannot be read, material " +
                                      std::to_string(material) + " left without its colour map");
            return true;
        }
        access->read.push_back(path);
        out.sourcePath = path;
        bytes = head.data();
        size = head.size();
    }
    out.extension = imageExtension(bytes, size);
    if (out.extension.empty()) {
        model->warnings.push_back("the image of material " + std::to_string(material) +
                                  " is neither PNG nor JPEG, left out");
        return true;
    }
    // A picture that is a file is passed on by its path; only one from inside the glTF needs its
    // bytes copied, as the model they point into is gone once the import returns.
    if (out.sourcePath.empty())
        out.bytes.assign(bytes, bytes + size);
    model->images.push_back(std::move(out));
    return true;
}

// Extensions that change what the buffers mean; the rest only add looks.
bool extensionsFine(const std::vector<std::string>& required, Failure* failure)
{
    // Asked only about required extensions; those a file merely uses may be ignored by a reader.
    for (const std::string& name : required)
        if (name != "KHR_mesh_quantization" && name != "KHR_materials_unlit" && name != "KHR_texture_transform" &&
            name != "KHR_materials_emissive_strength") {
            failure->message = "needs extension " + name + ", which is not read";
            return false;
        }
    return true;
}

bool versionFine(const std::string& version, Failure* failure)
{
    // "2", "2.0" and "2.1" pass while "20" does not, as a dot must follow the 2. An absent version
    // is reported as 1.0.
    if (!version.empty() && version[0] == '2' && (version.size() == 1 || version[1] == '.'))
        return true;
    failure->message = "glTF " + (version.empty() ? std::string("1.0") : version) + " is not read, only 2.0";
    return false;
}

// A version or required extension of the JSON this reading does not take,
// in *failure; false when neither is what is wrong.
bool unreadKind(const std::string& text, Failure* failure)
{
    // Parses without exceptions: text that is no JSON gives a value that is not an object, and the
    // caller falls back to tinygltf's own message.
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (!doc.is_object())
        return false;
    auto asset = doc.find("asset");
    if (asset != doc.end() && asset->is_object()) {
        auto version = asset->find("version");
        if (version != asset->end() && version->is_string() && !versionFine(version->get<std::string>(), failure))
            return true;
    }
    // glTF 1.0 keeps its meshes in an object by name where 2.0 has an array. versionFine fails for
    // an empty version, so this returns true with the message for 1.0 set.
    if (asset == doc.end() && doc.contains("meshes") && doc["meshes"].is_object())
        return !versionFine("", failure);
    auto required = doc.find("extensionsRequired");
    if (required == doc.end() || !required->is_array())
        return false;
    std::vector<std::string> names;
    for (const nlohmann::json& name : *required)
        if (name.is_string())
            names.push_back(name.get<std::string>());
    return !extensionsFine(names, failure);
}

// The bones into the record; Frames: the last key's frame (at least 1).
bool addBones(const SkinIn& skin, MilkshapeFile* file, Failure* failure)
{
    // Without bones the pointer stays null and the frame count keeps the default that filled has
    // set.
    if (skin.bones.empty())
        return true;
    file->bones = static_cast<MilkshapeBone*>(std::calloc(skin.bones.size(), sizeof(MilkshapeBone)));
    if (!file->bones) {
        failure->message = "out of memory";
        return false;
    }
    float last = 0;
    bool keyed = false;
    for (size_t b = 0; b < skin.bones.size(); b++) {
        const BuiltBone& in = skin.bones[b];
        MilkshapeBone& bone = file->bones[b];
        // Raised before the bone is filled, so that if an allocation fails the record already
        // counts it; calloc has left null in every pointer not reached.
        file->boneCount = uint32_t(b + 1);
        bone.name = copied(in.name);
        bone.parentName = copied(in.parent);
        bone.flags = 0;
        std::memcpy(bone.position, in.position, sizeof bone.position);
        std::memcpy(bone.rotation, in.rotation, sizeof bone.rotation);
        bone.positionKeys = copiedArray(in.positionKeys);
        bone.positionKeyCount = uint32_t(in.positionKeys.size());
        bone.rotationKeys = copiedArray(in.rotationKeys);
        bone.rotationKeyCount = uint32_t(in.rotationKeys.size());
        if (!bone.name || !bone.parentName || (bone.positionKeyCount && !bone.positionKeys) ||
            (bone.rotationKeyCount && !bone.rotationKeys)) {
            failure->message = "out of memory";
            return false;
        }
        for (const MilkshapeKey& k : in.positionKeys)
            last = std::max(last, k.frame), keyed = true;
        for (const MilkshapeKey& k : in.rotationKeys)
            last = std::max(last, k.frame), keyed = true;
    }
    // Keys only at frame 0 still give 1, and a last key at 29 gives 29. Bones without any key
    // leave the default standing.
    if (keyed)
        file->frameCount = int32_t(std::max(1.0f, std::ceil(last)));
    return true;
}

bool filled(Import* in, FileAccess* access, ImportedModel* model, Failure* failure)
{
    const tinygltf::Model& gltf = *in->gltf;
    MilkshapeFile* file = static_cast<MilkshapeFile*>(std::calloc(1, sizeof(MilkshapeFile)));
    if (!file) {
        failure->message = "out of memory";
        return false;
    }
    // Handed to the model at once, so that on any failure below the release in importGltfBytes
    // finds what has been allocated so far.
    model->file = file;
    file->frameCount = 30;
    file->currentFrame = 1;
    size_t meshCount = in->meshes.size();
    // Asks for one element at least, since calloc of nothing may return null and would look like a
    // lack of memory.
    file->meshes = static_cast<MilkshapeMesh*>(std::calloc(meshCount ? meshCount : 1, sizeof(MilkshapeMesh)));
    file->materials =
        static_cast<MilkshapeMaterial*>(std::calloc(gltf.materials.empty() ? 1 : gltf.materials.size(),
                                                    sizeof(MilkshapeMaterial)));
    if (!file->meshes || !file->materials) {
        failure->message = "out of memory";
        return false;
    }
    for (size_t m = 0; m < meshCount; m++) {
        BuiltMesh& built = in->meshes[m];
        MilkshapeMesh& mesh = file->meshes[m];
        file->meshCount = uint32_t(m + 1);
        mesh.name = copied(built.name);
        mesh.materialIndex = built.material;
        mesh.vertices = copiedArray(built.vertices);
        mesh.vertexCount = uint32_t(built.vertices.size());
        mesh.normals = copiedArray(built.normals);
        mesh.normalCount = uint32_t(built.normals.size() / 3);
        mesh.triangles = copiedArray(built.triangles);
        mesh.triangleCount = uint32_t(built.triangles.size());
        if (!mesh.name || (mesh.vertexCount && !mesh.vertices) || (mesh.normalCount && !mesh.normals) ||
            (mesh.triangleCount && !mesh.triangles)) {
            failure->message = "out of memory";
            return false;
        }
        // Swapping with an empty vector gives the memory back, where clear would keep it. Each
        // mesh is therefore held twice only while it is being copied.
        std::vector<MilkshapeVertex>().swap(built.vertices);
        std::vector<float>().swap(built.normals);
        std::vector<MilkshapeTriangle>().swap(built.triangles);
    }
    for (size_t m = 0; m < gltf.materials.size(); m++) {
        file->materialCount = uint32_t(m + 1);
        fillMaterial(gltf.materials[m], m, &file->materials[m]);
        MilkshapeMaterial& material = file->materials[m];
        if (!material.name || !material.colourMap || !material.alphaMap) {
            failure->message = "out of memory";
            return false;
        }
        if (!colourMapImage(gltf, m, access, model, failure))
            return false;
    }
    return addBones(in->skin, file, failure);
}

// tinygltf's first line, its wording for a missing buffer made plain.
std::string tinygltfMessage(const std::string& line)
{
    // Rests on tinygltf's wording: "File not found : a.bin" becomes "buffer 'a.bin' is not in the
    // folder". A line that starts otherwise passes through unchanged.
    const std::string missing = "File not found : ";
    if (line.empty())
        return "not a glTF file tinygltf can read";
    if (line.compare(0, missing.size(), missing) == 0)
        return "buffer '" + line.substr(missing.size()) + "' is not in the folder";
    return line;
}

bool parse(const std::vector<unsigned char>& bytes, tinygltf::Model* gltf, FileAccess* access, Failure* failure)
{
    tinygltf::TinyGLTF loader;
    // access goes along as the user pointer that the callbacks cast back, so folder has to be set
    // before loading starts.
    tinygltf::FsCallbacks fs = {&fileExists, &expandPath, &readWholeFile, &writeWholeFile, access};
    loader.SetFsCallbacks(fs);
    loader.SetImageLoader(&keepImageBytes, nullptr);
    std::string error, warning;
    // Told by the first four bytes and not by the file's name; anything else is handed over as
    // JSON.
    bool glb = bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
    bool ok;
    if (glb) {
        if (!glbLayoutFine(bytes, failure))
            return false;
        ok = loader.LoadBinaryFromMemory(gltf, &error, &warning, bytes.data(), unsigned(bytes.size()), access->folder);
    } else {
        ok = loader.LoadASCIIFromString(gltf, &error, &warning, reinterpret_cast<const char*>(bytes.data()),
                                        unsigned(bytes.size()), access->folder);
    }
    // Looked at before ok: the refused URI is the more useful reason when loading failed, and it
    // fails the import even when loading went through.
    if (!access->refusal.empty()) {
        failure->message = "URI '" + access->refusal + "' leaves the folder: not read";
        return false;
    }
    // For a GLB the JSON begins at byte 20 with the length from the word at 12, both within bytes
    // because glbLayoutFine has passed by now.
    if (!ok) {
        // Said plainly when it is a version or an extension that stopped it.
        if (!unreadKind(glb ? std::string(reinterpret_cast<const char*>(bytes.data()) + 20, littleWord(bytes, 12))
                            : std::string(bytes.begin(), bytes.end()),
                        failure))
            failure->message = tinygltfMessage(firstLine(error));
        return false;
    }
    // A load that went well may still be of a version or need an extension that is not read here,
    // so both are asked again of the parsed model.
    return versionFine(gltf->asset.version, failure) && extensionsFine(gltf->extensionsRequired, failure);
}

} // namespace

// The reading of bytes named path, files beside them looked for in folder.
static bool importGltfBytes(const std::vector<unsigned char>& bytes, const std::string& path, FileAccess* access,
                            ImportedModel* model, std::string* message)
{
    // Clears what an earlier import left, so the model holds one file's result or, after a
    // failure, nothing.
    releaseImported(model);
    tinygltf::Model gltf;
    Failure failure;
    Import in;
    in.gltf = &gltf;
    bool ok = parse(bytes, &gltf, access, &failure);
    if (ok) {
        for (const std::string& name : gltf.extensionsUsed)
            if (name == "KHR_mesh_quantization")
                in.quantized = true;
        std::vector<char> visited(gltf.nodes.size(), 0);
        std::vector<int> roots = rootNodes(gltf);
        std::vector<JointFrame> frames;
        // The order matters: the cap before any accessor is read, then the skin, whose bones and
        // binds addNode needs for the vertices. The animation comes last, as it writes onto the
        // finished bones.
        ok = withinCap(gltf, roots, &failure) && prepareSkin(&in, roots, &frames, &failure);
        for (size_t r = 0; ok && r < roots.size(); r++)
            ok = addNode(&in, roots[r], identityTransform(), &visited, &failure);
        if (ok)
            importAnimation(&in, frames);
    }
    ok = ok && filled(&in, access, model, &failure);
    if (!ok) {
        releaseImported(model);
        *message = path + ": " + failure.message;
        return false;
    }
    model->filesRead.push_back(path);
    model->filesRead.insert(model->filesRead.end(), access->read.begin(), access->read.end());
    for (const std::string& warning : in.warnings)
        model->warnings.push_back(path + ": warning: " + warning);
    // colourMapImage adds its warnings without the path; those just added above already begin with
    // it and are left alone, so no prefix is doubled.
    for (std::string& warning : model->warnings)
        if (warning.compare(0, path.size() + 2, path + ": ") != 0)
            warning = path + ": warning: " + warning;
    return true;
}

bool importGltf(const std::string& path, ImportedModel* model, std::string* message)
{
    std::vector<unsigned char> bytes;
    std::string why;
    if (!readFileBytes(path, &bytes, &why)) {
        // importGltfBytes is not reached on this way out, so the model is cleared here to keep the
        // same promise of an empty result on failure.
        releaseImported(model);
        *message = path + ": cannot be read: " + why;
        return false;
    }
    FileAccess access;
    access.folder = folderOf(path);
    return importGltfBytes(bytes, path, &access, model, message);
}

// name serves only for messages and the list of files read. Buffers must come inside the bytes, as
// data URIs or the BIN chunk, since noFiles turns every other one down; a picture in a separate
// file costs only a warning. data is copied, so it need not outlive the call.
bool importGltfFromMemory(const uint8_t* data, size_t size, const std::string& name, ImportedModel* model,
                          std::string* message)
{
    FileAccess access;
    access.folder = ".";
    access.noFiles = true;
    return importGltfBytes(std::vector<unsigned char>(data, data + size), name, &access, model, message);
}

} // namespace msa
