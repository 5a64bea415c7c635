// The bones of a MilkShape 3D ASCII record posed at any frame, as the games
// pose them. Matrices are 16 floats, row by row, applied to row vectors
// (v' = v * M) with the translation in the fourth row.
//
// - A bone's rest matrix is made from its angles X, Y, Z: the rotation
//   Rz(Z) * Ry(Y) * Rx(X) on column vectors (X turns first), its position
//   in the fourth row. A rotation key is the same rotation as a quaternion.
// - Between two keys rotations are slerped (the shorter way) and positions
//   interpolated linearly; before the first key the first holds, after the
//   last the last. A bone without keys stays at rest.
// - A bone's world matrix is its key's, then its rest matrix, then its
//   parent's world matrix: v * key * rest * parentWorld.
// - A vertex is stored where its bone's rest pose puts it, so it is posed by
//   the inverse of the bone's rest world matrix, then its world matrix.
// - Frames count at 30 a second; the animation runs from frame 0 to its
//   last key's frame (the file's Frames: plays no part) and loops.
// - Parents are found by name, the first bone of that name. A parent that is
//   no bone of the record, or a parent chain that comes back to the bone,
//   makes the bone a root, with a warning.
// Nothing is printed; the caller owns a Skeleton until releaseSkeleton.
#pragma once

#include <msa/milkshape.h>

#include <cstddef>
#include <cstdint>

namespace msa {

enum : uint32_t { POSE_FRAMES_PER_SECOND = 30 };

struct Skeleton {
    uint32_t boneCount;
    int32_t* parents;       // per bone: the parent's index, -1 for a root
    uint32_t* order;        // every bone once, each after its parent
    float* restLocal;       // 16 per bone: its rest matrix
    float* restWorld;       // 16 per bone: its rest matrix through its parents
    float* restWorldInverse; // 16 per bone
    float length;           // the last key's frame of any bone; 0 without keys
    uint32_t warningCount;
    char** warnings;        // one line each, "NAME: bone N \"BONE\": what"
};

// Null only for no memory, with one line in message. name stands for the
// file in the warnings.
MSA_API Skeleton* makeSkeleton(const MilkshapeFile* file, const char* name, char* message, size_t messageSize);
MSA_API void releaseSkeleton(Skeleton* skeleton);

// The rest matrix of three angles (radians) and a position.
MSA_API void poseRestMatrix(const float angles[3], const float position[3], float matrix[16]);

// A rotation key's quaternion, x, y, z, w.
MSA_API void poseKeyQuaternion(const float angles[3], float quaternion[4]);

// The bone's key at frame: its rotation (x, y, z, w; identity without
// rotation keys) and its position (zero without position keys).
MSA_API void poseBoneKey(const MilkshapeBone* bone, float frame, float rotation[4], float position[3]);

// frame brought into the animation's loop [0, length); frame itself when
// length is not above 0.
MSA_API float poseLoopedFrame(float frame, float length);

// Every bone's world matrix at frame (not looped), 16 floats per bone into
// world. The skeleton must be file's.
MSA_API void poseSkeleton(const MilkshapeFile* file, const Skeleton* skeleton, float frame, float* world);

// A vertex of bone bone (as the file gives it) posed by world (from
// poseSkeleton); a vertex of no bone of the skeleton stays where it is.
MSA_API void posePoint(const Skeleton* skeleton, const float* world, int32_t bone, const float point[3],
                       float posed[3]);

// a * b, either of which may be out.
MSA_API void poseMultiply(const float a[16], const float b[16], float out[16]);

} // namespace msa
