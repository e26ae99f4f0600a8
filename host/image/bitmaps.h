// The host's bitmaps and bitmap manager, and its frame-buffer windows.
//
// Every bitmap belongs to the manager: a bitmap lives until DeleteThis (or until
// FreeAllBitmaps at shutdown), so bitmaps that a tool leaves open in a frame-buffer window
// are not lost. Script values refer to bitmaps by their serial number and notice when one
// was deleted.
//
// Pixels are stored as unassociated float RGBA whatever the bitmap type; the type only
// decides the precision of files written from the bitmap.
//
// A frame-buffer window is a PNG file: Display writes the bitmap's colour (without alpha,
// as the window shows it) to "<output folder>/<title>.png", characters other than letters,
// digits, '-', '_' and '.' in the title becoming '_', prints the path on the listener and
// adds an entry to the list of displayed windows. With the host setting displayFormat "exr"
// (`tarvex --maps-format exr`) the window is a 32-bit float OpenEXR file "<title>.exr"
// instead, whose colours are the bitmap's own, unclamped. With "none" (benchmarks) no file is
// written: the window is only listed, its bitmap kept.
#pragma once

#include <string>
#include <vector>

#include "platform/bitmap.h"

namespace tarvex::host::image {

class HostBitmap;
struct BitmapDeleter {
    void operator()(HostBitmap* bitmap) const;
};

class HostBitmap final : public Bitmap {
  public:
    HostBitmap(int serial, int width, int height, int type, DWORD flags);

    int Width() override { return width_; }
    int Height() override { return height_; }
    int Type() override { return type_; }
    DWORD Flags() override { return flags_; }
    int GetPixels(int x, int y, int count, BMM_Color_fl* out) override;
    int PutPixels(int x, int y, int count, const BMM_Color_fl* in) override;
    int GetPixels(int x, int y, int count, BMM_Color_64* out) override;
    int PutPixels(int x, int y, int count, const BMM_Color_64* in) override;
    int CopyImage(Bitmap* from, int operation, BMM_Color_fl fill) override;
    int FromDib(const BITMAPINFO* dib) override;
    BMMRES OpenOutput(BitmapInfo* bi) override;
    BMMRES Write(BitmapInfo* bi, int frame) override;
    int Close(BitmapInfo* bi) override;
    int Display(const char* title, int position, bool autonomous, bool saveButton,
                void* cropCallback, Bitmap* cloneMyWindow) override;
    void DeleteThis() override;

    int Serial() const { return serial_; }
    void SetFlagsTo(DWORD flags) { flags_ = flags; }
    // The pixels, rows top-down.
    std::vector<BMM_Color_fl>& Pixels() { return pixels_; }
    // The file and precision the bitmap was loaded from (empty / Unknown when created).
    std::string sourceFile;
    BitmapFileFormat sourceFormat = BitmapFileFormat::Unknown;

  private:
    friend struct BitmapDeleter;
    ~HostBitmap() override = default;
    // Display for the "exr" setting: the colours as 32-bit floats.
    int DisplayAsFloatFile(const std::string& title);
    // Clips a span of row y to the bitmap; false when nothing is left.
    bool Clip(int& x, int y, int& count, int& skip) const;

    int serial_;
    int width_, height_;
    int type_;
    DWORD flags_;
    std::vector<BMM_Color_fl> pixels_;
    std::string outputFile_;  // set by OpenOutput
    BitmapFileFormat outputFormat_ = BitmapFileFormat::Unknown;
};

class HostBitmapManager final : public BitmapManager {
  public:
    Bitmap* Create(BitmapInfo* bi) override;
    Bitmap* Load(BitmapInfo* bi, BMMRES* status) override;
};

// Installs the manager in TheManager (idempotent).
void InstallBitmapManager();

// The live bitmap with this serial number, or nullptr once it was deleted.
HostBitmap* FindBitmap(int serial);
int LiveBitmapCount();
// Frees every bitmap (at shutdown, and between tests that want a clean slate; pointers held
// elsewhere become invalid).
void FreeAllBitmaps();

// ---- Frame-buffer windows -------------------------------------------------------------

struct DisplayedBitmap {
    std::string title;
    std::string file;  // the PNG (or OpenEXR) file written
    int bitmapSerial = 0;
};
// Every Display so far, in order.
const std::vector<DisplayedBitmap>& DisplayedBitmaps();
void ClearDisplayedBitmaps();

// Where displays and snapshots are written: the host's output folder (HostSettings::outDir,
// `tarvex --out`). Created on demand.
void SetOutputFolder(std::string folder);
const std::string& OutputFolder();
// The path of a file named after a title in the output folder ("Cavity Map" ->
// "<folder>/Cavity_Map.png").
std::string OutputPathForTitle(const std::string& title, const std::string& extension = ".png");
// Joins a file name to the output folder (kept as it is when absolute) and makes sure the
// folder exists.
std::string OutputPath(const std::string& fileName);

// Writes RGBA8 pixels (rows top-down) as a PNG; false on failure.
bool WritePng8(const std::string& path, int width, int height, const unsigned char* rgba);

}  // namespace tarvex::host::image
