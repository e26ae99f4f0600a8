// Bitmaps: file round trips in every format with their precision and alpha, load failures,
// pixel spans, the resizing copy, frame-buffer displays and the script access.
#include "platform/bitmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "host/image/bitmaps.h"
#include "view/view_fixture.h"

namespace tarvex::testing {
namespace {

// Exercises bitmaps from creation by size and type through pixel access, files, resizing, display
// and scripts. Make, Pattern and Fill supply pictures whose value at any pixel can be computed
// again, so a loaded copy is checked against the formula and not against a stored image. Writing a
// file follows one order with one BitmapInfo: OpenOutput, Write, Close, and then DeleteThis on the
// bitmap. The round-trip test ends by counting live bitmaps, so both the written and the loaded
// one must be released in each pass.
Bitmap* Make(int w, int h, int type, DWORD flags = MAP_HAS_ALPHA) {
    BitmapInfo bi;
    bi.SetWidth(WORD(w));
    bi.SetHeight(WORD(h));
    bi.SetType(type);
    bi.SetFlags(flags);
    return TheManager->Create(&bi);
}

// Pixel (x, y) of the test pattern; every fourth pixel is unpainted (alpha 0) but coloured.
BMM_Color_fl Pattern(int x, int y, bool wide) {
    // On the 7 x 5 picture these stay within 0 to 1, so formats with a limited range can hold
    // them. Pixel (2, 2) gets blue (6 + 2) % 11 / 10 = 0.8 and, since 2 + 2 divides by 4, alpha 0.
    BMM_Color_fl c{float(x) / 7.0f, float(y) / 5.0f, float((x * 3 + y) % 11) / 10.0f,
                   (x + y) % 4 == 0 ? 0.0f : 1.0f};
    // One pixel carries a value above 1, a negative one, a tiny one and a partial alpha, so
    // clamping or rounding to integers on the way to a file would show.
    if (wide && x == 1 && y == 1) c = {3.5f, -0.25f, 1e-4f, 0.5f};  // beyond the display range
    return c;
}

void Fill(Bitmap* bm, bool wide) {
    for (int y = 0; y < bm->Height(); ++y)
        for (int x = 0; x < bm->Width(); ++x) {
            const BMM_Color_fl c = Pattern(x, y, wide);
            bm->PutPixels(x, y, 1, &c);
        }
}

class Bitmaps : public ViewFixture {
  protected:
    std::string File(const std::string& name) {
        // Creating a folder that already exists is no error, so File can be called any number of
        // times.
        std::filesystem::create_directories(OutDir());
        return (OutDir() / name).string();
    }
};

TEST_F(Bitmaps, FilesKeepTheirPrecisionAndUnpaintedColour) {
    struct Case {
        const char* file;
        int type;
        BitmapFileFormat format;
        float tolerance;  // per channel
        bool alpha;
        bool wide;  // values outside 0..1 survive
    };
    // Rounding to the nearest step is off by at most half a step, hence 0.51 / 255 and 0.51 /
    // 65535 with a little room for float error. The float formats get 0 and must return the exact
    // value; JPEG is lossy and gets a wider margin.
    const Case cases[] = {
        {"a.png", BMM_TRUE_32, BitmapFileFormat::UInt8, 0.51f / 255, true, false},
        {"b.png", BMM_TRUE_64, BitmapFileFormat::UInt16, 0.51f / 65535, true, false},
        {"c.tga", BMM_TRUE_32, BitmapFileFormat::UInt8, 0.51f / 255, true, false},
        {"d.tif", BMM_FLOAT_RGBA_32, BitmapFileFormat::Float, 0.0f, true, true},
        {"e.exr", BMM_FLOAT_RGBA_32, BitmapFileFormat::Float, 0.0f, true, true},
        {"f.bmp", BMM_TRUE_32, BitmapFileFormat::UInt8, 0.51f / 255, false, false},
        {"g.jpg", BMM_TRUE_32, BitmapFileFormat::UInt8, 0.03f, false, false},
        {"h.tif", BMM_TRUE_64, BitmapFileFormat::UInt16, 0.51f / 65535, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Bitmap* out = Make(7, 5, c.type);
        Fill(out, c.wide);
        BitmapInfo bi;
        bi.SetName(File(c.file));
        ASSERT_EQ(out->OpenOutput(&bi), BMMRES_SUCCESS);
        ASSERT_EQ(out->Write(&bi, BMM_SINGLEFRAME), BMMRES_SUCCESS);
        // Closed before the load below, so that the file is complete when it is read back.
        out->Close(&bi);
        out->DeleteThis();

        BitmapInfo in;
        in.SetName(File(c.file));
        // Starts at a value other than success, so the check fails if Load leaves the status
        // untouched.
        BMMRES status = -1;
        Bitmap* back = TheManager->Load(&in, &status);
        ASSERT_EQ(status, BMMRES_SUCCESS);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(in.Width(), 7);
        EXPECT_EQ(in.Height(), 5);
        EXPECT_EQ(in.FileFormat(), c.format);
        // Formats without alpha are simply not tested for it; nothing here demands that HasAlpha
        // is false for them.
        if (c.alpha) {
            EXPECT_TRUE(back->HasAlpha());
        }
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) {
                // Colour is compared even where alpha is 0, so a writer or loader that multiplies
                // colour by alpha would fail at pixel (0, 4), where green is 0.8.
                BMM_Color_fl want = Pattern(x, y, c.wide), got;
                back->GetPixels(x, y, 1, &got);
                ASSERT_NEAR(got.r, want.r, c.tolerance) << x << "," << y;
                ASSERT_NEAR(got.g, want.g, c.tolerance) << x << "," << y;
                ASSERT_NEAR(got.b, want.b, c.tolerance) << x << "," << y;
                if (c.alpha) {
                    ASSERT_NEAR(got.a, want.a, c.tolerance) << x << "," << y;
                }
            }
        back->DeleteThis();
    }
    EXPECT_EQ(host::image::LiveBitmapCount(), 0);
}

TEST_F(Bitmaps, LoadFailuresReportTheirReason) {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before Load sees it. The next line leaves a file of zero bytes in the same way.
    std::ofstream(File("not_an_image.png")) << "plain text, not a picture";
    std::ofstream(File("empty.tga"));
    struct Case {
        std::string name;
        BMMRES status;
    };
    const Case cases[] = {{File("missing.png"), BMMRES_FILENOTFOUND},
                          {"", BMMRES_FILENOTFOUND},
                          {OutDir().string(), BMMRES_FILENOTFOUND},  // a folder
                          {File("not_an_image.png"), BMMRES_INVALIDFORMAT},
                          {File("empty.tga"), BMMRES_INVALIDFORMAT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitmapInfo bi;
        bi.SetName(c.name);
        // Preset to success, so each failure has to be written by Load itself.
        BMMRES status = BMMRES_SUCCESS;
        EXPECT_EQ(TheManager->Load(&bi, &status), nullptr);
        EXPECT_EQ(status, c.status);
    }
    // With no info and nowhere to put a status, the call still has to return null.
    EXPECT_EQ(TheManager->Load(nullptr, nullptr), nullptr);
}

// A PNG of a valid signature and header chunk (with its checksum) that claims a size, with
// no pixel data after it: 69 bytes.
std::string LyingPng(unsigned width, unsigned height) {
    // PNG stores its integers with the high byte first: 20000 is 0x4E20 and becomes 00 4E 20 after
    // a leading 00. The brace list makes a string of exactly four bytes, zeros included.
    auto be32 = [](unsigned v) {
        return std::string{char(v >> 24), char((v >> 16) & 255), char((v >> 8) & 255),
                           char(v & 255)};
    };
    auto crc = [](const std::string& bytes) {
        unsigned c = 0xFFFFFFFFu;
        for (unsigned char b : bytes) {
            c ^= b;
            // Shifts one bit out at a time; 0u - (c & 1u) is all ones when the low bit is set and
            // zero otherwise, so the polynomial is applied without a branch.
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return ~c;
    };
    // The length counts the data alone, while the checksum covers type and data. Swapping either
    // would make the chunk invalid for a reason other than the claimed size.
    auto chunk = [&](const std::string& type, const std::string& data) {
        return be32(unsigned(data.size())) + type + data + be32(crc(type + data));
    };
    const std::string header =
        be32(width) + be32(height) + std::string{8, 2, 0, 0, 0};  // 8-bit RGB
    // The explicit length of 8 is needed because the data contains zero bytes, at which a plain
    // literal conversion would stop.
    const std::string idat = chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
    return "\x89PNG\r\n\x1a\n" + chunk("IHDR", header) + idat.substr(0, 20) + chunk("IEND", "");
}

// A header claiming more pixels than the file could hold is refused before anything is
// allocated for them: the documented failure, at once.
TEST_F(Bitmaps, HeadersClaimingHugeSizesAreRefused) {
    // Both sides fit in the WORD used for widths and heights, so a range check on one side is not
    // enough. At three bytes per pixel, 20000 squared already means 1.2 billion bytes, and 65535
    // squared goes past 32 bits.
    for (unsigned side : {20000u, 65535u}) {
        SCOPED_TRACE(side);
        const std::string path = File("liar" + std::to_string(side) + ".png");
        // Binary mode keeps the line-end bytes of the PNG signature as they are; text mode on
        // Windows would expand them.
        std::ofstream(path, std::ios::binary) << LyingPng(side, side);
        BitmapInfo bi;
        bi.SetName(path);
        BMMRES status = BMMRES_SUCCESS;
        EXPECT_EQ(TheManager->Load(&bi, &status), nullptr);
        EXPECT_EQ(status, BMMRES_INVALIDFORMAT);
        EXPECT_TRUE(Run("openBitmap \"" + path + "\"").IsUndefined());
    }
}

TEST_F(Bitmaps, WriteFailuresReportTheirReason) {
    Bitmap* bm = Make(2, 2, BMM_TRUE_32);
    BitmapInfo unknown, nowhere, never;
    unknown.SetName(File("picture.unknownformat"));
    nowhere.SetName((OutDir() / "no" / "such" / "folder" / "x.png").string());
    never.SetName(File("never_opened.png"));
    // Opening accepts a name whose format is unknown or whose folder is absent; the reason is
    // reported by Write.
    ASSERT_EQ(bm->OpenOutput(&unknown), BMMRES_SUCCESS);
    EXPECT_EQ(bm->Write(&unknown), BMMRES_INVALIDFORMAT);
    // A second OpenOutput without a Close in between is accepted, and from here on nowhere is the
    // current output.
    ASSERT_EQ(bm->OpenOutput(&nowhere), BMMRES_SUCCESS);
    EXPECT_EQ(bm->Write(&nowhere), BMMRES_IOERROR);
    EXPECT_EQ(bm->Write(&never), BMMRES_BADCALL);  // not the file opened for output
    bm->Close(&nowhere);
    EXPECT_EQ(bm->Write(&nowhere), BMMRES_BADCALL);
    bm->DeleteThis();
    // No size or type was set, so there is nothing to create.
    BitmapInfo empty;
    EXPECT_EQ(TheManager->Create(&empty), nullptr);
}

TEST_F(Bitmaps, PixelSpansAreClippedAndConverted) {
    Bitmap* bm = Make(4, 3, BMM_TRUE_64);
    const BMM_Color_fl row[6] = {{1, 0, 0, 1},          {0, 1, 0, 1}, {0, 0, 1, 1},
                                 {0.5f, 0.5f, 0.5f, 0}, {1, 1, 1, 1}, {0.25f, 0, 0, 1}};
    EXPECT_EQ(bm->PutPixels(-2, 1, 6, row), 4);  // columns 0..3 get row[2..5]
    EXPECT_EQ(bm->PutPixels(0, 3, 1, row), 0);
    EXPECT_EQ(bm->PutPixels(4, 0, 1, row), 0);
    BMM_Color_fl back[4];
    // Nine pixels are asked for but back holds four, so clipping at the right edge also keeps the
    // write inside the array.
    EXPECT_EQ(bm->GetPixels(0, 1, 9, back), 4);
    EXPECT_EQ(back[0], row[2]);
    // 0.25 * 65535 is 16383.75, so a store rounded to 16 bits would return about 0.250004 here,
    // not the 0.25 written.
    EXPECT_EQ(back[3], row[5]);
    BMM_Color_64 wide[4];
    EXPECT_EQ(bm->GetPixels(0, 1, 4, wide), 4);
    // 0.5 * 65535 is 32767.5 and must round up; truncation would give 32767.
    EXPECT_EQ(wide[1].r, 32768);  // 0.5
    EXPECT_EQ(wide[1].a, 0);
    EXPECT_EQ(wide[2].g, 65535);
    const BMM_Color_64 in{65535, 0, 16384, 65535};
    bm->PutPixels(3, 2, 1, &in);
    bm->GetPixels(3, 2, 1, back);
    EXPECT_EQ(back[0], BMM_Color_fl(1.0f, 0.0f, 16384.0f / 65535.0f, 1.0f));
    bm->DeleteThis();
}

TEST_F(Bitmaps, ResizingCopy) {
    Bitmap* src = Make(4, 4, BMM_TRUE_32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // A checkerboard in which each 2 x 2 block has two ones and two zeros.
            const float v = (x + y) % 2 ? 1.0f : 0.0f;
            const BMM_Color_fl c{v, v, v, 1};
            src->PutPixels(x, y, 1, &c);
        }
    Bitmap* half = Make(2, 2, BMM_TRUE_32);
    ASSERT_EQ(half->CopyImage(src, COPY_IMAGE_RESIZE_HI_QUALITY, {}), 1);
    BMM_Color_fl px;
    half->GetPixels(1, 1, 1, &px);
    EXPECT_FLOAT_EQ(px.r, 0.5f);  // the average of a 2x2 checker block
    Bitmap* big = Make(6, 6, BMM_TRUE_32);
    // Cropping does not scale: source pixels keep their place, so (1, 0) is still a white square,
    // and (5, 5), outside the 4 x 4 source, gets the fill colour with its alpha.
    ASSERT_EQ(big->CopyImage(src, COPY_IMAGE_CROP, {0.2f, 0.3f, 0.4f, 0.0f}), 1);
    big->GetPixels(1, 0, 1, &px);
    EXPECT_FLOAT_EQ(px.r, 1.0f);
    big->GetPixels(5, 5, 1, &px);
    EXPECT_EQ(px, BMM_Color_fl(0.2f, 0.3f, 0.4f, 0.0f));
    EXPECT_EQ(big->CopyImage(nullptr, COPY_IMAGE_RESIZE_HI_QUALITY, {}), 0);
    for (Bitmap* b : {src, half, big}) b->DeleteThis();
}

TEST_F(Bitmaps, DisplayWritesThePictureAndListsIt) {
    Bitmap* bm = Make(3, 2, BMM_TRUE_32);
    const BMM_Color_fl grey{0.5f, 0.5f, 0.5f, 0.0f};  // unpainted, still grey on screen
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) bm->PutPixels(x, y, 1, &grey);
    const BMM_Color_fl red{1, 0, 0, 1};
    bm->PutPixels(2, 1, 1, &red);
    EXPECT_EQ(bm->Display("Viewport Canvas - Mask", BMM_CENTER, false, true, nullptr, nullptr), 1);
    // Spaces in the title become underscores in the file name, while the hyphen stays.
    const std::string expected = (OutDir() / "Viewport_Canvas_-_Mask.png").string();
    EXPECT_EQ(listener_, "Frame buffer \"Viewport Canvas - Mask\": " + expected + "\n");
    EXPECT_TRUE(std::filesystem::exists(expected));

    EXPECT_EQ(Run("(host.displayed()).count").AsInteger(), 1);
    // Script arrays count from 1, so this is the first and only entry.
    EXPECT_EQ(Run("(host.displayed())[1].title").AsString(), "Viewport Canvas - Mask");
    EXPECT_EQ(Run("(host.displayed())[1].file").AsString(), expected);
    // The window shows colour, not alpha: the PNG has the grey where alpha was 0.
    const Value shown = Run("getPixels (openBitmap (host.displayed())[1].file) [0, 1] 3");
    // An assert, because the lines below index the array. The three pixels of row 1 end at x = 2,
    // the red one.
    ASSERT_EQ(shown.AsArray().size(), 3u);
    EXPECT_NEAR(shown.AsArray()[0].AsColor().r, 0.5f, 0.01f);
    EXPECT_EQ(shown.AsArray()[2].AsColor(), ::Color(1, 0, 0));
    // The live bitmap of the window is there too.
    EXPECT_EQ(Run("(host.displayed())[1].bitmap.width").AsInteger(), 3);
    bm->DeleteThis();
    // The entry stays in the list after the bitmap is deleted, but its bitmap reads as undefined
    // and not as a dangling object.
    EXPECT_TRUE(Run("(host.displayed())[1].bitmap").IsUndefined());
}

TEST_F(Bitmaps, ScriptAccess) {
    Bitmap* bm = Make(5, 2, BMM_TRUE_32);
    const BMM_Color_fl c{0.2f, 0.4f, 0.6f, 1.0f};
    bm->PutPixels(4, 1, 1, &c);
    BitmapInfo bi;
    bi.SetName(File("five.png"));
    bm->OpenOutput(&bi);
    bm->Write(&bi);
    bm->Close(&bi);
    bm->DeleteThis();
    // Passing the path as a value avoids quoting it inside script text.
    engine_.SetGlobal("path", Value::String(File("five.png")));
    Run("global b = openBitmap path");
    EXPECT_EQ(Run("b.width").AsInteger(), 5);
    EXPECT_EQ(Run("b.height").AsInteger(), 2);
    // Columns 3 and 4 are all that is left of the ten requested. Starting at -3 with four pixels,
    // as two lines below, leaves column 0 alone.
    EXPECT_EQ(Run("(getPixels b [3, 1] 10).count").AsInteger(), 2);  // clipped at the right
    EXPECT_EQ(Run("(getPixels b [0, 2] 3).count").AsInteger(), 0);   // below the last row
    EXPECT_EQ(Run("(getPixels b [-3, 0] 4).count").AsInteger(), 1);
    const ::Color px = Run("(getPixels b [4, 1] 1)[1]").AsColor();
    EXPECT_NEAR(px.r, 0.2f, 0.003f);
    EXPECT_NEAR(px.b, 0.6f, 0.003f);
    EXPECT_TRUE(Run("openBitmap (path + \".missing\")").IsUndefined());
    EXPECT_THROW(engine_.Run("getPixels 42 [0, 0] 1"), ScriptError);
    EXPECT_THROW(engine_.Run("getPixels b 0 1"), ScriptError);
    host::image::FreeAllBitmaps();
    // The script still holds b after its bitmap was freed; using it has to raise a script error.
    EXPECT_THROW(engine_.Run("b.width"), ScriptError);
}

}  // namespace
}  // namespace tarvex::testing
