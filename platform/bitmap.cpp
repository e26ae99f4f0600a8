/*
 * Holds the global bitmap manager pointer, which starts out null.
 */
#include "platform/bitmap.h"

BitmapManager* TheManager = nullptr;
