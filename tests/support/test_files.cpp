/*
 * Reads and writes whole files in binary mode, so bytes pass unchanged, and adds a few text and
 * folder helpers. The writeFile overloads end in the pointer-and-size one, and readFileBytes goes
 * through readFile, so failures are reported in one place for each direction.
 */
#include "test_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <filesystem>

void writeFile(const std::string& path, const void* data, size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        ADD_FAILURE() << "cannot write " << path << ": " << std::strerror(errno);
        return;
    }
    // An empty vector's data() may be null, which fwrite must not get.
    bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    // fclose is tested first so that the file is closed even after a short write; buffered bytes
    // may also fail only here.
    if (std::fclose(file) != 0 || !written)
        ADD_FAILURE() << "cannot write " << path << ": " << std::strerror(errno);
}

void writeFile(const std::string& path, const std::string& bytes)
{
    writeFile(path, bytes.data(), bytes.size());
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    writeFile(path, bytes.data(), bytes.size());
}

std::string readFile(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        ADD_FAILURE() << "cannot read " << path << ": " << std::strerror(errno);
        return "";
    }
    std::string bytes;
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, got);
    // fread gives 0 both at the end and on an error. After an error the bytes read so far are
    // still returned.
    if (std::ferror(file))
        ADD_FAILURE() << "cannot read " << path;
    std::fclose(file);
    return bytes;
}

std::vector<uint8_t> readFileBytes(const std::string& path)
{
    std::string bytes = readFile(path);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::string withCrLf(const std::string& text)
{
    std::string out;
    for (char c : text) {
        // A CR already there is not looked for: "a\r\n" would become "a\r\r\n".
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

bool endsWith(const std::string& text, const std::string& end)
{
    // The size test must come first, as the unsigned subtraction would wrap for a text shorter
    // than end.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::vector<std::string> regularFilesUnder(const std::string& root)
{
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            paths.push_back(entry.path().string());
    // The iterator promises no order, so sorting keeps runs comparable.
    std::sort(paths.begin(), paths.end());
    return paths;
}

bool holdsMilkshapeSection(const std::string& bytes)
{
    // A label counts only at the very start or right after LF. " Meshes:" is passed over, and the
    // search goes on one byte further.
    for (const char* label : {"Meshes:", "Materials:", "Bones:"})
        for (size_t at = bytes.find(label); at != std::string::npos; at = bytes.find(label, at + 1))
            if (at == 0 || bytes[at - 1] == '\n')
                return true;
    return false;
}
