// Writing outputs safely. Nothing is ever written over a file the command
// reads, and an existing file is replaced only when asked. Writing is all
// or nothing: every file is first written under a temporary name in its own
// folder; only when all are written are they renamed into place, the files
// they replace kept aside under temporary names until the last new one is
// in place, and put back on any failure. INT, TERM or HUP meanwhile leaves
// every file as it was and no temporary behind, then ends the process as
// the signal would; a file-size limit is an error (EFBIG), not a signal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace msa {

// A run of bytes owned elsewhere.
struct ByteSpan {
    const uint8_t* data;
    size_t size;
};

// Where a streamed file's bytes go, block by block; put is false when the
// block could not be written, and the writer is to stop.
struct ByteSink {
    bool (*put)(void* target, const uint8_t* data, size_t size);
    void* target;
};

// A file's bytes: its spans one after another, or, when stream is set, what
// stream(source, sink) puts into the sink while the file is written, so
// that a large text need not be held whole.
struct OutputFile {
    std::string path;
    std::vector<ByteSpan> spans;
    bool (*stream)(const void* source, ByteSink* sink) = nullptr;
    const void* source = nullptr;
};

// The one check before anything is written. False with *error (one line,
// naming the file) when path would be written over one of inputs (the same
// path, the same folder through links, or the same device and inode: a
// symbolic or hard link), or is a folder, or exists and force is false.
bool outputAllowed(const std::string& path, const std::vector<std::string>& inputs, bool force,
                   std::string* error);

// outputAllowed for every file, in order; the first refusal is the error.
bool outputsAllowed(const std::vector<OutputFile>& files, const std::vector<std::string>& inputs, bool force,
                    std::string* error);

// Writes every file as told above; false with *error (one line, naming
// the file) when any could not be written or put in place.
bool writeOutputs(const std::vector<OutputFile>& files, std::string* error);

} // namespace msa
