#include "host/image/image_file.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <new>
#include <system_error>

namespace tarvex::host::image {
namespace {

BitmapFileFormat FormatOf(OIIO::TypeDesc type) {
    switch (type.basetype) {
        case OIIO::TypeDesc::UINT8:
        case OIIO::TypeDesc::INT8:
            return BitmapFileFormat::UInt8;
        case OIIO::TypeDesc::UINT16:
        case OIIO::TypeDesc::INT16:
            return BitmapFileFormat::UInt16;
        case OIIO::TypeDesc::HALF:
            return BitmapFileFormat::Half;
        default:
            return BitmapFileFormat::Float;
    }
}

// Formats whose readers premultiply unless told the file's alpha is unassociated.
bool KeepsAlphaUnassociated(const std::string& formatName) {
    return formatName == "png" || formatName == "targa";
}

struct WriteCaps {
    bool alpha = true;
    bool uint16 = false;
    bool floats = false;  // float or half
};

WriteCaps CapsOf(const std::string& formatName) {
    if (formatName == "png") return {true, true, false};
    if (formatName == "jpeg") return {false, false, false};
    if (formatName == "tiff") return {true, true, true};
    if (formatName == "openexr") return {true, false, true};
    // targa, bmp and everything else: 8 bits per channel.
    return {true, false, false};
}

OIIO::TypeDesc ChooseType(const WriteCaps& caps, BitmapFileFormat precision,
                          const std::string& formatName) {
    if (formatName == "openexr")
        return precision == BitmapFileFormat::Half ? OIIO::TypeDesc::HALF : OIIO::TypeDesc::FLOAT;
    switch (precision) {
        case BitmapFileFormat::Float:
        case BitmapFileFormat::Half:
            if (caps.floats)
                return precision == BitmapFileFormat::Half ? OIIO::TypeDesc::HALF
                                                           : OIIO::TypeDesc::FLOAT;
            return caps.uint16 ? OIIO::TypeDesc::UINT16 : OIIO::TypeDesc::UINT8;
        case BitmapFileFormat::UInt16:
            return caps.uint16 ? OIIO::TypeDesc::UINT16 : OIIO::TypeDesc::UINT8;
        default:
            return OIIO::TypeDesc::UINT8;
    }
}

// The image library converts pixels on a pool of threads as wide as the machine. For one
// viewport-sized picture at a time the pool costs far more in waking and locking than the
// conversion itself (tenths of a second per picture), so conversions run on the calling thread.
void UseCallingThreadOnly() {
    static const bool once = OIIO::attribute("threads", 1);
    (void)once;
}

// A header may claim any size: the claim is believed only when it is sane (kMaxImagePixels)
// and the file could hold it. No image format compresses its pixels by more than deflate's
// limit (about 1032 to 1), so a claim beyond 2048 bytes of pixels per byte of file is a lie
// that would only make us allocate gigabytes before the read fails.
bool PlausibleSize(const OIIO::ImageSpec& spec, std::uintmax_t fileBytes) {
    const double pixels = double(spec.width) * double(spec.height);
    if (pixels > double(kMaxImagePixels)) return false;
    const double pixelBytes =
        pixels * double(spec.nchannels) * double(std::max<size_t>(spec.format.size(), 1));
    return pixelBytes <= (double(fileBytes) + 4096.0) * 2048.0;
}

}  // namespace

BMMRES ReadImageFile(const std::string& path, ImageData& out) {
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return BMMRES_FILENOTFOUND;
    UseCallingThreadOnly();

    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(path, &config);
    if (!in) {
        (void)OIIO::geterror();  // clear the library's error state
        return BMMRES_INVALIDFORMAT;
    }
    const OIIO::ImageSpec& spec = in->spec();
    const int nch = spec.nchannels;
    if (spec.width <= 0 || spec.height <= 0 || spec.width > kMaxImageSide ||
        spec.height > kMaxImageSide || nch <= 0 || nch > 64 || spec.depth > 1) {
        return BMMRES_INVALIDFORMAT;
    }
    if (!PlausibleSize(spec, std::filesystem::file_size(path, ec))) return BMMRES_INVALIDFORMAT;
    std::vector<float> raw;
    try {
        raw.resize(size_t(spec.width) * size_t(spec.height) * size_t(nch));
    } catch (const std::bad_alloc&) {
        return BMMRES_INVALIDFORMAT;
    }
    if (!in->read_image(0, 0, 0, nch, OIIO::TypeDesc::FLOAT, raw.data())) {
        (void)in->geterror();
        return BMMRES_INVALIDFORMAT;
    }

    int alphaChannel = spec.alpha_channel;
    if (alphaChannel < 0 && (nch == 2 || nch == 4)) alphaChannel = nch - 1;
    const bool grey = nch < 3;

    ImageData data;
    data.width = spec.width;
    data.height = spec.height;
    data.hasAlpha = alphaChannel >= 0 && alphaChannel < nch;
    data.format = FormatOf(spec.format);
    data.pixels.resize(size_t(spec.width) * size_t(spec.height));
    for (size_t i = 0; i < data.pixels.size(); ++i) {
        const float* px = &raw[i * size_t(nch)];
        BMM_Color_fl& c = data.pixels[i];
        c.r = px[0];
        c.g = grey ? px[0] : px[1];
        c.b = grey ? px[0] : px[2];
        c.a = data.hasAlpha ? px[alphaChannel] : 1.0f;
    }
    out = std::move(data);
    return BMMRES_SUCCESS;
}

BMMRES WriteImageFile(const std::string& path, int width, int height, const BMM_Color_fl* pixels,
                      bool withAlpha, BitmapFileFormat precision) {
    if (width <= 0 || height <= 0 || !pixels) return BMMRES_BADCALL;
    UseCallingThreadOnly();
    auto out = OIIO::ImageOutput::create(path);
    if (!out) {
        (void)OIIO::geterror();
        return BMMRES_INVALIDFORMAT;
    }
    const std::string formatName = out->format_name();
    const WriteCaps caps = CapsOf(formatName);
    const int nch = withAlpha && caps.alpha ? 4 : 3;

    OIIO::ImageSpec spec(width, height, nch, ChooseType(caps, precision, formatName));
    if (nch == 4) spec.alpha_channel = 3;
    if (KeepsAlphaUnassociated(formatName)) spec.attribute("oiio:UnassociatedAlpha", 1);
    if (formatName == "jpeg") {
        // Textures: as little loss as the format allows.
        spec.attribute("Compression", "jpeg:100");
        spec.attribute("jpeg:subsampling", "4:4:4");
    }
    if (!out->open(path, spec)) {
        (void)out->geterror();
        return BMMRES_IOERROR;
    }
    // The source holds four floats per pixel; with three channels the fourth is skipped.
    const OIIO::stride_t xstride = OIIO::stride_t(sizeof(BMM_Color_fl));
    const bool ok = out->write_image(OIIO::TypeDesc::FLOAT, pixels, xstride);
    const bool closed = out->close();
    if (!ok || !closed) {
        (void)out->geterror();
        return BMMRES_IOERROR;
    }
    return BMMRES_SUCCESS;
}

}  // namespace tarvex::host::image
