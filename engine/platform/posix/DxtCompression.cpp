#include "platform/DxtCompression.h"

#include <cstring>

// Internal to this file, so a program that compiles the compressor itself links too.
#define STB_DXT_STATIC
#define STB_DXT_IMPLEMENTATION
#include <stb_dxt.h>

namespace platform {

// The compressor's tables are constant data of the header; nothing to set up
// at run time. High quality (two refinement passes) is never asked for.
void compressDxtBlock(uint8_t* destination, const uint8_t* rgbaBlock, bool withAlpha, bool dither) {
    stb_compress_dxt_block(destination, rgbaBlock, withAlpha ? 1 : 0, dither ? STB_DXT_DITHER : STB_DXT_NORMAL);
}

}  // namespace platform
