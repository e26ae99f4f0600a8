// String streams: `stringStream "text"`, written with `format ... to:ss` and `print v to:ss`,
// read with readLine, readDelimitedString and readChar, positioned with seek and filePos,
// tested with eof, ended with close; `ss as string` is the whole text.
#include <fmt/format.h>

#include "host/script/interp.h"

namespace tarvex::host::script {

namespace {

constexpr std::size_t kMaxStreamLength = std::size_t(1) << 26;

// Writing appends at the end; reading moves a position from the start. A closed stream still
// converts to its text but can no longer be read or written.
class StringStreamObj final : public ScriptObject {
  public:
    explicit StringStreamObj(std::string text) : text_(std::move(text)) {}

    std::string KindName() const override { return "StringStream"; }
    std::string ToString() const override {
        return "StringStream:" + Value::String(text_).ToString();
    }
    std::vector<std::string> PropertyNames() const override { return {}; }

    const std::string& Text() const { return text_; }

    void Write(std::string_view function, std::string_view text) {
        CheckOpen(function);
        if (text_.size() + text.size() > kMaxStreamLength)
            ThrowRuntimeError(fmt::format("{}: the string stream grew too long", function));
        text_ += text;
    }

    // The characters up to (not including) the first of `delimiters` from the position, which
    // moves past that delimiter; the rest of the text when none follows.
    std::string ReadUntil(std::string_view function, std::string_view delimiters) {
        CheckReadable(function);
        std::size_t end = text_.find_first_of(delimiters, position_);
        if (end == std::string::npos) end = text_.size();
        std::string out = text_.substr(position_, end - position_);
        position_ = end < text_.size() ? end + 1 : end;
        return out;
    }

    std::string ReadLine(std::string_view function) {
        std::string line = ReadUntil(function, "\n");
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
    }

    std::string ReadChar(std::string_view function) {
        CheckReadable(function);
        return std::string(1, text_[position_++]);
    }

    bool AtEnd() const { return position_ >= text_.size(); }
    std::size_t Position() const { return position_; }

    void Seek(std::string_view function, long long to) {
        CheckOpen(function);
        if (to < 0 || std::size_t(to) > text_.size())
            ThrowIndexError(fmt::format("{}: position {} is outside the stream (0 to {})", function,
                                        to, text_.size()));
        position_ = std::size_t(to);
    }
    void SeekEnd() { position_ = text_.size(); }

    void Close() { closed_ = true; }

  private:
    void CheckOpen(std::string_view function) const {
        if (closed_) ThrowRuntimeError(fmt::format("{}: the string stream is closed", function));
    }
    void CheckReadable(std::string_view function) const {
        CheckOpen(function);
        if (AtEnd())
            ThrowRuntimeError(fmt::format(
                "{}: read past the end of the string stream (test eof first)", function));
    }

    std::string text_;
    std::size_t position_ = 0;
    bool closed_ = false;
};

StringStreamObj& StreamArg(const Args& args, int i) {
    auto* stream = dynamic_cast<StringStreamObj*>(args[i].AsObject());
    if (!stream)
        ThrowWrongKindError(args.FunctionName(), i + 1, "StringStream", args[i].KindName());
    return *stream;
}

// stringStream TEXT: a stream holding TEXT, read from its start.
Value MakeStringStream(const Args& args) {
    return Value::Object(std::make_shared<StringStreamObj>(args.Count() > 0 ? args.String(0) : ""));
}

Value ReadLineFn(const Args& args) {
    return Value::String(StreamArg(args, 0).ReadLine(args.FunctionName()));
}

Value ReadDelimitedStringFn(const Args& args) {
    StringStreamObj& stream = StreamArg(args, 0);
    const std::string delimiters = args.String(1);
    if (delimiters.empty())
        ThrowRuntimeError(fmt::format("{}: the delimiter string is empty", args.FunctionName()));
    return Value::String(stream.ReadUntil(args.FunctionName(), delimiters));
}

Value ReadCharFn(const Args& args) {
    return Value::String(StreamArg(args, 0).ReadChar(args.FunctionName()));
}

Value EofFn(const Args& args) {
    return Value::Bool(StreamArg(args, 0).AtEnd());
}

// seek STREAM POSITION: the character position to read from next (0 is the start); #eof the end.
Value SeekFn(const Args& args) {
    StringStreamObj& stream = StreamArg(args, 0);
    if (args[1].IsName() && NamesEqual(args[1].AsName(), "eof")) {
        stream.SeekEnd();
    } else {
        stream.Seek(args.FunctionName(), args.Int(1));
    }
    return Value::Ok();
}

Value FilePosFn(const Args& args) {
    return Value::Integer(static_cast<int>(StreamArg(args, 0).Position()));
}

Value CloseFn(const Args& args) {
    StreamArg(args, 0).Close();
    return Value::Ok();
}

}  // namespace

bool StringStreamText(const Value& v, std::string& text) {
    auto* stream = dynamic_cast<StringStreamObj*>(v.AsObject());
    if (!stream) return false;
    text = stream->Text();
    return true;
}

bool WriteToStringStream(const Value& stream, std::string_view function, std::string_view text) {
    auto* s = dynamic_cast<StringStreamObj*>(stream.AsObject());
    if (!s) return false;
    s->Write(function, text);
    return true;
}

void RegisterStreamBuiltins() {
    new Primitive("stringStream", MakeStringStream);
    new Primitive("readLine", ReadLineFn);
    new Primitive("readDelimitedString", ReadDelimitedStringFn);
    new Primitive("readChar", ReadCharFn);
    new Primitive("eof", EofFn);
    new Primitive("seek", SeekFn);
    new Primitive("filePos", FilePosFn);
    new Primitive("close", CloseFn);
}

}  // namespace tarvex::host::script
