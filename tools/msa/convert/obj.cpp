// OBJ and MTL text. Numbers are written in the shortest form that reads
// back as the same float. The OBJ text of a large model is many times the
// size of its arrays, so it is never held whole: it is made in blocks, by
// several threads at once, and each block goes to the sink in file order.
#include "model_file.h"
#include "writers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

namespace msa {

namespace {

// ---- numbers ----

// Room for any float in its shortest form, with the blank before it.
const size_t FLOAT_BYTES = 32;
// The digits of a 64-bit number, and a corner "a/a/a" of them with the
// blank before it; a corner's digits are copied whole, DIGIT_BYTES at a
// time, so a corner needs that much room past its end.
const size_t DIGIT_BYTES = 24;
const size_t CORNER_BYTES = 3 + 2 * 20 + DIGIT_BYTES;
// Room for a line of up to three floats and for a face.
const size_t VERTEX_LINE_BYTES = 4 + 3 * FLOAT_BYTES;
const size_t FACE_LINE_BYTES = 2 + 3 * CORNER_BYTES;

char* putFloat(char* at, float value)
{
    *at++ = ' ';
    return std::to_chars(at, at + FLOAT_BYTES - 1, value).ptr;
}

char* putFloatLine(char* at, const char* keyword, const float* values, int count)
{
    size_t length = std::strlen(keyword);
    std::memcpy(at, keyword, length);
    at += length;
    for (int k = 0; k < count; k++)
        at = putFloat(at, values[k]);
    *at++ = '\n';
    return at;
}

// The same number for position, texture coordinate and normal: written
// once, copied twice, in copies of a fixed size that need no library call.
char* putCorner(char* at, uint64_t corner)
{
    char digits[DIGIT_BYTES] = {};
    size_t length = static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, corner).ptr - digits);
    for (int part = 0; part < 3; part++) {
        *at++ = part ? '/' : ' ';
        std::memcpy(at, digits, DIGIT_BYTES);
        at += length;
    }
    return at;
}

bool drawnNormal(const float* n)
{
    float length = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    return std::isfinite(length) && length > 0.0f;
}

// ---- names ----

// OBJ names end at a blank: blanks and control bytes become '_'.
std::string objName(const char* name, const char* fallback)
{
    std::string out = *name ? name : fallback;
    for (char& c : out)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f)
            c = '_';
    return out;
}

// A name no earlier one has taken: importers merge groups of one name.
std::string unique(std::string name, uint32_t index, std::set<std::string>* taken)
{
    if (taken->count(name))
        name += "_" + std::to_string(index);
    while (taken->count(name))
        name += "_";
    taken->insert(name);
    return name;
}

std::vector<std::string> materialNames(const Model* model)
{
    std::vector<std::string> names;
    std::set<std::string> taken;
    for (uint32_t m = 0; m < model->materialCount; m++)
        names.push_back(unique(objName(materialName(model->materials[m]), "material"), m, &taken));
    return names;
}

// MTL colours are reflectances, which readers take to lie in [0, 1], as
// glTF demands of its factors: clamped the same way, NaN to 0.
void putUnitColour(std::string* mtl, const char* keyword, const float* colour)
{
    float clamped[3];
    for (int k = 0; k < 3; k++)
        clamped[k] = colour[k] > 0.0f ? std::min(colour[k], 1.0f) : 0.0f;
    char line[VERTEX_LINE_BYTES];
    mtl->append(line, putFloatLine(line, keyword, clamped, 3));
}

// ---- the OBJ text in blocks ----

enum BlockKind { BLOCK_TEXT, BLOCK_POSITIONS, BLOCK_TEXCOORDS, BLOCK_NORMALS, BLOCK_FACES };

// A run of lines of one kind from one mesh: items first..first+count, or
// text as it is.
struct Block {
    BlockKind kind;
    const Mesh* mesh;
    size_t first;
    size_t count;
    uint64_t firstVertex; // the OBJ number of the mesh's vertex 0
    bool mirrorV;         // texture coordinates: v written as 1 - v
    std::string text;
};

// Items per block: about a quarter of a megabyte of text each, so that
// threads have enough to do and little is held at once.
const size_t VERTICES_PER_BLOCK = 8192;
const size_t TRIANGLES_PER_BLOCK = 4096;
const size_t BLOCK_BYTES = std::max(VERTICES_PER_BLOCK * VERTEX_LINE_BYTES, TRIANGLES_PER_BLOCK * FACE_LINE_BYTES);

void addText(std::vector<Block>* blocks, std::string text)
{
    blocks->push_back({BLOCK_TEXT, nullptr, 0, 0, 0, false, std::move(text)});
}

void addRuns(std::vector<Block>* blocks, BlockKind kind, const Mesh& mesh, size_t items, size_t perBlock,
             uint64_t firstVertex, bool mirrorV = false)
{
    for (size_t first = 0; first < items; first += perBlock)
        blocks->push_back(
            {kind, &mesh, first, std::min(perBlock, items - first), firstVertex, mirrorV, std::string()});
}

std::vector<Block> objBlocks(const ObjSource& source)
{
    const Model* model = source.model;
    std::vector<std::string> materials = materialNames(model);
    std::vector<Block> blocks;
    std::string head = "# " + source.generator + "\n";
    if (model->materialCount)
        head += "mtllib " + source.mtlName + "\n";
    addText(&blocks, head);
    uint64_t first = 1;
    std::set<std::string> taken;
    for (uint32_t m = 0; m < model->meshCount; m++) {
        const Mesh& mesh = model->meshes[m];
        if (!meshIsDrawn(mesh))
            continue;
        std::string name = unique(objName(meshName(mesh), ("mesh_" + std::to_string(m)).c_str()), m, &taken);
        addText(&blocks, "o " + name + "\n");
        addRuns(&blocks, BLOCK_POSITIONS, mesh, mesh.vertexCount, VERTICES_PER_BLOCK, first);
        // OBJ's texture origin is the image's bottom-left corner.
        addRuns(&blocks, BLOCK_TEXCOORDS, mesh, mesh.vertexCount, VERTICES_PER_BLOCK, first,
                !vFromBottom(model, *source.images, mesh));
        addRuns(&blocks, BLOCK_NORMALS, mesh, mesh.vertexCount, VERTICES_PER_BLOCK, first);
        if (mesh.materialIndex >= 0 && uint32_t(mesh.materialIndex) < materials.size())
            addText(&blocks, "usemtl " + materials[mesh.materialIndex] + "\n");
        addRuns(&blocks, BLOCK_FACES, mesh, mesh.triangleCount, TRIANGLES_PER_BLOCK, first);
        first += mesh.vertexCount;
    }
    return blocks;
}

// The lines of a block that is not text, into at (BLOCK_BYTES of room);
// the bytes written.
size_t formatBlock(const Block& block, char* at)
{
    char* start = at;
    const Mesh& mesh = *block.mesh;
    size_t end = block.first + block.count;
    switch (block.kind) {
    case BLOCK_POSITIONS:
        for (size_t v = block.first; v < end; v++)
            at = putFloatLine(at, "v", mesh.positions + 3 * v, 3);
        break;
    case BLOCK_TEXCOORDS:
        for (size_t v = block.first; v < end; v++) {
            const float* uv = mesh.texCoords + 2 * v;
            float mirrored[2] = {uv[0], 1.0f - uv[1]};
            at = putFloatLine(at, "vt", block.mirrorV ? mirrored : uv, 2);
        }
        break;
    case BLOCK_NORMALS:
        for (size_t v = block.first; v < end; v++) {
            const float* n = mesh.vertexNormals + 3 * v;
            at = putFloatLine(at, "vn", drawnNormal(n) ? n : REPLACEMENT_NORMAL, 3);
        }
        break;
    case BLOCK_FACES:
        for (size_t t = block.first; t < end; t++) {
            *at++ = 'f';
            for (int k = 0; k < 3; k++)
                at = putCorner(at, block.firstVertex + static_cast<uint64_t>(mesh.indices[3 * t + k]));
            *at++ = '\n';
        }
        break;
    case BLOCK_TEXT:
        break;
    }
    return static_cast<size_t>(at - start);
}

// A block's text, made by a worker and waiting for the writer.
struct Slot {
    std::unique_ptr<char[]> bytes;
    size_t size;
    bool ready;
};

// Workers take blocks in file order and format each into slot
// (block % slots); a worker may take a block only once the block that last
// used its slot has been written. The writer puts the slots into the sink
// in order.
struct Pipeline {
    const std::vector<Block>* blocks;
    std::vector<Slot> slots;
    std::mutex lock;
    std::condition_variable formatted;
    std::condition_variable written;
    size_t nextBlock;
    size_t writtenBlocks;
    bool stop;
};

void formatInto(const Block& block, Slot* slot)
{
    slot->size = block.kind == BLOCK_TEXT ? 0 : formatBlock(block, slot->bytes.get());
}

void runWorker(Pipeline* p)
{
    size_t total = p->blocks->size(), slots = p->slots.size();
    for (;;) {
        size_t b;
        {
            std::unique_lock<std::mutex> hold(p->lock);
            p->written.wait(hold, [&] {
                return p->stop || p->nextBlock == total || p->nextBlock < p->writtenBlocks + slots;
            });
            if (p->stop || p->nextBlock == total)
                return;
            b = p->nextBlock++;
        }
        Slot* slot = &p->slots[b % slots];
        formatInto((*p->blocks)[b], slot);
        {
            std::lock_guard<std::mutex> hold(p->lock);
            slot->ready = true;
        }
        p->formatted.notify_one();
    }
}

bool putBytes(ByteSink* sink, const char* data, size_t size)
{
    return size == 0 || sink->put(sink->target, reinterpret_cast<const uint8_t*>(data), size);
}

// Small models are not worth a thread; large ones get up to eight.
unsigned workerCount(size_t blocks)
{
    unsigned cores = std::thread::hardware_concurrency();
    return static_cast<unsigned>(std::min<size_t>({cores ? cores : 1, 8, blocks / 4}));
}

bool streamBlocks(const std::vector<Block>& blocks, ByteSink* sink)
{
    Pipeline p;
    p.blocks = &blocks;
    p.nextBlock = 0;
    p.writtenBlocks = 0;
    p.stop = false;
    unsigned workers = workerCount(blocks.size());
    p.slots.resize(workers ? 2 * workers : 1);
    for (Slot& slot : p.slots)
        slot = {std::unique_ptr<char[]>(new char[BLOCK_BYTES]), 0, false};
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; w++) {
        try {
            threads.emplace_back(runWorker, &p);
        } catch (const std::system_error&) {
            break; // fewer threads, or none: the writer formats by itself
        }
    }
    bool ok = true;
    for (size_t b = 0; ok && b < blocks.size(); b++) {
        Slot* slot = &p.slots[b % p.slots.size()];
        if (threads.empty()) {
            formatInto(blocks[b], slot);
        } else {
            std::unique_lock<std::mutex> hold(p.lock);
            p.formatted.wait(hold, [&] { return slot->ready; });
        }
        ok = blocks[b].kind == BLOCK_TEXT ? putBytes(sink, blocks[b].text.data(), blocks[b].text.size())
                                          : putBytes(sink, slot->bytes.get(), slot->size);
        {
            std::lock_guard<std::mutex> hold(p.lock);
            slot->ready = false;
            p.writtenBlocks = b + 1;
            p.stop = !ok;
        }
        // One slot is free: one worker may go on. Waking them all would cost
        // more than the formatting.
        if (ok)
            p.written.notify_one();
    }
    {
        std::lock_guard<std::mutex> hold(p.lock);
        p.stop = true;
    }
    p.written.notify_all();
    for (std::thread& thread : threads)
        thread.join();
    return ok;
}

bool putToString(void* target, const uint8_t* data, size_t size)
{
    static_cast<std::string*>(target)->append(reinterpret_cast<const char*>(data), size);
    return true;
}

} // namespace

bool streamObj(const void* source, ByteSink* sink)
{
    return streamBlocks(objBlocks(*static_cast<const ObjSource*>(source)), sink);
}

std::string mtlText(const ObjSource& source)
{
    const Model* model = source.model;
    std::vector<std::string> materials = materialNames(model);
    std::string mtl = "# " + source.generator + "\n";
    for (uint32_t m = 0; m < model->materialCount; m++) {
        const Material& material = model->materials[m];
        mtl += "\nnewmtl " + materials[m] + "\n";
        putUnitColour(&mtl, "Kd", material.diffuse);
        putUnitColour(&mtl, "Ke", material.emissive);
        mtl += "illum 1\n";
        int32_t image = m < source.images->materialImage.size() ? source.images->materialImage[m] : -1;
        if (image >= 0)
            mtl += "map_Kd " + source.imageNames[image] + "\n";
    }
    return mtl;
}

void objText(const Model* model, const ConvertImages& images, const std::string& mtlName,
             const std::vector<std::string>& imageNames, const std::string& generator, std::string* obj,
             std::string* mtl)
{
    ObjSource source = {model, &images, mtlName, imageNames, generator};
    obj->clear();
    ByteSink sink = {putToString, obj};
    streamObj(&source, &sink);
    *mtl = mtlText(source);
}

} // namespace msa
