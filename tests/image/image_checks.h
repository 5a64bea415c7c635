// What the image library's tests share: the Pillow side run and its
// manifests read, decoded images compared with the bytes they must hold,
// and the promises every failure keeps.
#pragma once

#include <msa/image.h>

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Runs tests/image/pillow_images.py with arguments; false, with a test
// failure giving what it printed, when it fails.
bool runPillowImages(const std::vector<std::string>& arguments);

// The lines of dir/manifest.tsv, each split at its tabs.
std::vector<std::vector<std::string>> readManifest(const std::string& dir);

// "" when image holds exactly width x height pixels of channels bytes equal
// to expected, else what differs (the first pixel that differs).
std::string imageDiffers(const msa::Image& image, int channels, int width, int height, const Bytes& expected);

// decodeImage on bytes in memory.
bool decodeBytes(const Bytes& bytes, msa::Image* image, msa::ImageFailure* failure);

// "" when failure holds a status other than IMAGE_OK and one non-empty
// line of text, else what is wrong with it.
std::string failureProblem(const msa::ImageFailure& failure);

// "IMAGE_BROKEN" and so on, for messages.
const char* statusName(int32_t status);

// True when every field of the record is zero, as a failed load leaves it.
bool isZeroed(const msa::Image& image);
