/*
 * Brings a MilkShape file's bones into the output, either by moving the model's vertices to one
 * frame's pose or by describing skin and animation for glTF. readModelWithBones fills a
 * ConvertSkin, which holds the file and its skeleton until releaseConvertSkin. For glTF,
 * layOutSkin packs the arrays into one block of bytes and notes their offsets; addSkinJson then
 * needs those same arrays to add the JSON that points at them. Both number the joints alike: joint
 * 0 is an added root that stands still, and bone b is joint b + 1.
 */
#include "skin.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace msa {

using nlohmann::json;

namespace {

// OpenGL's numbers, which glTF uses for accessor component types and buffer view targets.
enum : uint32_t {
    GL_UNSIGNED_BYTE_TYPE = 5121,
    GL_UNSIGNED_SHORT_TYPE = 5123,
    GL_FLOAT_TYPE = 5126,
    ARRAY_BUFFER = 34962,
};

// Quaternions as x, y, z, w; a * b turns by b first.
void quaternionProduct(const double a[4], const double b[4], double out[4])
{
    out[0] = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
    out[1] = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
    out[2] = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
    out[3] = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
}

// Widened to double so that nodeRotation rounds back to float only once, after multiplying and
// normalising.
void restQuaternion(const MilkshapeBone& bone, double q[4])
{
    float f[4];
    poseKeyQuaternion(bone.rotation, f);
    for (int k = 0; k < 4; k++)
        q[k] = f[k];
}

// The node's rotation under a key: the rest turn, then the key's in the
// bone's own frame. Unit, and on the side of previous (when given) so that
// any interpolation takes the shorter way.
void nodeRotation(const MilkshapeBone& bone, const float key[4], const float* previous, float out[4])
{
    double rest[4], k[4] = {key[0], key[1], key[2], key[3]}, q[4];
    restQuaternion(bone, rest);
    quaternionProduct(rest, k, q);
    double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    double dot = 0;
    for (int i = 0; previous && i < 4; i++)
        dot += q[i] * previous[i];
    // q and -q are the same turn, so the sign is free to choose. With previous (0, 0, 0, 1) and q
    // (0, 0, 0.6, -0.8) the dot product is -0.8, and q goes out as (0, 0, -0.6, 0.8). The division
    // needs a q of nonzero length.
    double scale = (dot < 0 ? -1.0 : 1.0) / length;
    for (int i = 0; i < 4; i++)
        out[i] = static_cast<float>(q[i] * scale);
}

// The node's translation under a key position: the rest position plus the
// key's, turned by the rest rotation (the rest matrix's rows).
void nodeTranslation(const float* rest, const float key[3], float out[3])
{
    // With a zero key only rest[12 + j] is left, the rest position itself; bones without position
    // keys and the bones' nodes count on that.
    for (int j = 0; j < 3; j++)
        out[j] = static_cast<float>(double{rest[12 + j]} + double{key[0]} * rest[j] + double{key[1]} * rest[4 + j] +
                                    double{key[2]} * rest[8 + j]);
}

// The keys' times in seconds, when they can go out as they are: finite,
// not before 0, each after the one before.
bool keyTimes(const MilkshapeKey* keys, uint32_t count, std::vector<float>* times)
{
    times->clear();
    for (uint32_t k = 0; k < count; k++) {
        float frame = keys[k].frame;
        float time = static_cast<float>(double{frame} / POSE_FRAMES_PER_SECOND);
        // glTF wants strictly rising times, so the rounded seconds are compared, not the frames:
        // two close frames could round to one time. On false, times still holds the keys before
        // the bad one, and the caller must clear it.
        if (!std::isfinite(frame) || frame < 0 || (!times->empty() && !(time > times->back())))
            return false;
        times->push_back(time);
    }
    return true;
}

// Keys out of order, before frame 0 or at one frame: sampled at every frame
// of the animation instead, as the pose rules read them.
std::vector<float> everyFrame(float length)
{
    std::vector<float> frames;
    // Rounded up so that a partial last frame is covered: 12.5 gives frames 0 to 13. A length that
    // is zero, negative or not finite gives frame 0 alone, and the cap keeps the cast in range.
    uint32_t last = length > 0 && std::isfinite(length) ? static_cast<uint32_t>(std::ceil(std::min(length, 1e6f))) : 0;
    for (uint32_t f = 0; f <= last; f++)
        frames.push_back(static_cast<float>(f));
    return frames;
}

void appendValue(SkinChannel* channel, const float* value, int size)
{
    channel->values.insert(channel->values.end(), value, value + size);
}

const float* lastValue(const SkinChannel& channel, int size)
{
    // Null before the first value, when there is no side to keep to. The pointer holds only until
    // the next appendValue, which may move the storage.
    return channel.values.empty() ? nullptr : channel.values.data() + channel.values.size() - size;
}

SkinChannel rotationChannel(const MilkshapeBone& bone, uint32_t b, float length)
{
    SkinChannel channel = {b, true, {}, {}};
    float rotation[4], position[3], out[4];
    // A bone with position keys alone still gets this channel: a single key at time 0 that holds
    // the rest turn.
    if (bone.rotationKeyCount == 0) {
        const float identity[4] = {0, 0, 0, 1};
        nodeRotation(bone, identity, nullptr, out);
        channel.times = {0};
        appendValue(&channel, out, 4);
    } else if (keyTimes(bone.rotationKeys, bone.rotationKeyCount, &channel.times)) {
        for (uint32_t k = 0; k < bone.rotationKeyCount; k++) {
            poseKeyQuaternion(bone.rotationKeys[k].value, rotation);
            // Each key is compared with the one just stored, sign already chosen, so the choice
            // carries along the whole channel.
            nodeRotation(bone, rotation, lastValue(channel, 4), out);
            appendValue(&channel, out, 4);
        }
    } else {
        channel.times.clear();
        for (float frame : everyFrame(length)) {
            // poseBoneKey fills both rotation and position; here only the rotation is used.
            poseBoneKey(&bone, frame, rotation, position);
            nodeRotation(bone, rotation, lastValue(channel, 4), out);
            channel.times.push_back(frame / POSE_FRAMES_PER_SECOND);
            appendValue(&channel, out, 4);
        }
    }
    return channel;
}

// The same three cases as rotationChannel, but positions have no sign to choose, so each key is
// worked out without the one before.
SkinChannel translationChannel(const MilkshapeBone& bone, uint32_t b, const float* rest, float length)
{
    SkinChannel channel = {b, false, {}, {}};
    float rotation[4], position[3], out[3];
    if (bone.positionKeyCount == 0) {
        const float zero[3] = {0, 0, 0};
        nodeTranslation(rest, zero, out);
        channel.times = {0};
        appendValue(&channel, out, 3);
    } else if (keyTimes(bone.positionKeys, bone.positionKeyCount, &channel.times)) {
        for (uint32_t k = 0; k < bone.positionKeyCount; k++) {
            nodeTranslation(rest, bone.positionKeys[k].value, out);
            appendValue(&channel, out, 3);
        }
    } else {
        channel.times.clear();
        for (float frame : everyFrame(length)) {
            poseBoneKey(&bone, frame, rotation, position);
            nodeTranslation(rest, position, out);
            channel.times.push_back(frame / POSE_FRAMES_PER_SECOND);
            appendValue(&channel, out, 3);
        }
    }
    return channel;
}

size_t padded(size_t bytes)
{
    // Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8.
    return (bytes + 3) & ~size_t{3};
}

// Room for size bytes at the end of bytes, 4-aligned; its offset in it.
size_t reserve(std::vector<uint8_t>* bytes, size_t size)
{
    // An offset rather than a pointer, since a later call may move the storage. It is aligned
    // because each call leaves the size a multiple of 4, provided that the vector started so. The
    // new bytes are zero, which layOutSkin relies on.
    size_t at = bytes->size();
    bytes->resize(padded(at + size), 0);
    return at;
}

uint32_t jointOf(const Skeleton* skeleton, int32_t bone)
{
    // Bone 4 is joint 5; a vertex with no bone, or one out of range, goes to joint 0, which is not
    // animated, and so stays where it is.
    return bone >= 0 && uint32_t(bone) < skeleton->boneCount ? uint32_t(bone) + 1 : 0;
}

} // namespace

bool hasBones(const ConvertSkin* skin)
{
    return skin && skin->file && skin->skeleton && skin->file->boneCount > 0;
}

// Takes file over either way: on success it belongs to skin, on failure it is released here, so
// the caller must not release it itself.
bool makeConvertSkin(MilkshapeFile* file, const std::string& path, ConvertSkin* skin,
                     std::vector<std::string>* warnings, std::string* message)
{
    char line[1024] = "";
    Skeleton* skeleton = makeSkeleton(file, (path + ": warning").c_str(), line, sizeof line);
    if (!skeleton) {
        releaseMilkshape(file);
        *message = path + ": not enough memory for the bones";
        return false;
    }
    for (uint32_t w = 0; warnings && w < skeleton->warningCount; w++)
        warnings->push_back(skeleton->warnings[w]);
    skin->file = file;
    skin->skeleton = skeleton;
    return true;
}

void releaseConvertSkin(ConvertSkin* skin)
{
    releaseSkeleton(skin->skeleton);
    releaseMilkshape(skin->file);
    *skin = {};
}

Model* readModelWithBones(const std::string& path, std::string* message, std::vector<std::string>* warnings,
                          ModelSource* source, ConvertSkin* skin, ModelNormals normals)
{
    MilkshapeFile* file = readMilkshapeArgument(path, message, warnings, source);
    Model* model = file ? modelOfMilkshape(file, path, message, normals, warnings) : nullptr;
    // Without a model or without bones the file is of no more use, and skin is left as it was. A
    // model returned here is still a success, so callers ask hasBones whether there is a skin.
    if (!model || file->boneCount == 0) {
        releaseMilkshape(file);
        return model;
    }
    // On failure makeConvertSkin has already released the file, which leaves only the model to
    // release.
    if (!makeConvertSkin(file, path, skin, warnings, message)) {
        releaseModel(model);
        return nullptr;
    }
    return model;
}

// Moves the vertices in place from their rest positions, so it fits a freshly read model once; a
// second call would pose vertices already posed.
bool poseModel(Model* model, const ConvertSkin& skin, float frame)
{
    const Skeleton* skeleton = skin.skeleton;
    std::vector<float> world(16 * size_t{skeleton->boneCount}), moves(16 * size_t{skeleton->boneCount});
    // The games play the animation in a loop.
    poseSkeleton(skin.file, skeleton, poseLoopedFrame(frame, skeleton->length), world.data());
    // Each move takes a vertex from its rest place into the bone's own space, then out to where
    // the pose puts the bone. For a bone still at rest the two cancel out.
    for (uint32_t b = 0; b < skeleton->boneCount; b++)
        poseMultiply(skeleton->restWorldInverse + 16 * b, world.data() + 16 * b, moves.data() + 16 * b);
    // Meshes and vertices are matched by index alone, so the model must be the one made from this
    // file, in the same order.
    for (uint32_t m = 0; m < model->meshCount && m < skin.file->meshCount; m++) {
        Mesh& mesh = model->meshes[m];
        const MilkshapeVertex* vertices = skin.file->meshes[m].vertices;
        for (uint32_t v = 0; v < mesh.vertexCount; v++) {
            // A vertex without a valid bone stays put, as one bound to joint 0 does in glTF.
            int32_t bone = vertices[v].boneIndex;
            if (bone < 0 || uint32_t(bone) >= skeleton->boneCount)
                continue;
            const float* move = moves.data() + 16 * bone;
            float* p = mesh.positions + 3 * v;
            float* n = mesh.vertexNormals + 3 * v;
            // Worked out aside because each result needs all three old coordinates; writing into p
            // at once would spoil the next one. The normal leaves out move[12 + j], since a shift
            // does not change a direction.
            float posed[3], turned[3];
            for (int j = 0; j < 3; j++) {
                posed[j] = p[0] * move[j] + p[1] * move[4 + j] + p[2] * move[8 + j] + move[12 + j];
                turned[j] = n[0] * move[j] + n[1] * move[4 + j] + n[2] * move[8 + j];
            }
            std::memcpy(p, posed, sizeof posed);
            std::memcpy(n, turned, sizeof turned);
        }
    }
    return true;
}

void layOutSkin(const Model* model, const ConvertSkin& skin, const std::vector<uint32_t>& meshes, size_t at,
                SkinArrays* arrays)
{
    const Skeleton* skeleton = skin.skeleton;
    const MilkshapeFile* file = skin.file;
    uint32_t joints = skeleton->boneCount + 1;
    // 255 bones make 256 joints, numbered up to 255, which still fits a byte; one bone more needs
    // shorts.
    arrays->jointType = joints <= 256 ? GL_UNSIGNED_BYTE_TYPE : GL_UNSIGNED_SHORT_TYPE;
    size_t jointBytes = arrays->jointType == GL_UNSIGNED_BYTE_TYPE ? 1 : 2;
    std::vector<uint8_t>& bytes = arrays->bytes;
    for (uint32_t m : meshes) {
        size_t n = model->meshes[m].vertexCount;
        const MilkshapeVertex* vertices = m < file->meshCount ? file->meshes[m].vertices : nullptr;
        // glTF takes four joints a vertex, but a vertex here has one bone. Only the first slot is
        // set; the other three joints, and their weights below, stay at the zeros from reserve.
        size_t j = reserve(&bytes, 4 * jointBytes * n);
        for (size_t v = 0; v < n; v++) {
            uint32_t joint = vertices ? jointOf(skeleton, vertices[v].boneIndex) : 0;
            if (jointBytes == 1)
                bytes[j + 4 * v] = static_cast<uint8_t>(joint);
            else
                std::memcpy(&bytes[j + 8 * v], &joint, 2); // little-endian hosts only, as the rest of the buffer
        }
        size_t w = reserve(&bytes, 16 * n);
        const float one = 1.0f;
        for (size_t v = 0; v < n; v++)
            std::memcpy(&bytes[w + 16 * v], &one, 4);
        // at is where this block will start in the whole buffer, so the offsets kept are the
        // buffer's own; it must be a multiple of 4 to keep them aligned.
        arrays->joints.push_back(at + j);
        arrays->weights.push_back(at + w);
    }
    // Column-major glTF matrices of column vectors are these row-vector
    // matrices' floats in their own order.
    size_t ibm = reserve(&bytes, 64 * size_t{joints});
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The root joint has no transform, so its inverse is the identity. Bone b's matrix follows at
    // 64 * (b + 1), in step with the joint numbers.
    std::memcpy(&bytes[ibm], identity, 64);
    if (skeleton->boneCount)
        std::memcpy(&bytes[ibm + 64], skeleton->restWorldInverse, 64 * size_t{skeleton->boneCount});
    arrays->inverseBind = at + ibm;
    for (uint32_t b = 0; b < skeleton->boneCount; b++) {
        const MilkshapeBone& bone = file->bones[b];
        // A bone without keys needs no channel: its node already carries the rest transform.
        if (bone.positionKeyCount == 0 && bone.rotationKeyCount == 0)
            continue;
        arrays->channels.push_back(translationChannel(bone, b, skeleton->restLocal + 16 * b, skeleton->length));
        arrays->channels.push_back(rotationChannel(bone, b, skeleton->length));
    }
    // Entry c of times and values belongs to channels[c]; addSkinJson pairs them by that index.
    for (const SkinChannel& channel : arrays->channels) {
        size_t t = reserve(&bytes, 4 * channel.times.size());
        std::memcpy(&bytes[t], channel.times.data(), 4 * channel.times.size());
        size_t v = reserve(&bytes, 4 * channel.values.size());
        std::memcpy(&bytes[v], channel.values.data(), 4 * channel.values.size());
        arrays->times.push_back(at + t);
        arrays->values.push_back(at + v);
    }
}

void addSkinJson(const ConvertSkin& skin, const SkinArrays& arrays, size_t meshCount, const SkinDocument& doc)
{
    const Skeleton* skeleton = skin.skeleton;
    const MilkshapeFile* file = skin.file;
    // Appends one buffer view and one accessor onto it, and returns the accessor's index. A target
    // of 0 is left out, as for matrices and keys, which are not vertex data.
    auto accessor = [&](size_t offset, size_t length, uint32_t target, uint32_t type, size_t count,
                        const char* shape) {
        json view = {{"buffer", 0}, {"byteOffset", offset}, {"byteLength", length}};
        if (target)
            view["target"] = target;
        doc.views->push_back(view);
        doc.accessors->push_back(
            {{"bufferView", doc.views->size() - 1}, {"componentType", type}, {"count", count}, {"type", shape}});
        return doc.accessors->size() - 1;
    };
    // Bytes for a vertex's four joints, not for one joint as in layOutSkin.
    size_t jointBytes = arrays.jointType == GL_UNSIGNED_BYTE_TYPE ? 4 : 8;
    // Node m must be the mesh node for entry m of the meshes given to layOutSkin, so the mesh
    // nodes have to come first in the document, in that order.
    for (size_t m = 0; m < meshCount; m++) {
        json& primitive = (*doc.meshes)[(*doc.nodes)[m]["mesh"].get<size_t>()]["primitives"][0];
        // The vertex count is read back from the POSITION accessor, which must therefore be there
        // already.
        size_t n = (*doc.accessors)[primitive["attributes"]["POSITION"].get<size_t>()]["count"].get<size_t>();
        primitive["attributes"]["JOINTS_0"] =
            accessor(arrays.joints[m], jointBytes * n, ARRAY_BUFFER, arrays.jointType, n, "VEC4");
        primitive["attributes"]["WEIGHTS_0"] =
            accessor(arrays.weights[m], 16 * n, ARRAY_BUFFER, GL_FLOAT_TYPE, n, "VEC4");
        (*doc.nodes)[m]["skin"] = 0;
    }
    // Bone nodes are referred to before they exist, so their numbers are fixed here: with two
    // nodes present the root is node 2 and bone b is node 3 + b. Nothing else may be added to the
    // nodes until the loop over the bones is done.
    size_t root = doc.nodes->size();
    json joints = json::array({root});
    json children = json::array();
    for (uint32_t b = 0; b < skeleton->boneCount; b++)
        if (skeleton->parents[b] < 0)
            children.push_back(root + 1 + b);
    json rootNode = {{"name", "bones"}};
    // glTF does not allow an empty children array, so it is left out, here and for the bones
    // below.
    if (!children.empty())
        rootNode["children"] = children;
    doc.nodes->push_back(rootNode);
    for (uint32_t b = 0; b < skeleton->boneCount; b++) {
        const MilkshapeBone& bone = file->bones[b];
        const float identity[4] = {0, 0, 0, 1}, zero[3] = {0, 0, 0};
        float rotation[4], translation[3];
        // The same helpers as for the channels, given a key that changes nothing, so node and
        // animation agree on the rest pose.
        nodeRotation(bone, identity, nullptr, rotation);
        nodeTranslation(skeleton->restLocal + 16 * b, zero, translation);
        json node = {{"name", bone.name ? bone.name : ""},
                     {"translation", {translation[0], translation[1], translation[2]}},
                     {"rotation", {rotation[0], rotation[1], rotation[2], rotation[3]}}};
        json mine = json::array();
        for (uint32_t c = 0; c < skeleton->boneCount; c++)
            if (skeleton->parents[c] == int32_t(b))
                mine.push_back(root + 1 + c);
        if (!mine.empty())
            node["children"] = mine;
        doc.nodes->push_back(node);
        // Joints are listed root first, then bones in file order, to match the inverse bind
        // matrices and the numbers in JOINTS_0.
        joints.push_back(root + 1 + b);
    }
    doc.sceneNodes->push_back(root);
    size_t ibm = accessor(arrays.inverseBind, 64 * size_t{skeleton->boneCount + 1}, 0, GL_FLOAT_TYPE,
                          skeleton->boneCount + 1, "MAT4");
    doc.skins->push_back({{"joints", joints}, {"inverseBindMatrices", ibm}, {"skeleton", root}});
    // An animation without channels is not valid glTF, so a skeleton without keys gets a skin
    // alone.
    if (arrays.channels.empty())
        return;
    json samplers = json::array(), channels = json::array();
    for (size_t c = 0; c < arrays.channels.size(); c++) {
        const SkinChannel& channel = arrays.channels[c];
        size_t count = channel.times.size();
        // glTF requires min and max on key times. First and last serve, since keyTimes accepts
        // only rising times and everyFrame counts upwards.
        size_t input = accessor(arrays.times[c], 4 * count, 0, GL_FLOAT_TYPE, count, "SCALAR");
        (*doc.accessors)[input]["min"] = {channel.times.front()};
        (*doc.accessors)[input]["max"] = {channel.times.back()};
        int size = channel.rotation ? 4 : 3;
        size_t output = accessor(arrays.values[c], 4 * size * count, 0, GL_FLOAT_TYPE, count,
                                 channel.rotation ? "VEC4" : "VEC3");
        // LINEAR turns rotations along the shorter arc; the signs chosen in nodeRotation suit
        // readers that blend the four numbers plainly as well.
        samplers.push_back({{"input", input}, {"output", output}, {"interpolation", "LINEAR"}});
        channels.push_back({{"sampler", c},
                            {"target", {{"node", root + 1 + channel.bone},
                                        {"path", channel.rotation ? "rotation" : "translation"}}}});
    }
    doc.animations->push_back({{"name", "keys at 30 frames a second"}, {"samplers", samplers}, {"channels", channels}});
}

} // namespace msa
