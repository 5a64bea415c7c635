#!/bin/sh
# installed_readers.sh BUILD_DIR SOURCE_DIR: installs the build into a
# scratch prefix, then builds examples/read_model against that tree twice,
# through find_package(msa CONFIG) and through pkg-config, and runs both on
# the bundled model and a bundled texture; so too own_names, a program with
# its own global Model, Mesh, Material and readModel, and a program that
# reads the bundled model as the games do and writes it back. Then: the installed
# archives define no name but the public calls, all in namespace msa, and a
# program with helpers of its own named like the readers' (normalize,
# cross, scanInt, ...) links and keeps its own.
# CONSUMER_FLAGS: compiler flags for the consumers (the sanitizer build's).
set -eu
consumer_flags=${CONSUMER_FLAGS:-}
build=$1
source=$2
# shellcheck source=/dev/null # scratch.sh, found at run time
. "$(dirname "$0")/../support/scratch.sh"
scratch_dir installed-readers
# shellcheck disable=SC2154 # set by scratch_dir
prefix="$scratch/prefix"

# Every install writes the build folder's install_manifest.txt: one at a
# time, for two test runs at once.
flock "$build/install.lock" cmake --install "$build" --prefix "$prefix" >/dev/null
for file in include/msa/model.h include/msa/milkshape.h include/msa/tga.h include/msa/image.h lib/libmsa_model_reader.a \
    lib/libmsa_tga_reader.a lib/libmsa_image_reader.a \
    lib/cmake/msa/msaConfig.cmake lib/cmake/msa/msaConfigVersion.cmake lib/pkgconfig/msa.pc; do
    [ -f "$prefix/$file" ] || { echo "not installed: $file" >&2; exit 1; }
done

model="$source/assets/enterprise.txt"
image="$source/assets/hull.tga"
expected="$model: 8 meshes, 6992 triangles, 5 materials
$image: 256 x 512, 3 channels"

# Built by someone else's CMake project, found through the package.
cmake -S "$source/examples/read_model" -B "$scratch/by-cmake" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_FLAGS="$consumer_flags" -DCMAKE_EXE_LINKER_FLAGS="$consumer_flags" >/dev/null
cmake --build "$scratch/by-cmake" >/dev/null
by_cmake=$("$scratch/by-cmake/read_model" "$model" "$image")

# Built by hand from what pkg-config says.
flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs msa)
# shellcheck disable=SC2086
c++ -std=c++17 $consumer_flags -o "$scratch/by-pkg-config" "$source/examples/read_model/main.cpp" $flags
by_pkg_config=$("$scratch/by-pkg-config" "$model" "$image")

# The same two routes for a program whose own names are the readers'.
own_names="$source/tests/library/own_names"
cmake -S "$own_names" -B "$scratch/own-by-cmake" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_FLAGS="$consumer_flags" -DCMAKE_EXE_LINKER_FLAGS="$consumer_flags" >/dev/null
cmake --build "$scratch/own-by-cmake" >/dev/null
own_by_cmake=$("$scratch/own-by-cmake/own_names" "$model" "$image")
# shellcheck disable=SC2086
c++ -std=c++17 $consumer_flags -o "$scratch/own-by-pkg-config" "$own_names/main.cpp" $flags
own_by_pkg_config=$("$scratch/own-by-pkg-config" "$model" "$image")
own_expected="own Model: 8 meshes, 6992 triangles
msa::TgaImage: 256 x 512"

status=0
for route in by_cmake by_pkg_config own_by_cmake own_by_pkg_config; do
    eval "got=\$$route"
    want=$expected
    case $route in own_*) want=$own_expected ;; esac
    if [ "$got" != "$want" ]; then
        printf '%s printed:\n%s\ninstead of:\n%s\n' "$route" "$got" "$want" >&2
        status=1
    fi
done

public="msa::decodeImage(void const*, unsigned long, msa::Image*, msa::ImageFailure*)
msa::findTexture(char const*, char const*, char*, unsigned long, msa::FoundBy*)
msa::foundByName(msa::FoundBy)
msa::freeAnimatedTexture(msa::AnimatedTexture*)
msa::freeImage(msa::Image*)
msa::freeTga(msa::TgaImage*)
msa::imageFormatName(msa::ImageFormat)
msa::imageFormatOf(void const*, unsigned long)
msa::loadTextureImage(char const*, msa::Image*, msa::AnimatedTexture*, char*, unsigned long, msa::ImageFailure*)
msa::loadTga(char const*, msa::TgaImage*, int, char const**)
msa::loadTga(char const*, msa::TgaImage*, int, char const**, msa::TgaStatus*)
msa::loadTgaFromMemory(void const*, unsigned long, msa::TgaImage*, int, char const**)
msa::loadTgaFromMemory(void const*, unsigned long, msa::TgaImage*, int, char const**, msa::TgaStatus*)
msa::milkshapeFileNormals(msa::MilkshapeFile const*, unsigned int, float*, unsigned int*)
msa::milkshapeViewerNormals(msa::MilkshapeFile const*, unsigned int, float*, float*)
msa::parseAnimatedTexture(void const*, unsigned long, msa::AnimatedTexture*, msa::ImageFailure*)
msa::readMilkshape(char const*, char*, unsigned long, msa::ModelStatus*)
msa::readMilkshapeFromMemory(char const*, unsigned long, char const*, char*, unsigned long, msa::ModelStatus*)
msa::readModel(char const*, char*, unsigned long)
msa::readModel(char const*, char*, unsigned long, msa::ModelStatus*)
msa::readModelFromMemory(char const*, unsigned long, char const*, char*, unsigned long)
msa::readModelFromMemory(char const*, unsigned long, char const*, char*, unsigned long, msa::ModelStatus*)
msa::releaseMilkshape(msa::MilkshapeFile*)
msa::releaseMilkshapeText(msa::MilkshapeText*)
msa::releaseModel(msa::Model*)
msa::tgaStatusMessage(msa::TgaStatus)
msa::writeMilkshape(msa::MilkshapeFile const*, bool (*)(char const*, unsigned long, void*), void*, char*, unsigned long)
msa::writeMilkshapeToText(msa::MilkshapeFile const*, msa::MilkshapeText*, char*, unsigned long)"
defined=$(nm -g --defined-only -C "$prefix"/lib/libmsa_*.a | sed -n 's/^[0-9a-f]* [A-Z] //p' | sort)
if [ "$defined" != "$public" ]; then
    printf 'the installed archives define:\n%s\ninstead of only:\n%s\n' "$defined" "$public" >&2
    status=1
fi

# The games' reading and the writer from the installed header and archive:
# the bundled model read, written and read back, and the text read by the
# viewer's reading too.
cat >"$scratch/games_reading.cpp" <<'PROGRAM'
#include <msa/milkshape.h>
#include <cstdio>
#include <cstring>
#include <vector>
int main(int, char** argv)
{
    char message[512] = "";
    msa::MilkshapeFile* file = msa::readMilkshape(argv[1], message, sizeof message, nullptr);
    msa::MilkshapeText text = {};
    bool written = file && msa::writeMilkshapeToText(file, &text, message, sizeof message);
    msa::MilkshapeFile* again =
        written ? msa::readMilkshapeFromMemory(text.bytes, text.size, "text", message, sizeof message, nullptr)
                : nullptr;
    msa::Model* model =
        written ? msa::readModelFromMemory(text.bytes, text.size, "text", message, sizeof message) : nullptr;
    bool normals = false;
    if (model && model->meshCount > 0) {
        const msa::Mesh& mesh = model->meshes[0];
        std::vector<float> face(3 * mesh.triangleCount), vertex(3 * mesh.vertexCount);
        normals = msa::milkshapeViewerNormals(file, 0, face.data(), vertex.data()) &&
                  std::memcmp(vertex.data(), mesh.vertexNormals, vertex.size() * sizeof(float)) == 0;
    }
    bool read = again && model && normals;
    if (read)
        std::printf("%u meshes, %u materials, %u bones; written %zu bytes, read back %u meshes, viewer %u\n",
                    file->meshCount, file->materialCount, file->boneCount, text.size, again->meshCount,
                    model->meshCount);
    else
        std::printf("failed: %s\n", message);
    msa::releaseModel(model);
    msa::releaseMilkshape(again);
    msa::releaseMilkshapeText(&text);
    msa::releaseMilkshape(file);
    return read ? 0 : 1;
}
PROGRAM
# shellcheck disable=SC2086
if ! c++ -std=c++17 $consumer_flags -o "$scratch/games_reading" "$scratch/games_reading.cpp" $flags; then
    echo "a program of the games' reading does not build against the installed readers" >&2
    status=1
else
    games=$("$scratch/games_reading" "$model" || true)
    case $games in
        "8 meshes, 5 materials, 0 bones; written "*" bytes, read back 8 meshes, viewer 8") ;;
        *) printf 'the games'"'"' reading printed: %s\n' "$games" >&2; status=1 ;;
    esac
fi

cat >"$scratch/own_helpers.cpp" <<'PROGRAM'
#include <msa/model.h>
#include <cstdio>
#include <cstdint>
static int ownCalls = 0;
void normalize(float v[3]) { ++ownCalls; v[0] = 7.0f; }
void cross(const float*, const float*, float* out) { ++ownCalls; out[0] = 7.0f; }
const char* scanInt(const char* p, const char*, int32_t*) { ++ownCalls; return p; }
const char* scanFloat(const char* p, const char*, float*) { ++ownCalls; return p; }
bool computeVertexNormals(msa::Model*, uint32_t) { ++ownCalls; return false; }
void freePixels(void*) { ++ownCalls; }
int main(int, char** argv)
{
    char message[512];
    msa::Model* model = msa::readModel(argv[1], message, sizeof message);
    float v[3] = {0, 0, 0};
    normalize(v);
    bool read = model && model->meshCount == 8 && model->meshes[0].vertexNormals[0] != 7.0f;
    msa::releaseModel(model);
    std::printf("%s %d\n", read ? "read" : "not read", ownCalls);
    return read && ownCalls == 1 ? 0 : 1;
}
PROGRAM
# shellcheck disable=SC2086
if ! c++ -std=c++17 $consumer_flags -o "$scratch/own_helpers" "$scratch/own_helpers.cpp" $flags; then
    echo "a program with its own normalize, cross, scanInt, ... does not link with the readers" >&2
    status=1
elif ! "$scratch/own_helpers" "$model"; then
    echo "a program's own helpers were mixed up with the readers'" >&2
    status=1
fi
[ "$status" -ne 0 ] || echo "installed readers: found by CMake and pkg-config, public names only, all in msa::"
exit "$status"
