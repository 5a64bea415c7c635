// Writing outputs safely: never over an input, an existing file replaced
// only when asked, and each file first written under a temporary name in
// its own folder and renamed at the end, so a failure leaves no part file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// False with *error (one line, naming the file) when path would be written
// over one of inputs (same path or the same file), or exists and force is
// false, or is a folder.
bool outputAllowed(const std::string& path, const std::vector<std::string>& inputs, bool force,
                   std::string* error);

// A new empty file beside path, for a writer that needs a name.
bool makeTemporaryBeside(const std::string& path, std::string* temporary, std::string* error);

// Moves a finished temporary file into place; the temporary goes on failure.
bool moveIntoPlace(const std::string& temporary, const std::string& path, std::string* error);

// Writes every file under a temporary name, then renames them all; on any
// failure every temporary file is removed.
bool writeOutputs(const std::vector<OutputFile>& files, std::string* error);
