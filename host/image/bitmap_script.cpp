/*
 * Gives scripts access to host bitmaps through values that hold a serial number instead of a
 * pointer. Every use looks the serial up again, so a value that outlives its bitmap is noticed
 * rather than followed to freed memory. openBitmap loads through the installed manager and wraps
 * the new serial; getPixels and the properties turn the serial back into a bitmap for the length
 * of one call.
 */
#include "host/image/bitmap_script.h"

#include <fmt/format.h>

#include <memory>

#include "host/image/bitmaps.h"
#include "platform/primitive.h"
#include "platform/script_engine.h"
#include "platform/script_error.h"

namespace tarvex::host::image {
namespace {

// Copies of the serial own nothing: dropping the last script value leaves the bitmap in the
// registry until something deletes it.
class BitmapObject : public ScriptObject {
  public:
    explicit BitmapObject(int serial) : serial_(serial) {}
    int serial() const { return serial_; }

    std::string KindName() const override { return "Bitmap"; }
    // Uses FindBitmap rather than Live, so printing a deleted bitmap gives text instead of an
    // error.
    std::string ToString() const override {
        HostBitmap* bm = FindBitmap(serial_);
        if (!bm) return "BitMap:<deleted>";
        return bm->sourceFile.empty() ? fmt::format("BitMap:{}x{}", bm->Width(), bm->Height())
                                      : "BitMap:" + bm->sourceFile;
    }
    bool IsDeleted() const override { return FindBitmap(serial_) == nullptr; }

    bool GetProperty(std::string_view name, Value& out) override {
        // Resolved before the name is compared, so a deleted bitmap raises an error even for an
        // unknown property.
        HostBitmap& bm = Live();
        if (NamesEqual(name, "width"))
            out = Value::Integer(bm.Width());
        else if (NamesEqual(name, "height"))
            out = Value::Integer(bm.Height());
        else if (NamesEqual(name, "filename"))
            out = Value::String(bm.sourceFile);
        else if (NamesEqual(name, "hasAlpha"))
            out = Value::Bool(bm.HasAlpha());
        else
            return false;
        return true;
    }

    HostBitmap& Live() const {
        HostBitmap* bm = FindBitmap(serial_);
        if (!bm) ThrowRuntimeError("the bitmap was deleted");
        return *bm;
    }

  private:
    int serial_;
};

// openBitmap FILE: the image, or undefined with a note on the warning channel when the file
// is missing or unreadable.
Value OpenBitmap(const Args& args) {
    BitmapInfo bi;
    bi.SetName(args.String(0));
    BMMRES status = BMMRES_SUCCESS;
    Bitmap* bm = TheManager ? TheManager->Load(&bi, &status) : nullptr;
    auto* host = dynamic_cast<HostBitmap*>(bm);
    // Null covers a missing manager, a failed load and a bitmap of another class.
    if (!host) {
        ListenerWarn(fmt::format("{}: {}: cannot read the image file\n", args.FunctionName(),
                                 args.String(0)));
        return Value::Undefined();
    }
    return BitmapValue(host->Serial());
}

Value GetPixels(const Args& args) {
    auto* object = dynamic_cast<BitmapObject*>(args.Object(0));
    if (!object) ThrowWrongKindError(args.FunctionName(), 1, "Bitmap", args[0].KindName());
    HostBitmap& bm = object->Live();
    const Point2 at = args.Point2At(1);
    const int count = args.Int(2);
    std::vector<Value> colours;
    const int x = TruncateToInt(at.x, args.FunctionName()),
              y = TruncateToInt(at.y, args.FunctionName());
    if (count > 0 && y >= 0 && y < bm.Height()) {
        // Only the part of the span inside the bitmap is read.
        const long long end = std::min<long long>(bm.Width(), (long long)x + count);
        // With x = -2, count = 5 and width 10, end is 3 and columns 0 to 2 are returned: the array
        // gets shorter, with no padding for the columns outside.
        for (long long px = std::max(0, x); px < end; ++px) {
            BMM_Color_fl c;
            bm.GetPixels(int(px), y, 1, &c);
            colours.push_back(Value::Color(c.r * 255.0f, c.g * 255.0f, c.b * 255.0f));
        }
    }
    return Value::Array(std::move(colours));
}

Primitive openBitmap("openBitmap", OpenBitmap);
Primitive getPixels("getPixels", GetPixels);

}  // namespace

Value BitmapValue(int serial) {
    // A serial that is already dead becomes undefined, not an object that fails later.
    if (!FindBitmap(serial)) return Value::Undefined();
    return Value::Object(std::make_shared<BitmapObject>(serial));
}

int BitmapSerialOf(const Value& value) {
    auto* object = dynamic_cast<BitmapObject*>(value.AsObject());
    // The serial is returned even if its bitmap is gone; 0 cannot clash, since serials start at 1.
    return object ? object->serial() : 0;
}

}  // namespace tarvex::host::image
