#include "output_plan.h"

#include "paths.h"

#include <map>

namespace msa {

OutputFormat formatOf(const std::string& path)
{
    std::string extension = lowercaseExtension(path);
    if (extension == ".obj")
        return FORMAT_OBJ;
    if (extension == ".gltf")
        return FORMAT_GLTF;
    if (extension == ".glb")
        return FORMAT_GLB;
    return FORMAT_UNKNOWN;
}

std::string generatorName()
{
    return std::string("msa ") + MSA_VERSION;
}

ConvertImages collectImages(const std::vector<TextureCheck>& checks, std::vector<ImageWarning>* warnings)
{
    ConvertImages images;
    std::map<std::string, int32_t> byPath;
    for (uint32_t m = 0; m < checks.size(); m++) {
        const TextureCheck& check = checks[m];
        int32_t index = -1;
        auto known = byPath.find(check.resolved);
        if (!check.resolved.empty() && known != byPath.end()) {
            index = known->second;
        } else {
            EncodedImage image;
            std::string why;
            if (imageForTexture(check, &image, &why)) {
                index = static_cast<int32_t>(images.images.size());
                images.images.push_back(std::move(image));
                byPath[check.resolved] = index;
            } else {
                warnings->push_back({m, why});
            }
        }
        images.materialImage.push_back(index);
    }
    return images;
}

static ByteSpan textSpan(const std::string& text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

bool planOutputs(const Model* model, const ConvertImages& images, const std::string& output, ConvertPlan* plan,
                 std::string* error)
{
    OutputFormat format = formatOf(output);
    std::string stem = withoutExtension(output);
    std::vector<std::string> imagePaths, imageNames;
    for (size_t i = 0; i < images.images.size(); i++) {
        imagePaths.push_back(stem + "_" + std::to_string(i) + images.images[i].extension);
        imageNames.push_back(baseName(imagePaths.back()));
    }
    plan->files = {{output, {}}};
    if (format == FORMAT_GLB) {
        if (!glbBytes(model, images, generatorName(), &plan->bytes)) {
            *error = output + ": the model is too large for a .glb file";
            return false;
        }
        plan->files[0].spans = plan->bytes.spans;
        return true;
    }
    if (format == FORMAT_GLTF) {
        std::vector<std::string> uris;
        for (const std::string& name : imageNames)
            uris.push_back(uriOf(name));
        std::string binPath = stem + ".bin";
        gltfText(model, images, uriOf(baseName(binPath)), uris, generatorName(), &plan->text, &plan->bytes);
        // A model with nothing to draw has no buffer.
        if (plan->bytes.size)
            plan->files.push_back({binPath, plan->bytes.spans});
    } else {
        std::string mtlPath = stem + ".mtl";
        objText(model, images, baseName(mtlPath), imageNames, generatorName(), &plan->text, &plan->companion);
        if (model->materialCount)
            plan->files.push_back({mtlPath, {textSpan(plan->companion)}});
    }
    plan->files[0].spans = {textSpan(plan->text)};
    for (size_t i = 0; i < images.images.size(); i++)
        plan->files.push_back({imagePaths[i], {{images.images[i].bytes.data(), images.images[i].bytes.size()}}});
    return true;
}

} // namespace msa
