// The model reader as the tool uses it: one place that knows its calling
// conventions, so the rest of the tool sees plain results.
#pragma once

#include <msa/milkshape.h>
#include <msa/model.h>

#include <string>
#include <vector>

namespace msa {

// The games' reading (msa's own default) or the viewer's (--as-viewer).
enum ModelReading { READ_AS_GAMES, READ_AS_VIEWER };

// The normals a Model of the games' reading gets: the viewer's generated
// ones (the default), or the file's own as the games assign them
// (--file-normals). The viewer's reading has only the generated ones.
enum ModelNormals { NORMALS_GENERATED, NORMALS_OF_FILE };

// Where a model read came from: the folder its texture names are relative
// to (a .model's materials file's folder), and every file it was read from
// (a .model and its parts), none of which an output may replace.
struct ModelSource {
    std::string textureFolder;
    std::vector<std::string> files;
    bool assembled = false; // a .model, whose parts' files follow ("" for a part it does not name)
    std::string meshesFile, materialsFile, bonesFile;
};

// A model file named on the command line, read as reading says; null with
// one line in *message: the reader's, or the tool's own for a folder or
// device, refused before the reader would open it (a FIFO would wait for
// ever). The games' reading's warnings go to *warnings (when not null), one
// line each, "FILE:LINE: warning: ...". Released with releaseModel.
// The games' reading also takes a .model file, put together from its
// parts. *source (when not null) says where it all came from.
Model* readModelArgument(const std::string& path, ModelReading reading, std::string* message,
                         std::vector<std::string>* warnings = nullptr, ModelSource* source = nullptr,
                         ModelNormals normals = NORMALS_GENERATED);

// The games' reading of a model file named on the command line, for what
// needs every field the format holds; null with one line in *message.
// Released with releaseMilkshape.
MilkshapeFile* readMilkshapeArgument(const std::string& path, std::string* message,
                                     std::vector<std::string>* warnings = nullptr, ModelSource* source = nullptr);

// The Model msa::readModel would make of the same meshes and materials:
// per-mesh arrays, the viewer's normals. Null with *message for no memory or
// a corner outside its mesh's vertices. Released with releaseModel.
// With NORMALS_OF_FILE the vertex normals are the file's own instead
// (msa::milkshapeFileNormals); a vertex whose stored normal is zero or not
// finite keeps the viewer's, and one line in *warnings (when not null)
// says how many did. Face normals stay the viewer's.
Model* modelOfMilkshape(const MilkshapeFile* file, const std::string& path, std::string* message,
                        ModelNormals normals = NORMALS_GENERATED, std::vector<std::string>* warnings = nullptr);

// The names the reader keeps ("" when it keeps none).
const char* meshName(const Mesh& mesh);
const char* materialName(const Material& material);

} // namespace msa
