// A .model file: a model put together from pieces, as the games' note
// skins do. It is a small INI-like text:
//
//   [Model]
//   Meshes=cybermesh.txt
//   Materials=../default/_Down Tap Note 32nd materials.txt
//   Bones=cybermesh.txt
//
// How it is read:
// - It is one by its bytes: the first line that is neither blank nor a
//   comment (";", "#" or "//" after any spaces) is "[Model]", in any letter
//   case; a UTF-8 byte-order mark, LF or CRLF lines and a missing final
//   newline are all fine.
// - In the [Model] section, keys are matched in any letter case and with
//   the spaces around key and value dropped. Meshes=, Materials= and Bones=
//   are each optional (an absent or empty one leaves that table empty);
//   a key given twice takes its last value, as INI files do. Other keys,
//   lines without "=", and whatever follows another "[Section]" line are
//   passed over. (All the real files hold just the header and the three
//   keys.)
// - Each part names a file relative to the .model's folder by the texture
//   lookup (msa::findTexture): "../" climbs, backslashes are slashes, and
//   letter case is matched part by part when nothing is spelt so.
// - Each distinct file (two spellings of one file are one) is read once by
//   the games' reading; one file may serve several parts.
// Nothing is printed and no OpenGL is used.
#pragma once

#include <msa/milkshape.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace msa {

// The files the parts were found in ("" for a part the .model does not
// name), and the folder the materials' texture names are relative to:
// the materials file's folder, or the .model's when it names none.
struct AssemblyParts {
    std::string meshes;
    std::string materials;
    std::string bones;
    std::string materialsFolder;
};

// True when the bytes are a .model file (see above).
bool isModelAssembly(const uint8_t* data, size_t size);

// The record put together: the meshes of the Meshes file, the materials of
// the Materials file, the bones of the Bones file with its frame count and
// current frame (30 and 1 without one); the comment sections and warnings
// of each distinct file in the order Meshes, Materials, Bones. Texture
// names stay as written. The caller hands it to msa::releaseMilkshape.
// Null on failure with one line in *error (when not null), for example
//   "skin/tap.model: Materials=../default/x.txt: not found"
//   "skin/tap.model: Meshes=m.txt: skin/m.txt:7: the vertex count is missing"
//   "skin/tap.model:1: not a .model file (no [Model] line)"
// and nothing left allocated. *parts (when not null) is filled as far as
// the lookup went, also on failure, so that a caller can keep from writing
// over any file that was read.
MilkshapeFile* readModelAssembly(const std::string& path, AssemblyParts* parts, std::string* error);

// The distinct files of parts, in the order Meshes, Materials, Bones; a file
// spelt two ways is listed once, as its first part names it.
std::vector<std::string> assemblyFiles(const AssemblyParts& parts);

} // namespace msa
