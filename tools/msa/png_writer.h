// The offscreen frame's PNG writer under the names it was written against;
// the encoder itself is the conversion library's.
#pragma once

#include "png_encoder.h"

using msa::PngPixels;
using msa::writePng;
