// Paths as the tool splits and joins them: '/' separates folders, the last
// part is the file's name, its extension starts at the name's last dot.
#pragma once

#include <string>

namespace msa {

// The folder part: "." for a bare name, "/" for a name at the root.
std::string folderOf(const std::string& path);

// The part after the last slash.
std::string baseName(const std::string& path);

// name inside folder, unless name is absolute ("." adds nothing).
std::string inFolder(const std::string& folder, const std::string& name);

// ".gltf" of "out/ship.GLTF" (lower case), "" when the name has no dot.
std::string lowercaseExtension(const std::string& path);

// The path without its extension: "out/ship" of "out/ship.gltf".
std::string withoutExtension(const std::string& path);

// A file name as a relative URI: every byte but letters, digits and "-._~"
// percent-encoded.
std::string uriOf(const std::string& name);

} // namespace msa
