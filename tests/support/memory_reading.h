// The readers' two doors on the same bytes: a file read through its name,
// and the file's bytes handed over in memory. Each check returns "" when
// both give the same result (model or image, status and message, byte for
// byte), else what differs.
#pragma once

#include <cstdint>
#include <string>

std::string modelReadingsDiffer(const std::string& path);
std::string tgaReadingsDiffer(const std::string& path, int32_t options);
