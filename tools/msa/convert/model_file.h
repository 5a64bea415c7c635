// The model reader as the tool uses it: one place that knows its calling
// conventions, so the rest of the tool sees plain results.
#pragma once

#include <msa/model.h>

#include <string>

namespace msa {

// A model file named on the command line; null with one line in *message:
// the reader's, or the tool's own for a folder or device, refused before
// the reader would open it (a FIFO would wait for ever). Released with
// releaseModel.
Model* readModelArgument(const std::string& path, std::string* message);

// The names the reader keeps ("" when it keeps none).
const char* meshName(const Mesh& mesh);
const char* materialName(const Material& material);

} // namespace msa
