// Reading and writing image files (PNG, JPEG, TGA, TIFF, BMP, OpenEXR and whatever else the
// image library reads) as unassociated float RGBA pixels.
#pragma once

#include <string>
#include <vector>

#include "platform/bitmap.h"

namespace tarvex::host::image {

struct ImageData {
    int width = 0, height = 0;
    std::vector<BMM_Color_fl> pixels;  // rows top-down; width * height
    bool hasAlpha = false;
    BitmapFileFormat format = BitmapFileFormat::Unknown;  // the file's channel precision
};

// Reads the first image of a file. Alpha is never premultiplied into the colour; grey images
// become grey RGB; images without alpha get alpha 1. Returns BMMRES_SUCCESS, or
// BMMRES_FILENOTFOUND / BMMRES_INVALIDFORMAT (out untouched).
BMMRES ReadImageFile(const std::string& path, ImageData& out);

// Writes pixels (rows top-down) to a file whose format follows its extension. `precision`
// asks for a channel precision; a format that cannot hold it gets the nearest it can
// (floats stay floats in TIFF and OpenEXR, PNG keeps 16 bits, the others take 8 bits).
// Alpha is written when `withAlpha` and the format holds it. Returns BMMRES_SUCCESS,
// BMMRES_INVALIDFORMAT (unknown extension) or BMMRES_IOERROR.
BMMRES WriteImageFile(const std::string& path, int width, int height, const BMM_Color_fl* pixels,
                      bool withAlpha, BitmapFileFormat precision);

// The largest width or height a bitmap can have (its fields are 16 bits).
inline constexpr int kMaxImageSide = 65535;
// The most pixels an image file may bring in (8192 x 8192); larger claims are refused as
// invalid rather than tried.
inline constexpr long long kMaxImagePixels = 8192LL * 8192LL;

}  // namespace tarvex::host::image
