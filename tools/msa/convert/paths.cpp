/*
 * Splits, joins and encodes paths purely as text, without looking at the disk. lowercaseExtension
 * and withoutExtension share one search for the dot, so what one returns is what the other cuts
 * off, apart from case.
 */
#include "paths.h"

#include <cctype>

namespace msa {

std::string folderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string baseName(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string inFolder(const std::string& folder, const std::string& name)
{
    if (!name.empty() && name[0] == '/')
        return name;
    return folder == "." ? name : folder + "/" + name;
}

// The position of the extension's dot, npos when the name has none.
static size_t extensionDot(const std::string& path)
{
    size_t dot = path.rfind('.');
    // A slash after the last dot means that the dot belongs to a folder: "v1.2/ship" has no
    // extension.
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
        return std::string::npos;
    return dot;
}

std::string lowercaseExtension(const std::string& path)
{
    size_t dot = extensionDot(path);
    if (dot == std::string::npos)
        return "";
    std::string extension = path.substr(dot);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

std::string withoutExtension(const std::string& path)
{
    // With no extension the length is npos, and substr then gives the whole path.
    return path.substr(0, extensionDot(path));
}

std::string uriOf(const std::string& name)
{
    static const char* const HEX = "0123456789ABCDEF";
    std::string uri;
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            // The high four bits come first: a blank, 0x20, becomes "%20".
            uri += '%';
            uri += HEX[c >> 4];
            uri += HEX[c & 15];
        }
    }
    return uri;
}

} // namespace msa
