/*
 * Decides how a checked texture goes into a conversion: its original bytes, or a PNG encoded from
 * its decoded pixels. An unusable texture is turned away first with the reason it already carries.
 * PNG and JPEG bytes are then scanned header by header, without decoding pixels, and the first
 * objection found sends the texture to the encoder. An empty reason means no objection, so the
 * scans return text rather than a flag. The result also records whether the rows went out
 * reversed.
 */
#include "texture_images.h"

#include "png_encoder.h"

#include <cstring>

namespace msa {

namespace {

uint32_t bigEndian32(const uint8_t* at)
{
    // Each byte is widened before its shift, since a plain uint8_t becomes a signed int and 0x80
    // << 24 would overflow it. The bytes 00 00 B1 8F give 45455.
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | uint32_t(at[3]);
}

uint32_t bigEndian16(const uint8_t* at)
{
    return uint32_t(at[0]) << 8 | uint32_t(at[1]);
}

// sRGB's white point and primaries as cHRM writes them (x, y times 100000).
const uint32_t SRGB_CHROMATICITIES[8] = {31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};
// gAMA of sRGB (1 / 2.2) and of linear values: the validator takes both.
const uint32_t SRGB_GAMMA = 45455;
const uint32_t LINEAR_GAMMA = 100000;

// Reads 32 bytes, so the caller checks the chunk's length first. The match is exact: a value off
// by one counts as other chromaticities.
bool chromaticitiesAreSrgb(const uint8_t* data)
{
    for (int k = 0; k < 8; k++)
        if (bigEndian32(data + 4 * k) != SRGB_CHROMATICITIES[k])
            return false;
    return true;
}

std::string wrongLength(const char* type, uint32_t length, uint32_t expected)
{
    return std::string(type) + ": " + std::to_string(length) + " bytes, not " + std::to_string(expected);
}

// The chunks before the image data, where colour and pixel shape are said,
// as the validator reads them: an sRGB chunk makes cHRM and gAMA harmless.
std::string pngReason(const uint8_t* bytes, size_t size)
{
    bool srgb = false, otherChromaticities = false, otherGamma = false;
    // Starts past the 8-byte signature. A chunk takes 12 bytes besides its data (length, type,
    // CRC), so a 13-byte IHDR at 8 puts the next chunk at 33.
    for (size_t at = 8;;) {
        if (at > size || size - at < 12)
            return "a chunk cut short";
        uint32_t length = bigEndian32(bytes + at);
        const uint8_t* type = bytes + at + 4;
        const uint8_t* data = bytes + at + 8;
        // The check above leaves at least 12 bytes, so this subtraction cannot wrap.
        if (length > size - at - 12)
            return "a chunk cut short";
        auto is = [type](const char* name) { return std::memcmp(type, name, 4) == 0; };
        if (is("IDAT"))
            break;
        if (is("IEND"))
            return "no image data";
        if (is("iCCP"))
            return "an ICC profile (iCCP)";
        if (is("pHYs")) {
            if (length != 9)
                return wrongLength("pHYs", length, 9);
            // The first two fields are the pixels per unit across and down; only their equality
            // counts, not the unit byte.
            if (bigEndian32(data) != bigEndian32(data + 4))
                return "pixels that are not square (pHYs)";
        } else if (is("sRGB")) {
            if (length != 1)
                return wrongLength("sRGB", length, 1);
            srgb = true;
        } else if (is("cHRM")) {
            if (length != 32)
                return wrongLength("cHRM", length, 32);
            otherChromaticities = otherChromaticities || !chromaticitiesAreSrgb(data);
        } else if (is("gAMA")) {
            if (length != 4)
                return wrongLength("gAMA", length, 4);
            uint32_t gamma = bigEndian32(data);
            otherGamma = otherGamma || (gamma != SRGB_GAMMA && gamma != LINEAR_GAMMA);
        }
        at += 12 + size_t{length};
    }
    // Judged after the loop because an sRGB chunk may follow the cHRM or gAMA it overrides.
    if (!srgb && otherChromaticities)
        return "chromaticities other than sRGB's (cHRM)";
    if (!srgb && otherGamma)
        return "a gamma other than sRGB's (gAMA)";
    return "";
}

// SOF0 to SOF15 but DHT, JPG and DAC, and DHP: the markers whose segment
// gives the frame's size and components.
bool isFrameMarker(uint8_t marker)
{
    return ((marker & 0xf0) == 0xc0 && marker != 0xc4 && marker != 0xc8 && marker != 0xcc) || marker == 0xde;
}

bool isStandalone(uint8_t marker)
{
    // These markers have no length field, so the scan steps over just their two bytes.
    return marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8);
}

// The validator takes grey or colour frames alone (1 or 3 components).
std::string jpegReason(const uint8_t* bytes, size_t size)
{
    for (size_t at = 2; at + 4 <= size;) {
        if (bytes[at] != 0xff)
            return "bytes between segments";
        uint8_t marker = bytes[at + 1];
        // Extra 0xff bytes may pad the space before a marker; moving by one lets the last of them
        // begin it.
        if (marker == 0xff) {
            at++;
            continue;
        }
        if (isStandalone(marker)) {
            at += 2;
            continue;
        }
        if (marker == 0xd9 || marker == 0xda)
            return "no frame header before the image data";
        uint32_t length = bigEndian16(bytes + at + 2);
        // The length counts its own two bytes but not the marker's, hence the minimum of 2 and the
        // step of 2 + length below.
        if (length < 2 || length > size - at - 2)
            return "a segment cut short";
        if (isFrameMarker(marker)) {
            // Length (2), precision (1), height (2), width (2) and component count (1) make 8
            // bytes, which puts the count at at + 9.
            if (length < 8)
                return "a frame header cut short";
            uint32_t components = bytes[at + 9];
            if (components != 1 && components != 3)
                return std::to_string(components) + " colour components";
            return "";
        }
        at += 2 + size_t{length};
    }
    return "no frame header";
}

bool carried(const TextureCheck& check)
{
    // An animated texture keeps the format IMAGE_ANIMATED though its bytes are frame 0's, so even
    // a PNG frame is encoded again.
    return (check.format == IMAGE_PNG || check.format == IMAGE_JPEG) && !check.bytes.empty() &&
           reasonToEncodeAgain(check.format, check.bytes.data(), check.bytes.size()).empty();
}

} // namespace

std::string reasonToEncodeAgain(ImageFormat format, const uint8_t* bytes, size_t size)
{
    if (format == IMAGE_PNG)
        return pngReason(bytes, size);
    if (format == IMAGE_JPEG)
        return jpegReason(bytes, size);
    // Not a permission for other formats: carried tests the format before it asks.
    return "";
}

bool imageForTexture(const TextureCheck& check, TextureImage* image, std::string* why)
{
    if (!check.usable) {
        *why = viewerLine(check);
        return false;
    }
    if (carried(check)) {
        bool png = check.format == IMAGE_PNG;
        image->encoded = {png ? "image/png" : "image/jpeg", png ? ".png" : ".jpg", check.bytes};
        image->rowsReversed = false;
        return true;
    }
    // A TGA's frame 0 in an animated texture as much as a TGA file.
    image->rowsReversed = check.image.format == IMAGE_TGA;
    image->encoded.mimeType = "image/png";
    image->encoded.extension = ".png";
    const Image& pixels = check.image;
    std::string error;
    if (encodePng({pixels.width, pixels.height, pixels.channels, pixels.pixels, image->rowsReversed},
                  &image->encoded.bytes, &error))
        return true;
    *why = "cannot be written as PNG (" + error + ") - " + check.name;
    // By now the type, extension and row order are already set, so *image means nothing after a
    // false return.
    return false;
}

} // namespace msa
