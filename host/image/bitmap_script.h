// Bitmaps as script values: `openBitmap FILE` (undefined when the file cannot be read),
// `getPixels bitmap [x, y] count` (an array of colours, 0-255 per channel, of the pixels of
// row y from column x that lie inside the bitmap), and the properties `.width`, `.height`,
// `.filename` and `.hasAlpha`. A value whose bitmap was deleted raises a script error when
// used.
#pragma once

#include "platform/script_value.h"

namespace tarvex::host::image {

Value BitmapValue(int serial);
// The serial number of a bitmap value; 0 when the value is no bitmap.
int BitmapSerialOf(const Value& value);

}  // namespace tarvex::host::image
