// The host's bitmaps: BitmapInfo (what a bitmap is or is to be: size, type, file name),
// Bitmap (the pixels, as float or 16-bit colours), and the bitmap manager `TheManager` that
// creates bitmaps and loads them from image files. The host implements the abstract classes
// and installs its manager in `TheManager` at start-up.
//
// Pixel coordinates: x to the right, y downwards, (0, 0) the top-left pixel. Colours are
// unassociated: alpha does not scale red, green and blue, so a pixel of alpha 0 keeps its
// colour through every read, write and file round trip.
#pragma once

#include <cstdint>
#include <string>

#include "platform/math.h"

using WORD = std::uint16_t;
using BMMRES = int;

// A colour of four floats; 0..1 is the displayable range, values outside it are kept.
struct BMM_Color_fl {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
    constexpr BMM_Color_fl() = default;
    constexpr BMM_Color_fl(float r_, float g_, float b_, float a_) : r(r_), g(g_), b(b_), a(a_) {}
    constexpr bool operator==(const BMM_Color_fl&) const = default;
};

// A colour of four 16-bit channels; 65535 is full intensity.
struct BMM_Color_64 {
    std::uint16_t r = 0, g = 0, b = 0, a = 0;
    constexpr bool operator==(const BMM_Color_64&) const = default;
};

// Bitmap types (BitmapInfo::Type). Every type stores red, green, blue and alpha; the type
// says how precise the pixels are meant to be, which decides the file format on writing.
inline constexpr int BMM_NO_TYPE = 0;
inline constexpr int BMM_TRUE_32 = 6;         // 8 bits per channel
inline constexpr int BMM_TRUE_64 = 7;         // 16 bits per channel
inline constexpr int BMM_FLOAT_RGBA_32 = 11;  // 32-bit float per channel

// BitmapInfo flags.
inline constexpr DWORD MAP_HAS_ALPHA = 1u << 1;  // the alpha channel carries information

// Bitmap::Write's frame number for a single image (not an animation frame).
inline constexpr int BMM_SINGLEFRAME = -2000000;

// Results of loading and writing.
inline constexpr BMMRES BMMRES_SUCCESS = 0;
inline constexpr BMMRES BMMRES_ERRORTAKENCARE = 1;  // failed; nothing more to report
inline constexpr BMMRES BMMRES_FILENOTFOUND = 2;
inline constexpr BMMRES BMMRES_INVALIDFORMAT = 3;  // unreadable, unknown or unsupported file
inline constexpr BMMRES BMMRES_IOERROR = 4;        // the file could not be written
inline constexpr BMMRES BMMRES_BADCALL = 5;        // e.g. Write without OpenOutput

// Bitmap::CopyImage operations.
inline constexpr int COPY_IMAGE_CROP = 0;               // copy the overlap, fill the rest
inline constexpr int COPY_IMAGE_RESIZE_LO_QUALITY = 1;  // nearest pixel
inline constexpr int COPY_IMAGE_RESIZE_HI_QUALITY = 2;  // area-weighted (box filter)

// Bitmap::Display window positions.
inline constexpr int BMM_UL = 1;
inline constexpr int BMM_LL = 2;
inline constexpr int BMM_UR = 3;
inline constexpr int BMM_LR = 4;
inline constexpr int BMM_CENTER = 5;

// The file pixel layout a BitmapInfo remembers from loading, so that writing a loaded image
// back keeps its precision.
enum class BitmapFileFormat : std::uint8_t { Unknown, UInt8, UInt16, Half, Float };

class BitmapInfo {
  public:
    BitmapInfo() = default;

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    WORD Width() const { return width_; }
    WORD Height() const { return height_; }
    void SetWidth(WORD w) { width_ = w; }
    void SetHeight(WORD h) { height_ = h; }
    int Type() const { return type_; }
    void SetType(int type) { type_ = type; }
    DWORD Flags() const { return flags_; }
    // Adds flags (as the host's SetFlags does); ResetFlags removes them.
    void SetFlags(DWORD f) { flags_ |= f; }
    void ResetFlags(DWORD f) { flags_ &= ~f; }
    bool TestFlags(DWORD f) const { return (flags_ & f) != 0; }

    // Set by the bitmap manager when it loads a file.
    BitmapFileFormat FileFormat() const { return fileFormat_; }
    void SetFileFormat(BitmapFileFormat f) { fileFormat_ = f; }

  private:
    std::string name_;
    WORD width_ = 0, height_ = 0;
    int type_ = BMM_TRUE_32;
    DWORD flags_ = 0;
    BitmapFileFormat fileFormat_ = BitmapFileFormat::Unknown;
};

// A device-independent bitmap, as a graphics window hands out its image: this header, then
// the pixels in the same buffer, 32 bits each (blue, green, red, unused), rows bottom-up when
// biHeight is positive and top-down when it is negative.
struct BITMAPINFOHEADER {
    std::uint32_t biSize = sizeof(BITMAPINFOHEADER);
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;
    std::uint16_t biPlanes = 1;
    std::uint16_t biBitCount = 32;
    std::uint32_t biSizeImage = 0;  // bytes of pixels after the header
};
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    // The pixels follow the header.
    std::uint8_t* Pixels() { return reinterpret_cast<std::uint8_t*>(this + 1); }
    const std::uint8_t* Pixels() const { return reinterpret_cast<const std::uint8_t*>(this + 1); }
};

class Bitmap {
  public:
    virtual int Width() = 0;
    virtual int Height() = 0;
    virtual int Type() = 0;
    virtual DWORD Flags() = 0;
    bool HasAlpha() { return (Flags() & MAP_HAS_ALPHA) != 0; }

    // Reads or writes `count` pixels of row y from column x on. The span is clipped to the
    // bitmap; the result is the number of pixels read or written (0 when the row or the
    // span lies outside). Whole rows: x 0, count Width().
    virtual int GetPixels(int x, int y, int count, BMM_Color_fl* out) = 0;
    virtual int PutPixels(int x, int y, int count, const BMM_Color_fl* in) = 0;
    virtual int GetPixels(int x, int y, int count, BMM_Color_64* out) = 0;
    virtual int PutPixels(int x, int y, int count, const BMM_Color_64* in) = 0;

    // Replaces this bitmap's pixels by `from`'s, resized to this bitmap's size by
    // `operation` (COPY_IMAGE_*); with COPY_IMAGE_CROP pixels outside `from` get `fill`.
    // Returns 1, or 0 for a null or empty source.
    virtual int CopyImage(Bitmap* from, int operation, BMM_Color_fl fill) = 0;
    // Fills the pixels from a device-independent bitmap (alpha 1); where the sizes differ,
    // the overlap at the top-left is copied. Returns 1, or 0 for an unusable header.
    virtual int FromDib(const BITMAPINFO* dib) = 0;

    // Output to a file named by `bi` (its name; the format follows the file extension).
    virtual BMMRES OpenOutput(BitmapInfo* bi) = 0;
    virtual BMMRES Write(BitmapInfo* bi, int frame = BMM_SINGLEFRAME) = 0;
    virtual int Close(BitmapInfo* bi) = 0;

    // Shows the bitmap in a frame-buffer window with this title. Returns 1.
    virtual int Display(const char* title, int position = BMM_CENTER, bool autonomous = false,
                        bool saveButton = true, void* cropCallback = nullptr,
                        Bitmap* cloneMyWindow = nullptr) = 0;

    // Frees the bitmap. Bitmaps are never deleted with `delete`.
    virtual void DeleteThis() = 0;

  protected:
    virtual ~Bitmap() = default;
};

class BitmapManager {
  public:
    virtual ~BitmapManager() = default;
    // A new bitmap of bi's width, height and type, every pixel (0, 0, 0, 0); nullptr when
    // the width or height is 0.
    virtual Bitmap* Create(BitmapInfo* bi) = 0;
    // Loads the file named by bi. On success fills in bi's width, height, type, flags and
    // file format and returns the bitmap; otherwise returns nullptr. `status` (when given)
    // receives BMMRES_SUCCESS or the reason of the failure.
    virtual Bitmap* Load(BitmapInfo* bi, BMMRES* status = nullptr) = 0;
};

// The host's bitmap manager; null until the host installs it.
extern BitmapManager* TheManager;
