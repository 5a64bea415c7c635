/*
 * Decides which files a conversion produces and lays out their bytes, without writing any.
 * collectImages turns the texture checks into encoded images and an image index per material;
 * planOutputs combines these with the model in a ConvertPlan, OUT's entry first. The entries hold
 * pointers into the plan's own strings and buffers and into the caller's images, so plan, model
 * and images must stay in place and unchanged until the files are written.
 */
#include "output_plan.h"

#include "paths.h"
#include "texture_images.h"

#include <sys/stat.h>

#include <cctype>
#include <map>
#include <utility>

namespace msa {

OutputFormat formatOf(const std::string& path)
{
    // Case does not matter: "Ship.GLB" is compared as ".glb". A path without an extension gives ""
    // and ends at FORMAT_UNKNOWN.
    std::string extension = lowercaseExtension(path);
    if (extension == ".obj")
        return FORMAT_OBJ;
    if (extension == ".gltf")
        return FORMAT_GLTF;
    if (extension == ".glb")
        return FORMAT_GLB;
    if (extension == ".txt")
        return FORMAT_MILKSHAPE;
    return FORMAT_UNKNOWN;
}

std::string generatorName()
{
    return std::string("msa ") + MSA_VERSION;
}

// One image per distinct texture file, however the materials spell its
// name (t.tga, .\\t.tga, a link): the same device and inode.
ConvertImages collectImages(const std::vector<TextureCheck>& checks, std::vector<ImageWarning>* warnings)
{
    ConvertImages images;
    std::map<std::pair<dev_t, ino_t>, int32_t> byFile;
    for (uint32_t m = 0; m < checks.size(); m++) {
        const TextureCheck& check = checks[m];
        int32_t index = -1;
        struct stat status;
        // A file that stat cannot reach has no identity to share, but still goes to
        // imageForTexture, which then tells why it gives no image.
        bool identified = !check.resolved.empty() && stat(check.resolved.c_str(), &status) == 0;
        std::pair<dev_t, ino_t> file = {};
        if (identified)
            file = {status.st_dev, status.st_ino};
        auto known = identified ? byFile.find(file) : byFile.end();
        if (known != byFile.end()) {
            index = known->second;
        } else {
            TextureImage image;
            std::string why;
            if (imageForTexture(check, &image, &why)) {
                index = static_cast<int32_t>(images.images.size());
                images.images.push_back(std::move(image));
                // Only a success is remembered, so a bad file named by three materials is tried
                // three times and warned of once for each.
                if (identified)
                    byFile[file] = index;
            } else {
                warnings->push_back({m, why});
            }
        }
        // Pushed on every pass, with -1 for no image, so that materialImage[m] belongs to
        // checks[m].
        images.materialImage.push_back(index);
    }
    return images;
}

// OUT without its extension, its name's bytes other than letters, digits
// and -._~ as '_': the files beside OUT are named so, since a URI would
// have to %-escape the others (which Assimp and f3d do not decode) and a
// blank would split an mtllib line.
static std::string companionStem(const std::string& output)
{
    std::string stem = withoutExtension(output);
    size_t slash = stem.rfind('/');
    // The folder part must stay as given or the files would land elsewhere: "my models/big
    // ship.gltf" gives "my models/big_ship".
    for (size_t k = slash == std::string::npos ? 0 : slash + 1; k < stem.size(); k++) {
        unsigned char c = static_cast<unsigned char>(stem[k]);
        if (!std::isalnum(c) && c != '-' && c != '.' && c != '_' && c != '~')
            stem[k] = '_';
    }
    return stem;
}

static ByteSpan textSpan(const std::string& text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

bool planOutputs(const Model* model, const ConvertImages& images, const std::string& output, ConvertPlan* plan,
                 std::string* error, const ConvertSkin* skin)
{
    OutputFormat format = formatOf(output);
    std::string stem = companionStem(output);
    std::vector<std::string> imagePaths, imageNames;
    for (size_t i = 0; i < images.images.size(); i++) {
        // The full path is for writing, the bare name for references from OUT, which lies in the
        // same folder: "out/ship_0" plus the extension, then "out/ship_1".
        imagePaths.push_back(stem + "_" + std::to_string(i) + images.images[i].encoded.extension);
        imageNames.push_back(baseName(imagePaths.back()));
    }
    plan->files = {{output, {}}};
    if (format == FORMAT_GLB) {
        if (!glbBytes(model, images, generatorName(), &plan->bytes, skin)) {
            *error = output + ": the model is too large for a .glb file";
            return false;
        }
        // The images went into glbBytes, so this returns before the loop that would add them as
        // files.
        plan->files[0].spans = plan->bytes.spans;
        return true;
    }
    if (format == FORMAT_GLTF) {
        std::vector<std::string> uris;
        for (const std::string& name : imageNames)
            uris.push_back(uriOf(name));
        std::string binPath = stem + ".bin";
        gltfText(model, images, uriOf(baseName(binPath)), uris, generatorName(), &plan->text, &plan->bytes,
                 skin);
        // Taken only once gltfText has filled the text, since the span points into the string's
        // storage.
        plan->files[0].spans = {textSpan(plan->text)};
        // A model with nothing to draw has no buffer.
        if (plan->bytes.size)
            plan->files.push_back({binPath, plan->bytes.spans});
    } else {
        // Whatever is not .glb or .gltf is planned as .obj, so the caller must have turned other
        // formats away.
        std::string mtlPath = stem + ".mtl";
        plan->obj = {model, &images, baseName(mtlPath), imageNames, generatorName()};
        plan->files[0].stream = streamObj;
        plan->files[0].source = &plan->obj;
        plan->companion = mtlText(plan->obj);
        if (model->materialCount)
            plan->files.push_back({mtlPath, {textSpan(plan->companion)}});
    }
    for (size_t i = 0; i < images.images.size(); i++) {
        const std::vector<uint8_t>& bytes = images.images[i].encoded.bytes;
        plan->files.push_back({imagePaths[i], {{bytes.data(), bytes.size()}}});
    }
    return true;
}

} // namespace msa
