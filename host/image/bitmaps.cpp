/*
 * Holds the host's bitmaps in memory as float RGBA pixels and moves them between files,
 * device-independent bitmaps, callers' buffers and the display output. The manager creates or
 * loads a bitmap, a registry owns it under a serial number, and the pointers handed out are
 * borrowed until DeleteThis or FreeAllBitmaps. Saving takes OpenOutput, then Write, then Close,
 * with the same file name in each. Display writes an image file, or only records the request,
 * depending on the settings.
 */
#include "host/image/bitmaps.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>

#include "host/image/image_file.h"
#include "host/settings.h"
#include "platform/script_engine.h"

namespace tarvex::host::image {

void BitmapDeleter::operator()(HostBitmap* bitmap) const {
    delete bitmap;
}

namespace {

// Serials only count up, so a number held after a deletion does not come to mean another bitmap.
// Entries in displayed stay when their bitmap is deleted, so their serials may no longer resolve.
struct Registry {
    std::map<int, std::unique_ptr<HostBitmap, BitmapDeleter>> live;
    int nextSerial = 1;
    std::vector<DisplayedBitmap> displayed;
};

// Never destroyed: modules unloaded at exit may still delete the bitmaps they hold.
Registry& Reg() {
    static Registry* registry = new Registry;
    return *registry;
}

HostBitmapManager theManager;
// The manager is there before any script runs.
[[maybe_unused]] const bool managerInstalled = (InstallBitmapManager(), true);

std::uint16_t To16(float v) {
    if (!(v > 0.0f)) return 0;  // also NaN
    if (v >= 1.0f) return 65535;
    return std::uint16_t(std::lround(v * 65535.0f));
}
// Inverse of To16 for stored values: dividing and then rounding brings each 16-bit number back
// unchanged.
float From16(std::uint16_t v) {
    return float(v) / 65535.0f;
}

BitmapFileFormat PrecisionOfType(int type) {
    switch (type) {
        case BMM_TRUE_64:
            return BitmapFileFormat::UInt16;
        case BMM_FLOAT_RGBA_32:
            return BitmapFileFormat::Float;
        default:
            // Types not listed above are written with 8 bits per channel.
            return BitmapFileFormat::UInt8;
    }
}

HostBitmap* NewBitmap(int width, int height, int type, DWORD flags) {
    Registry& reg = Reg();
    const int serial = reg.nextSerial++;
    auto* bm = new HostBitmap(serial, width, height, type, flags);
    // The registry takes ownership here; callers get a plain pointer they must not delete
    // directly.
    reg.live.emplace(serial, std::unique_ptr<HostBitmap, BitmapDeleter>(bm));
    return bm;
}

// Area-weighted average of the source over the destination pixel's footprint.
BMM_Color_fl BoxSample(HostBitmap& src, double x0, double x1, double y0, double y1) {
    const int sw = src.Width(), sh = src.Height();
    double r = 0, g = 0, b = 0, a = 0, total = 0;
    // The footprint is widened to whole pixels and cut to the source; the weights below restore
    // the fractional edges.
    const int iy0 = std::max(0, int(std::floor(y0))), iy1 = std::min(sh, int(std::ceil(y1)));
    const int ix0 = std::max(0, int(std::floor(x0))), ix1 = std::min(sw, int(std::ceil(x1)));
    const auto& px = src.Pixels();
    for (int y = iy0; y < iy1; ++y) {
        // Height of the overlap between this row and the footprint. Shrinking 3 rows to 2 gives
        // the first result row the span 0 to 1.5, so row 0 weighs 1 and row 1 weighs 0.5.
        const double wy = std::min(y1, double(y + 1)) - std::max(y0, double(y));
        if (wy <= 0) continue;
        for (int x = ix0; x < ix1; ++x) {
            const double wx = std::min(x1, double(x + 1)) - std::max(x0, double(x));
            if (wx <= 0) continue;
            const double w = wx * wy;
            const BMM_Color_fl& c = px[size_t(y) * size_t(sw) + size_t(x)];
            r += c.r * w;
            g += c.g * w;
            b += c.b * w;
            a += c.a * w;
            total += w;
        }
    }
    // A footprint that covers no source pixel would otherwise divide by zero.
    if (total <= 0) return {};
    return {float(r / total), float(g / total), float(b / total), float(a / total)};
}

std::string SanitisedTitle(const std::string& title) {
    std::string name;
    for (char c : title) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        // Path separators become underscores too, so a title cannot name another folder: "a/b"
        // gives "a_b". Different titles can therefore end up with the same file name, and the
        // later one overwrites the earlier.
        name += keep ? c : '_';
    }
    if (name.empty() || name == "." || name == "..") name = "untitled";
    return name;
}

}  // namespace

// ---- HostBitmap -----------------------------------------------------------------------

HostBitmap::HostBitmap(int serial, int width, int height, int type, DWORD flags)
    : serial_(serial),
      width_(width),
      height_(height),
      type_(type),
      flags_(flags),
      pixels_(size_t(width) * size_t(height)) {}

// Cuts a span to the row and reports in skip how many leading entries of the caller's buffer fall
// left of the image. With width 10, x = -2 and count = 5 become x = 0, count = 3, skip = 2. On
// false there is nothing to copy and callers return 0.
bool HostBitmap::Clip(int& x, int y, int& count, int& skip) const {
    skip = 0;
    if (y < 0 || y >= height_ || count <= 0) return false;
    if (x < 0) {
        // Must be taken before x is set to 0.
        skip = -x;
        count += x;
        x = 0;
    }
    if (x >= width_ || count <= 0) return false;
    count = std::min(count, width_ - x);
    return true;
}

int HostBitmap::GetPixels(int x, int y, int count, BMM_Color_fl* out) {
    int skip = 0;
    if (!out || !Clip(x, y, count, skip)) return 0;
    // The buffer needs room for the count asked for, not the count returned, because data lands at
    // its original offset. Entries outside the image are left as they were.
    std::copy_n(&pixels_[size_t(y) * size_t(width_) + size_t(x)], count, out + skip);
    return count;
}

int HostBitmap::PutPixels(int x, int y, int count, const BMM_Color_fl* in) {
    int skip = 0;
    if (!in || !Clip(x, y, count, skip)) return 0;
    std::copy_n(in + skip, count, &pixels_[size_t(y) * size_t(width_) + size_t(x)]);
    return count;
}

int HostBitmap::GetPixels(int x, int y, int count, BMM_Color_64* out) {
    int skip = 0;
    if (!out || !Clip(x, y, count, skip)) return 0;
    // Stored floats may lie outside 0 to 1; To16 clamps them, so reading this way and writing back
    // loses that range.
    const BMM_Color_fl* src = &pixels_[size_t(y) * size_t(width_) + size_t(x)];
    for (int i = 0; i < count; ++i)
        out[skip + i] = {To16(src[i].r), To16(src[i].g), To16(src[i].b), To16(src[i].a)};
    return count;
}

int HostBitmap::PutPixels(int x, int y, int count, const BMM_Color_64* in) {
    int skip = 0;
    if (!in || !Clip(x, y, count, skip)) return 0;
    BMM_Color_fl* dst = &pixels_[size_t(y) * size_t(width_) + size_t(x)];
    for (int i = 0; i < count; ++i) {
        const BMM_Color_64& c = in[skip + i];
        dst[i] = {From16(c.r), From16(c.g), From16(c.b), From16(c.a)};
    }
    return count;
}

int HostBitmap::CopyImage(Bitmap* from, int operation, BMM_Color_fl fill) {
    auto* src = dynamic_cast<HostBitmap*>(from);
    if (!src || src->width_ <= 0 || src->height_ <= 0) return 0;
    // Built apart from pixels_, so a bitmap can be copied onto itself without reading pixels
    // already replaced. The size of this bitmap does not change; the source is fitted to it.
    std::vector<BMM_Color_fl> result(pixels_.size(), fill);
    const int sw = src->width_, sh = src->height_;
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            BMM_Color_fl& c = result[size_t(y) * size_t(width_) + size_t(x)];
            if (operation == COPY_IMAGE_CROP) {
                // Pixels beyond the source keep the fill colour.
                if (x < sw && y < sh) c = src->pixels_[size_t(y) * size_t(sw) + size_t(x)];
            } else if (operation == COPY_IMAGE_RESIZE_LO_QUALITY) {
                // Takes the source pixel under the centre of the result pixel: from 4 columns to
                // 2, x = 0 reads column 1 and x = 1 reads column 3.
                const int sx = std::min(sw - 1, int((x + 0.5) * sw / width_));
                const int sy = std::min(sh - 1, int((y + 0.5) * sh / height_));
                c = src->pixels_[size_t(sy) * size_t(sw) + size_t(sx)];
            } else {
                // Any other operation averages, so each result pixel covers fx by fy source
                // pixels.
                const double fx = double(sw) / width_, fy = double(sh) / height_;
                c = BoxSample(*src, x * fx, (x + 1) * fx, y * fy, (y + 1) * fy);
            }
        }
    }
    pixels_ = std::move(result);
    return 1;
}

int HostBitmap::FromDib(const BITMAPINFO* dib) {
    if (!dib) return 0;
    const BITMAPINFOHEADER& h = dib->bmiHeader;
    if (h.biBitCount != 32 || h.biWidth <= 0 || h.biHeight == 0) return 0;
    const int dw = h.biWidth;
    const int dh = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    if (h.biSizeImage < std::uint32_t(dw) * std::uint32_t(dh) * 4u) return 0;
    // A positive height means the rows are stored from the bottom up, so with 4 rows the top row y
    // = 0 is stored row 3.
    const bool bottomUp = h.biHeight > 0;
    const std::uint8_t* bytes = dib->Pixels();
    // No scaling: a larger source is cut at the right and bottom, and a smaller one leaves the
    // remaining pixels unchanged.
    for (int y = 0; y < std::min(dh, height_); ++y) {
        const int row = bottomUp ? dh - 1 - y : y;
        const std::uint8_t* p = bytes + size_t(row) * size_t(dw) * 4;
        for (int x = 0; x < std::min(dw, width_); ++x, p += 4) {
            // The bytes are stored blue, green, red; the fourth is ignored and alpha is set
            // opaque.
            pixels_[size_t(y) * size_t(width_) + size_t(x)] = {p[2] / 255.0f, p[1] / 255.0f,
                                                               p[0] / 255.0f, 1.0f};
        }
    }
    return 1;
}

BMMRES HostBitmap::OpenOutput(BitmapInfo* bi) {
    if (!bi || bi->Name().empty()) return BMMRES_BADCALL;
    // Only the name and format are noted here; the file is written by Write. A format set in the
    // info wins over the choices below.
    outputFile_ = bi->Name();
    // A loaded image is written back in its own precision; a new one in its type's.
    outputFormat_ = bi->FileFormat() != BitmapFileFormat::Unknown ? bi->FileFormat()
                    : sourceFormat != BitmapFileFormat::Unknown && bi->Name() == sourceFile
                        ? sourceFormat
                        : PrecisionOfType(type_);
    return BMMRES_SUCCESS;
}

BMMRES HostBitmap::Write(BitmapInfo* bi, int /*frame*/) {
    // Refuses to write unless OpenOutput was called with this name and Close has not cleared it.
    if (!bi || outputFile_.empty() || bi->Name() != outputFile_) return BMMRES_BADCALL;
    // Either the bitmap or the caller's info can ask for alpha in the file.
    const bool alpha = HasAlpha() || bi->TestFlags(MAP_HAS_ALPHA);
    return WriteImageFile(outputFile_, width_, height_, pixels_.data(), alpha, outputFormat_);
}

int HostBitmap::Close(BitmapInfo* bi) {
    // A different name leaves the open output alone, yet the call still reports success.
    if (bi && bi->Name() == outputFile_) outputFile_.clear();
    return 1;
}

int HostBitmap::Display(const char* title, int, bool, bool, void*, Bitmap*) {
    const std::string text = title ? title : "";
    if (Settings().displayFormat == "exr") return DisplayAsFloatFile(text);
    if (Settings().displayFormat == "none") {
        // The empty path marks a display that produced no file.
        Reg().displayed.push_back({text, "", serial_});
        return 1;
    }
    const std::string path = OutputPathForTitle(text);
    std::vector<unsigned char> rgba(pixels_.size() * 4);
    auto to8 = [](float v) {
        // The comparison fails for NaN, which becomes 0, and large values stop at 255 before
        // rounding; 0.5 gives 128.
        return (unsigned char)(v > 0.0f ? (v >= 1.0f ? 255 : std::lround(v * 255.0f)) : 0);
    };
    for (size_t i = 0; i < pixels_.size(); ++i) {
        rgba[i * 4 + 0] = to8(pixels_[i].r);
        rgba[i * 4 + 1] = to8(pixels_[i].g);
        rgba[i * 4 + 2] = to8(pixels_[i].b);
        rgba[i * 4 + 3] = 255;  // the window shows colour only
    }
    if (!WritePng8(path, width_, height_, rgba.data())) {
        ListenerWarn(fmt::format("Frame buffer \"{}\": could not write {}\n", text, path));
        // A failed write is only warned about: the result is still 1, but no entry is added to the
        // displayed list.
        return 1;
    }
    Reg().displayed.push_back({text, path, serial_});
    ListenerPrint(fmt::format("Frame buffer \"{}\": {}\n", text, path));
    return 1;
}

int HostBitmap::DisplayAsFloatFile(const std::string& title) {
    const std::string path = OutputPathForTitle(title, ".exr");
    // Pixels are passed as floats without the 8-bit clamping of Display, and alpha is left out
    // here as well.
    if (WriteImageFile(path, width_, height_, pixels_.data(), false, BitmapFileFormat::Float) !=
        BMMRES_SUCCESS) {
        ListenerWarn(fmt::format("Frame buffer \"{}\": could not write {}\n", title, path));
        return 1;
    }
    Reg().displayed.push_back({title, path, serial_});
    ListenerPrint(fmt::format("Frame buffer \"{}\": {}\n", title, path));
    return 1;
}

void HostBitmap::DeleteThis() {
    Registry& reg = Reg();
    auto it = reg.live.find(serial_);
    // Erasing the entry runs the deleter on this very object, so no member may be touched
    // afterwards. A bitmap that is not in the registry has no other owner and deletes itself.
    if (it != reg.live.end())
        reg.live.erase(it);  // frees this bitmap
    else
        delete this;
}

// ---- The manager ----------------------------------------------------------------------

Bitmap* HostBitmapManager::Create(BitmapInfo* bi) {
    if (!bi || bi->Width() == 0 || bi->Height() == 0) return nullptr;
    return NewBitmap(bi->Width(), bi->Height(), bi->Type(), bi->Flags());
}

Bitmap* HostBitmapManager::Load(BitmapInfo* bi, BMMRES* status) {
    // Stays the result when there is no info; status is filled on every path if the caller passed
    // one.
    BMMRES result = BMMRES_BADCALL;
    Bitmap* bitmap = nullptr;
    if (bi) {
        ImageData data;
        result = ReadImageFile(bi->Name(), data);
        if (result == BMMRES_SUCCESS) {
            // The type follows the file's precision, so a 16-bit image is not treated as an 8-bit
            // one when it is later saved under another name.
            const int type = data.format == BitmapFileFormat::UInt8    ? BMM_TRUE_32
                             : data.format == BitmapFileFormat::UInt16 ? BMM_TRUE_64
                                                                       : BMM_FLOAT_RGBA_32;
            const DWORD flags = data.hasAlpha ? MAP_HAS_ALPHA : 0;
            HostBitmap* bm = NewBitmap(data.width, data.height, type, flags);
            // Replaces the blank buffer. Its length must stay width times height, because the
            // pixel methods index by those sizes.
            bm->Pixels() = std::move(data.pixels);
            bm->sourceFile = bi->Name();
            bm->sourceFormat = data.format;
            bi->SetWidth(WORD(data.width));
            bi->SetHeight(WORD(data.height));
            bi->SetType(type);
            // Cleared first so that an info reused from an earlier load does not keep an alpha
            // flag this image lacks.
            bi->ResetFlags(MAP_HAS_ALPHA);
            bi->SetFlags(flags);
            bi->SetFileFormat(data.format);
            bitmap = bm;
        }
    }
    if (status) *status = result;
    return bitmap;
}

void InstallBitmapManager() {
    // Also run by the static initialiser above; repeating it just stores the same pointer.
    TheManager = &theManager;
}

HostBitmap* FindBitmap(int serial) {
    auto& live = Reg().live;
    auto it = live.find(serial);
    // Null for a serial that was deleted or never issued. The pointer lasts only until the bitmap
    // is deleted, so keep the serial instead.
    return it == live.end() ? nullptr : it->second.get();
}

int LiveBitmapCount() {
    return int(Reg().live.size());
}

void FreeAllBitmaps() {
    // DeleteThis removes its own entry, so the loop starts again from begin() rather than holding
    // an iterator that would become invalid. The serial counter and the displayed list are not
    // reset.
    Registry& reg = Reg();
    while (!reg.live.empty()) reg.live.begin()->second->DeleteThis();
}

const std::vector<DisplayedBitmap>& DisplayedBitmaps() {
    // Refers to the live list, which later Display calls extend and ClearDisplayedBitmaps empties.
    return Reg().displayed;
}
void ClearDisplayedBitmaps() {
    Reg().displayed.clear();
}

void SetOutputFolder(std::string folder) {
    // An empty name means the current directory.
    Settings().outDir = folder.empty() ? std::string(".") : std::move(folder);
}
const std::string& OutputFolder() {
    return Settings().outDir;
}

std::string OutputPath(const std::string& fileName) {
    std::filesystem::path path(fileName);
    // Absolute names are kept as given; relative ones go under the output folder.
    if (!path.is_absolute()) path = std::filesystem::path(OutputFolder()) / path;
    std::error_code ec;
    // A folder that cannot be created is not reported here; the error code keeps the call from
    // throwing, and the caller meets the failure when writing.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    return path.string();
}

std::string OutputPathForTitle(const std::string& title, const std::string& extension) {
    return OutputPath(SanitisedTitle(title) + extension);
}

bool WritePng8(const std::string& path, int width, int height, const unsigned char* rgba) {
    std::vector<BMM_Color_fl> px(size_t(width) * size_t(height));
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = {rgba[i * 4] / 255.0f, rgba[i * 4 + 1] / 255.0f, rgba[i * 4 + 2] / 255.0f,
                 rgba[i * 4 + 3] / 255.0f};
    // Alpha is passed as false, so the fourth byte of each pixel is converted but not requested in
    // the file.
    return WriteImageFile(path, width, height, px.data(), false, BitmapFileFormat::UInt8) ==
           BMMRES_SUCCESS;
}

}  // namespace tarvex::host::image
