// Sums are taken in double so a chain of bones loses nothing a float could
// keep; only results are rounded to float.
#include <msa/pose.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace msa {

namespace {

// Poses a bone hierarchy from its animation keys. makeSkeleton resolves parent names into indices
// once, orders the bones and stores their rest matrices; poseSkeleton then fills one world matrix
// per bone for a given frame, and posePoint uses that array to carry a rest-pose point along with
// its bone. Matrices are 16 floats with the translation in the last row, and they are indexed by
// the bone's place in the file. The same file must therefore be passed to makeSkeleton and
// poseSkeleton.
struct Rigid {
    double m[4][4];
};

Rigid identity()
{
    Rigid r = {};
    for (int i = 0; i < 4; i++)
        r.m[i][i] = 1.0;
    return r;
}

// With row vectors the left factor acts first, so a bone's local matrix goes in a and its parent's
// world matrix in b.
Rigid product(const Rigid& a, const Rigid& b)
{
    Rigid r = {};
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

void store(const Rigid& r, float* out)
{
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            out[4 * i + j] = static_cast<float>(r.m[i][j]);
}

Rigid loaded(const float* in)
{
    Rigid r;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            r.m[i][j] = in[4 * i + j];
    return r;
}

// Rotates about x by angles[0], then y, then z, in radians, and then translates. Angles (0, 0,
// pi/2) make the first row (0, 1, 0), so the x axis turns onto the y axis.
Rigid restOf(const float angles[3], const float position[3])
{
    double sx = std::sin(double{angles[0]}), cx = std::cos(double{angles[0]});
    double sy = std::sin(double{angles[1]}), cy = std::cos(double{angles[1]});
    double sz = std::sin(double{angles[2]}), cz = std::cos(double{angles[2]});
    Rigid r = identity();
    r.m[0][0] = cy * cz;
    r.m[0][1] = cy * sz;
    r.m[0][2] = -sy;
    r.m[1][0] = sx * sy * cz - cx * sz;
    r.m[1][1] = sx * sy * sz + cx * cz;
    r.m[1][2] = sx * cy;
    r.m[2][0] = cx * sy * cz + sx * sz;
    r.m[2][1] = cx * sy * sz - sx * cz;
    r.m[2][2] = cx * cy;
    for (int k = 0; k < 3; k++)
        r.m[3][k] = position[k];
    return r;
}

// The row-vector matrix of a unit quaternion (x, y, z, w) and a position.
Rigid keyOf(const double q[4], const float position[3])
{
    double x = q[0], y = q[1], z = q[2], w = q[3];
    Rigid r = identity();
    r.m[0][0] = 1 - 2 * (y * y + z * z);
    r.m[0][1] = 2 * (x * y + z * w);
    r.m[0][2] = 2 * (x * z - y * w);
    r.m[1][0] = 2 * (x * y - z * w);
    r.m[1][1] = 1 - 2 * (x * x + z * z);
    r.m[1][2] = 2 * (y * z + x * w);
    r.m[2][0] = 2 * (x * z + y * w);
    r.m[2][1] = 2 * (y * z - x * w);
    r.m[2][2] = 1 - 2 * (x * x + y * y);
    for (int k = 0; k < 3; k++)
        r.m[3][k] = position[k];
    return r;
}

// Rotation transposed, translation carried back through it.
Rigid rigidInverse(const Rigid& a)
{
    Rigid r = identity();
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            r.m[i][j] = a.m[j][i];
    // Needs the transposed rotation already in r. A quarter turn about z with translation (1, 0,
    // 0) gets the inverse translation (0, 1, 0). This holds only for rotation plus translation; a
    // scaled matrix would need a real inverse.
    for (int j = 0; j < 3; j++)
        r.m[3][j] = -(a.m[3][0] * r.m[0][j] + a.m[3][1] * r.m[1][j] + a.m[3][2] * r.m[2][j]);
    return r;
}

// Half-angle form of the same x, then y, then z rotation that restOf builds, so keys and rest pose
// agree on what three angles mean. The two must change together.
void quaternionOf(const float angles[3], double q[4])
{
    double sx = std::sin(0.5 * angles[0]), cx = std::cos(0.5 * angles[0]);
    double sy = std::sin(0.5 * angles[1]), cy = std::cos(0.5 * angles[1]);
    double sz = std::sin(0.5 * angles[2]), cz = std::cos(0.5 * angles[2]);
    q[3] = cx * cy * cz + sx * sy * sz;
    q[0] = sx * cy * cz - cx * sy * sz;
    q[1] = cx * sy * cz + sx * cy * sz;
    q[2] = cx * cy * sz - sx * sy * cz;
}

void slerp(const double a[4], const double b[4], double t, double out[4])
{
    double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    // q and -q are the same rotation, so a negative dot flips b and the blend takes the shorter
    // way round.
    double sign = dot < 0 ? -1.0 : 1.0;
    dot *= sign;
    // Plain linear weights, kept when the rotations nearly coincide; that also keeps a dot rounded
    // slightly above 1 away from acos, which would return NaN.
    double wa = 1.0 - t, wb = t;
    // Nearly the same rotation: the sine below would vanish.
    if (dot < 0.9999) {
        double angle = std::acos(dot), sine = std::sin(angle);
        wa = std::sin((1.0 - t) * angle) / sine;
        wb = std::sin(t * angle) / sine;
    }
    // Linear weights leave the result slightly short, and keyOf yields a pure rotation only from a
    // unit quaternion.
    double length = 0;
    for (int k = 0; k < 4; k++) {
        out[k] = wa * a[k] + sign * wb * b[k];
        length += out[k] * out[k];
    }
    length = std::sqrt(length);
    for (int k = 0; k < 4; k++)
        out[k] /= length;
}

// The keys around frame, and how far between them: keys are read in file
// order, each span from one key's frame up to the next's.
void bracket(const MilkshapeKey* keys, uint32_t count, float frame, uint32_t* from, uint32_t* to, double* t)
{
    *from = *to = 0;
    *t = 0;
    // Reads keys[0], so callers handle an empty key list themselves. Frames up to the first key
    // hold that key; a NaN frame fails every comparison here and below and ends on key 0 too.
    if (frame <= keys[0].frame)
        return;
    for (uint32_t k = 0; k + 1 < count; k++) {
        // With keys at 1, 10 and 20, frame 15 gives from 1, to 2 and t 0.5. The test can hold only
        // when the second key is later than the first, so the division below is never by zero,
        // even with duplicate frames.
        if (keys[k].frame <= frame && frame < keys[k + 1].frame) {
            *from = k;
            *to = k + 1;
            *t = (double{frame} - keys[k].frame) / (double{keys[k + 1].frame} - keys[k].frame);
            return;
        }
    }
    // After the last key, or keys out of order: the last key not after frame.
    for (uint32_t k = count; k-- > 0;)
        if (keys[k].frame <= frame) {
            *from = *to = k;
            return;
        }
}

void keyRotation(const MilkshapeBone& bone, float frame, double q[4])
{
    // Keys are applied on top of the rest matrix, so the identity leaves a bone without keys in
    // its rest rotation.
    if (bone.rotationKeyCount == 0) {
        q[0] = q[1] = q[2] = 0;
        q[3] = 1;
        return;
    }
    uint32_t from, to;
    double t;
    bracket(bone.rotationKeys, bone.rotationKeyCount, frame, &from, &to, &t);
    double a[4], b[4];
    quaternionOf(bone.rotationKeys[from].value, a);
    if (from == to) {
        std::memcpy(q, a, sizeof a);
        return;
    }
    quaternionOf(bone.rotationKeys[to].value, b);
    slerp(a, b, t, q);
}

void keyPosition(const MilkshapeBone& bone, float frame, float p[3])
{
    // A key position is an offset from the rest position, so zero means unmoved.
    if (bone.positionKeyCount == 0) {
        p[0] = p[1] = p[2] = 0;
        return;
    }
    uint32_t from, to;
    double t;
    bracket(bone.positionKeys, bone.positionKeyCount, frame, &from, &to, &t);
    // When both indices are the same key, t is 0 and the sum below gives that key's value
    // unchanged.
    const float* a = bone.positionKeys[from].value;
    const float* b = bone.positionKeys[to].value;
    for (int k = 0; k < 3; k++)
        p[k] = static_cast<float>(a[k] + t * (double{b[k]} - a[k]));
}

// A null name compares equal to an empty one.
bool sameName(const char* a, const char* b)
{
    return std::strcmp(a ? a : "", b ? b : "") == 0;
}

// Each bone's parent by name, -1 for a root; warnings for names found nowhere.
void findParents(const MilkshapeFile* file, int32_t* parents, std::vector<std::string>* lines,
                 const std::string& prefix)
{
    for (uint32_t b = 0; b < file->boneCount; b++) {
        parents[b] = -1;
        const char* parent = file->bones[b].parentName;
        // No parent name is an ordinary root and earns no warning.
        if (!parent || !*parent)
            continue;
        // The search stops at the first match, so among bones sharing a name the earliest in the
        // file is the parent. A bone naming itself is accepted here and cut loose by breakCycles.
        for (uint32_t p = 0; p < file->boneCount && parents[b] < 0; p++)
            if (sameName(file->bones[p].name, parent))
                parents[b] = static_cast<int32_t>(p);
        if (parents[b] < 0)
            lines->push_back(prefix + std::to_string(b) + " \"" + (file->bones[b].name ? file->bones[b].name : "") +
                             "\": its parent \"" + parent + "\" is no bone of the file; posed as a root");
    }
}

// In file order, a bone whose parents lead back to it is made a root: each
// cycle loses the link of its first bone.
void breakCycles(const MilkshapeFile* file, int32_t* parents, std::vector<std::string>* lines,
                 const std::string& prefix)
{
    uint32_t n = file->boneCount;
    for (uint32_t b = 0; b < n; b++) {
        int32_t at = parents[b];
        // The step limit ends walks that enter a cycle not containing b. With parents 1, 2, 1,
        // bone 0 visits 1, 2, 1 and stops after three steps; bone 1 then finds itself through 2
        // and becomes the root.
        for (uint32_t steps = 0; at >= 0 && steps < n; steps++) {
            if (at == static_cast<int32_t>(b)) {
                parents[b] = -1;
                lines->push_back(prefix + std::to_string(b) + " \"" +
                                 (file->bones[b].name ? file->bones[b].name : "") +
                                 "\": its parents lead back to it; posed as a root");
                break;
            }
            at = parents[at];
        }
    }
}

// Must run after breakCycles, since the walk up the parents would never end in a cycle. Sorting by
// depth puts each parent before its children: parents 1, -1, 0 have depths 1, 0, 2 and give the
// order 1, 0, 2. Bones of equal depth stay in file order.
void orderByDepth(const int32_t* parents, uint32_t n, uint32_t* order)
{
    std::vector<uint32_t> depth(n, 0);
    for (uint32_t b = 0; b < n; b++)
        for (int32_t at = parents[b]; at >= 0; at = parents[at])
            depth[b]++;
    for (uint32_t b = 0; b < n; b++)
        order[b] = b;
    std::stable_sort(order, order + n, [&](uint32_t a, uint32_t b) { return depth[a] < depth[b]; });
}

// Allocated with malloc because releaseSkeleton frees the warnings with free; null when memory
// runs out.
char* copiedLine(const std::string& line)
{
    char* copy = static_cast<char*>(std::malloc(line.size() + 1));
    if (copy)
        std::memcpy(copy, line.c_str(), line.size() + 1);
    return copy;
}

float lastFrame(const MilkshapeFile* file)
{
    // Starting from 0 means a file without keys, or with negative key frames only, has length 0,
    // which poseLoopedFrame treats as no loop.
    float last = 0;
    for (uint32_t b = 0; b < file->boneCount; b++) {
        const MilkshapeBone& bone = file->bones[b];
        for (uint32_t k = 0; k < bone.positionKeyCount; k++)
            last = std::max(last, bone.positionKeys[k].frame);
        for (uint32_t k = 0; k < bone.rotationKeyCount; k++)
            last = std::max(last, bone.rotationKeys[k].frame);
    }
    return last;
}

void restPoses(const MilkshapeFile* file, Skeleton* s)
{
    for (uint32_t i = 0; i < s->boneCount; i++) {
        uint32_t b = s->order[i];
        Rigid local = restOf(file->bones[b].rotation, file->bones[b].position);
        // Reads the parent's entry of restWorld, which the depth order guarantees was stored on an
        // earlier pass of this loop.
        Rigid world = s->parents[b] < 0 ? local : product(local, loaded(s->restWorld + 16 * s->parents[b]));
        store(local, s->restLocal + 16 * b);
        store(world, s->restWorld + 16 * b);
        store(rigidInverse(world), s->restWorldInverse + 16 * b);
    }
}

} // namespace

void poseRestMatrix(const float angles[3], const float position[3], float matrix[16])
{
    store(restOf(angles, position), matrix);
}

void poseKeyQuaternion(const float angles[3], float quaternion[4])
{
    double q[4];
    quaternionOf(angles, q);
    for (int k = 0; k < 4; k++)
        quaternion[k] = static_cast<float>(q[k]);
}

// Gives the key's own rotation and offset, without the bone's rest matrix or its parents applied.
void poseBoneKey(const MilkshapeBone* bone, float frame, float rotation[4], float position[3])
{
    double q[4];
    keyRotation(*bone, frame, q);
    for (int k = 0; k < 4; k++)
        rotation[k] = static_cast<float>(q[k]);
    keyPosition(*bone, frame, position);
}

float poseLoopedFrame(float frame, float length)
{
    // Written as a negated comparison so that a NaN length is caught along with zero and negative
    // ones.
    if (!(length > 0) || !std::isfinite(frame))
        return frame;
    // fmod keeps the sign of frame: -3 with length 10 stays -3 and is lifted to 7 below. A frame
    // equal to the length becomes 0.
    float looped = std::fmod(frame, length);
    return looped < 0 ? looped + length : looped;
}

Skeleton* makeSkeleton(const MilkshapeFile* file, const char* name, char* message, size_t messageSize)
{
    // Zeroed so that releaseSkeleton can take the record at any point of failure: pointers not yet
    // set are null and the counts are 0.
    Skeleton* s = static_cast<Skeleton*>(std::calloc(1, sizeof(Skeleton)));
    size_t n = file->boneCount;
    bool made = s != nullptr;
    // A file without bones skips these allocations, as malloc may return null for zero bytes and
    // that would pass for a failure.
    if (made && n > 0) {
        s->parents = static_cast<int32_t*>(std::malloc(n * sizeof(int32_t)));
        s->order = static_cast<uint32_t*>(std::malloc(n * sizeof(uint32_t)));
        s->restLocal = static_cast<float*>(std::malloc(16 * n * sizeof(float)));
        s->restWorld = static_cast<float*>(std::malloc(16 * n * sizeof(float)));
        s->restWorldInverse = static_cast<float*>(std::malloc(16 * n * sizeof(float)));
        made = s->parents && s->order && s->restLocal && s->restWorld && s->restWorldInverse;
    }
    if (made) {
        s->boneCount = file->boneCount;
        std::vector<std::string> lines;
        std::string prefix = std::string(name ? name : "") + ": bone ";
        // Each of these steps needs the one before it: cycles are cut from the resolved parents,
        // depths need parents free of cycles, and the rest matrices need the order.
        findParents(file, s->parents, &lines, prefix);
        breakCycles(file, s->parents, &lines, prefix);
        orderByDepth(s->parents, s->boneCount, s->order);
        restPoses(file, s);
        s->length = lastFrame(file);
        if (!lines.empty()) {
            s->warnings = static_cast<char**>(std::calloc(lines.size(), sizeof(char*)));
            made = s->warnings != nullptr;
            for (size_t w = 0; made && w < lines.size(); w++) {
                s->warnings[w] = copiedLine(lines[w]);
                // Counted before the copy is checked; a failed copy leaves a null entry, which
                // free accepts on release.
                s->warningCount = static_cast<uint32_t>(w + 1);
                made = s->warnings[w] != nullptr;
            }
        }
    }
    if (made)
        return s;
    // Also reached when the record itself could not be allocated, which the null check in
    // releaseSkeleton covers.
    releaseSkeleton(s);
    if (message && messageSize)
        std::snprintf(message, messageSize, "%s: not enough memory for the bones", name ? name : "");
    return nullptr;
}

void releaseSkeleton(Skeleton* skeleton)
{
    if (!skeleton)
        return;
    for (uint32_t w = 0; w < skeleton->warningCount; w++)
        std::free(skeleton->warnings[w]);
    std::free(skeleton->warnings);
    std::free(skeleton->parents);
    std::free(skeleton->order);
    std::free(skeleton->restLocal);
    std::free(skeleton->restWorld);
    std::free(skeleton->restWorldInverse);
    std::free(skeleton);
}

// Fills world, the caller's array of 16 floats per bone, indexed by file position rather than by
// posing order.
void poseSkeleton(const MilkshapeFile* file, const Skeleton* skeleton, float frame, float* world)
{
    for (uint32_t i = 0; i < skeleton->boneCount; i++) {
        uint32_t b = skeleton->order[i];
        const MilkshapeBone& bone = file->bones[b];
        double q[4];
        float p[3];
        keyRotation(bone, frame, q);
        keyPosition(bone, frame, p);
        // The key acts first, in the bone's own space, and the rest matrix then places it, so an
        // identity key reproduces the rest pose.
        Rigid local = product(keyOf(q, p), loaded(skeleton->restLocal + 16 * b));
        int32_t parent = skeleton->parents[b];
        // The parent's matrix in world was written earlier in this same call, thanks to the order.
        store(parent < 0 ? local : product(local, loaded(world + 16 * parent)), world + 16 * b);
    }
}

void posePoint(const Skeleton* skeleton, const float* world, int32_t bone, const float point[3], float posed[3])
{
    // A point tied to no bone, such as index -1, stays where it is.
    if (bone < 0 || uint32_t(bone) >= skeleton->boneCount) {
        std::memcpy(posed, point, 3 * sizeof(float));
        return;
    }
    // The inverse rest matrix takes the point into the bone's space and the posed matrix brings it
    // back out, so in the rest pose it returns to its place apart from rounding.
    Rigid m = product(loaded(skeleton->restWorldInverse + 16 * bone), loaded(world + 16 * bone));
    // Each pass reads all of point after earlier passes have written to posed, so the two must be
    // separate arrays.
    for (int j = 0; j < 3; j++)
        posed[j] = static_cast<float>(point[0] * m.m[0][j] + point[1] * m.m[1][j] + point[2] * m.m[2][j] + m.m[3][j]);
}

void poseMultiply(const float a[16], const float b[16], float out[16])
{
    // Both inputs are copied before anything is stored, so out may be a or b.
    store(product(loaded(a), loaded(b)), out);
}

} // namespace msa
