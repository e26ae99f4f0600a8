// libFuzzer target for image files read through the image library: any bytes, under any of
// the extensions the host reads, give an image within the size limits or a failure status.
// The first byte picks the extension; the rest is the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "host/image/image_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static const char* const kExtensions[] = {".png", ".tga", ".bmp", ".jpg",
                                              ".tif", ".exr", ".hdr"};
    const std::string path =
        "/tmp/tarvex-image-fuzz-" + std::to_string(getpid()) + kExtensions[data[0] % 7];
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
    }
    tarvex::host::image::ImageData image;
    if (tarvex::host::image::ReadImageFile(path, image) == BMMRES_SUCCESS) {
        if (image.width <= 0 || image.height <= 0 ||
            (long long)image.width * image.height > tarvex::host::image::kMaxImagePixels ||
            image.pixels.size() != size_t(image.width) * size_t(image.height))
            __builtin_trap();
    }
    std::remove(path.c_str());
    return 0;
}
