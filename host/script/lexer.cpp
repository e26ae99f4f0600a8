/*
 * Turns script text into a flat list of tokens in one left-to-right pass. Run alternates between
 * SkipSpace, which drops blanks and comments, and Next, which picks a reader from the first
 * character or two. Those steps share one cursor plus the current line number and line start, so
 * whatever consumes a newline must also count it or later positions drift. Newlines come out as
 * tokens, except inside comments, strings and continued lines. The first error stops the scan, and
 * its message travels in the last token. The functions at the end put tokens into words.
 */
#include "host/script/lexer.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>

namespace tarvex::host::script {

namespace {

// The cast matters because the ctype functions are undefined for negative values, which a plain
// char above 127 can be.
bool IsIdentStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsIdentChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
// Wildcards and slashes belong to the path, so `$a*2` is one path token while `$a *2` is a
// product. A dot does not, so `$a.b` splits into path, dot and identifier.
bool IsPathChar(char c) {
    return IsIdentChar(c) || c == '*' || c == '?' || c == '/' || c == '\\';
}

class Lexer {
  public:
    explicit Lexer(std::string_view text) : s_(text) {}

    // The result ends with exactly one End or Error token, so a reader can stop there without
    // checking the size. Every successful Next moves the cursor, which is what ends the loop.
    std::vector<Token> Run() {
        std::vector<Token> out;
        // The first token counts as having space before it.
        bool space = true;
        while (true) {
            // SkipSpace has to stand on the left: with the operands swapped, a true `space` would
            // short-circuit the call and leave the blanks for Next.
            space = SkipSpace() || space;
            Token t;
            // Taken before Next moves the cursor, so a string over several lines, or an error
            // inside one, is reported where it opens.
            t.line = line_;
            t.column = Column();
            t.spaceBefore = space;
            space = false;
            if (pos_ >= s_.size()) {
                t.kind = Tok::End;
                out.push_back(std::move(t));
                return out;
            }
            if (!Next(t)) {
                t.kind = Tok::Error;
                out.push_back(std::move(t));
                return out;
            }
            // A token in column 1 of a new line thus counts as spaced from the one before.
            if (t.kind == Tok::Newline) space = true;
            out.push_back(std::move(t));
        }
    }

  private:
    // Reading past the end gives '\0', which a NUL byte in the text also gives; the end itself is
    // tested by comparing pos_ with the size.
    char Peek(std::size_t ahead = 0) const {
        return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : '\0';
    }
    // One-based and counted in bytes, a tab being one: with lineStart_ 5 and pos_ 7 the column is
    // 3.
    int Column() const { return static_cast<int>(pos_ - lineStart_) + 1; }
    // Call only once pos_ is past the '\n', since the new line start is taken from it.
    void NewLine() {
        ++line_;
        lineStart_ = pos_;
    }

    // Skips blanks and comments (not newlines); a backslash at the end of a line continues it.
    // Returns true when something was skipped. An unterminated block comment is left for Next.
    bool SkipSpace() {
        std::size_t start = pos_;
        while (pos_ < s_.size()) {
            // `--` opens a comment even without a space before it, so `a--1` is just `a`. The
            // newline ending it is left for Next, which makes it a token.
            char c = s_[pos_];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++pos_;
            } else if (c == '-' && Peek(1) == '-') {
                while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
            } else if (c == '/' && Peek(1) == '*') {
                std::size_t save = pos_, saveLine = line_, saveStart = lineStart_;
                pos_ += 2;
                bool closed = false;
                while (pos_ < s_.size()) {
                    if (s_[pos_] == '*' && Peek(1) == '/') {
                        pos_ += 2;
                        closed = true;
                        break;
                    }
                    if (s_[pos_++] == '\n') NewLine();
                }
                if (!closed) {
                    pos_ = save;
                    line_ = static_cast<int>(saveLine);
                    lineStart_ = saveStart;
                    break;
                }
            } else if (c == '\\' && LineContinues()) {
                // Drops the rest of the line and its newline without a Newline token, so the
                // parser sees one line. Any other backslash ends the skipping and becomes an error
                // in Punct.
                ++pos_;
                while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
                if (pos_ < s_.size()) {
                    ++pos_;
                    NewLine();
                }
            } else {
                break;
            }
        }
        return pos_ != start;
    }

    // A backslash followed by nothing but blanks or a comment up to the end of the line.
    bool LineContinues() const {
        // '\r' counts as blank so that continuation also works with CRLF line ends. A backslash at
        // the very end of the text continues too.
        std::size_t p = pos_ + 1;
        while (p < s_.size() && (s_[p] == ' ' || s_[p] == '\t' || s_[p] == '\r')) ++p;
        return p >= s_.size() || s_[p] == '\n' ||
               (s_[p] == '-' && p + 1 < s_.size() && s_[p + 1] == '-');
    }

    // Puts the message in the token's text and returns false, so readers can `return Fail(...)`;
    // Run then sets the Error kind.
    bool Fail(Token& t, std::string message) {
        t.text = std::move(message);
        return false;
    }

    // Needs pos_ inside the text and blanks already skipped. On success the cursor stands just
    // after the token.
    bool Next(Token& t) {
        char c = s_[pos_];
        if (c == '\n') {
            ++pos_;
            NewLine();
            t.kind = Tok::Newline;
            return true;
        }
        // SkipSpace has consumed every closed comment, so one seen here has no end.
        if (c == '/' && Peek(1) == '*') return Fail(t, "Syntax error: unterminated comment");
        // Tested before Punct so that `.5` is a number, while `.x` and `..` still become
        // punctuation.
        if (IsDigit(c) || (c == '.' && IsDigit(Peek(1)))) return Number(t);
        if (IsIdentStart(c)) {
            std::size_t start = pos_;
            while (pos_ < s_.size() && IsIdentChar(s_[pos_])) ++pos_;
            t.kind = Tok::Ident;
            t.text = std::string(s_.substr(start, pos_ - start));
            // Keeps the spelling in text for messages and a lower-case copy for lookups that
            // ignore case.
            t.lower = t.text;
            for (char& ch : t.lower)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            return true;
        }
        if (c == '"') return String(t, false);
        if (c == '@' && Peek(1) == '"') {
            // Steps over the `@` so that String starts at the quote in both forms.
            ++pos_;
            return String(t, true);
        }
        if (c == '#') return Hash(t);
        if (c == '$') return Path(t);
        // A single quote has meaning only after `#` or `$`, where Hash and Path consume it.
        if (c == '\'') return Fail(t, "Syntax error: unexpected \"'\"");
        return Punct(t);
    }

    // Signs are not part of a number: `-5` gives Minus and then the integer 5.
    bool Number(Token& t) {
        std::size_t start = pos_;
        // Without a hex digit after the `x` this is skipped, and `0x` ends below as a bad number.
        if (c0() == '0' && (Peek(1) == 'x' || Peek(1) == 'X') &&
            std::isxdigit(static_cast<unsigned char>(Peek(2)))) {
            pos_ += 2;
            unsigned long long v = 0;
            while (pos_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[pos_]))) {
                int d = std::isdigit(static_cast<unsigned char>(s_[pos_]))
                            ? s_[pos_] - '0'
                            : std::tolower(s_[pos_]) - 'a' + 10;
                // Only the low 32 bits survive, so both 0xFFFFFFFF and 0x1FFFFFFFF give -1.
                v = ((v << 4) | static_cast<unsigned>(d)) &
                    0xFFFFFFFFull;  // wraps like a 32-bit integer
                ++pos_;
            }
            t.kind = Tok::Int;
            t.intValue = static_cast<int>(static_cast<unsigned>(v));
            return true;
        }
        bool isFloat = false;
        while (IsDigit(Peek())) ++pos_;
        // The dot is left alone in `1..5`, which becomes 1, `..`, 5, and before a name, so `1.e5`
        // is 1, dot, `e5`. A bare `1.` is a float.
        if (Peek() == '.' && Peek(1) != '.' && !IsIdentStart(Peek(1))) {
            isFloat = true;
            ++pos_;
            while (IsDigit(Peek())) ++pos_;
        }
        // An exponent needs a digit, after an optional sign: `2e3` is 2000.0, but `2e` falls
        // through to the bad-number check.
        if ((Peek() == 'e' || Peek() == 'E') &&
            (IsDigit(Peek(1)) || ((Peek(1) == '-' || Peek(1) == '+') && IsDigit(Peek(2))))) {
            isFloat = true;
            // Passes the `e` and the sign or first digit; the loop takes what remains.
            pos_ += 2;
            while (IsDigit(Peek())) ++pos_;
        }
        std::string text(s_.substr(start, pos_ - start));
        // Shows the number and the first offending character: `12ab` reports "12a".
        if (IsIdentChar(Peek()))
            return Fail(t, "Syntax error: bad number \"" + text + std::string(1, Peek()) + "\"");
        if (!isFloat) {
            // strtoll sets errno on overflow but never clears it, so an old ERANGE would turn a
            // good integer into a float.
            errno = 0;
            long long v = std::strtoll(text.c_str(), nullptr, 10);
            // No lower bound is needed without a sign. 2147483647 stays an integer; 2147483648
            // becomes a float, even after a minus.
            if (errno == 0 && v <= std::numeric_limits<int>::max()) {
                t.kind = Tok::Int;
                t.intValue = static_cast<int>(v);
                return true;
            }
        }
        // Too large for an integer: a float, as the host reads it.
        t.kind = Tok::Float;
        t.floatValue = std::strtof(text.c_str(), nullptr);
        return true;
    }

    char c0() const { return Peek(); }

    // Expects pos_ on the opening quote. Verbatim strings keep backslashes as they are, so they
    // cannot contain a quote: `@"a\"` ends at the second one.
    bool String(Token& t, bool verbatim) {
        ++pos_;  // opening quote
        std::string out;
        while (true) {
            if (pos_ >= s_.size()) return Fail(t, "Syntax error: unterminated string");
            char c = s_[pos_++];
            // An escaped quote never gets here, because the escape branch consumes both
            // characters.
            if (c == '"') break;
            if (c == '\n') NewLine();
            if (c == '\\' && !verbatim) {
                if (pos_ >= s_.size()) return Fail(t, "Syntax error: unterminated string");
                char e = s_[pos_++];
                switch (e) {
                    case 'n':
                        out += '\n';
                        break;
                    case 't':
                        out += '\t';
                        break;
                    case 'r':
                        out += '\r';
                        break;
                    case '"':
                        out += '"';
                        break;
                    case '\\':
                        out += '\\';
                        break;
                    case '%':
                        out += '%';
                        break;
                    // Unlike outside strings, the newline is kept, and it must be counted here
                    // because the check above saw only the backslash.
                    case '\n':
                        NewLine();
                        out += '\n';
                        break;
                    // Unknown escapes keep their backslash, so "c:\maps" survives, whereas
                    // "c:\new" gets a line break.
                    default:
                        out += '\\';
                        out += e;
                }
                continue;
            }
            out += c;
        }
        t.kind = Tok::String;
        t.text = std::move(out);
        return true;
    }

    bool Hash(Token& t) {
        char n = Peek(1);
        if (n == '(') {
            pos_ += 2;
            t.kind = Tok::HashParen;
            return true;
        }
        if (n == '{') {
            pos_ += 2;
            t.kind = Tok::HashBrace;
            return true;
        }
        // Unlike an identifier, a name may start with a digit, as in `#3d`.
        if (IsIdentChar(n)) {
            std::size_t start = ++pos_;
            while (pos_ < s_.size() && IsIdentChar(s_[pos_])) ++pos_;
            t.kind = Tok::Name;
            t.text = std::string(s_.substr(start, pos_ - start));
            return true;
        }
        // Quoted names may hold anything but a quote or newline, with no escapes; `#''` gives an
        // empty name.
        if (n == '\'') {
            pos_ += 2;
            std::size_t start = pos_;
            while (pos_ < s_.size() && s_[pos_] != '\'' && s_[pos_] != '\n') ++pos_;
            if (pos_ >= s_.size() || s_[pos_] != '\'')
                return Fail(t, "Syntax error: unterminated name");
            t.kind = Tok::Name;
            t.text = std::string(s_.substr(start, pos_ - start));
            ++pos_;
            return true;
        }
        return Fail(t, "Syntax error: unexpected \"#\"");
    }

    // A `$` with no path characters after it is valid and yields empty text.
    bool Path(Token& t) {
        ++pos_;
        t.kind = Tok::Path;
        if (Peek() == '\'') {
            std::size_t start = ++pos_;
            while (pos_ < s_.size() && s_[pos_] != '\'' && s_[pos_] != '\n') ++pos_;
            if (pos_ >= s_.size() || s_[pos_] != '\'')
                return Fail(t, "Syntax error: unterminated path name");
            t.text = std::string(s_.substr(start, pos_ - start));
            ++pos_;
            return true;
        }
        std::size_t start = pos_;
        while (pos_ < s_.size() && IsPathChar(s_[pos_])) ++pos_;
        t.text = std::string(s_.substr(start, pos_ - start));
        return true;
    }

    // The two-character form is tried first, so `<=` is one token and `< =` two. `--` never
    // arrives, being skipped as a comment.
    bool Punct(Token& t) {
        char c = s_[pos_];
        char n = Peek(1);
        auto one = [&](Tok k) {
            ++pos_;
            t.kind = k;
            return true;
        };
        auto two = [&](Tok k) {
            pos_ += 2;
            t.kind = k;
            return true;
        };
        switch (c) {
            case '(':
                return one(Tok::LParen);
            case ')':
                return one(Tok::RParen);
            case '[':
                return one(Tok::LBracket);
            case ']':
                return one(Tok::RBracket);
            case '}':
                return one(Tok::RBrace);
            case ',':
                return one(Tok::Comma);
            case ';':
                return one(Tok::Semicolon);
            case ':':
                return n == ':' ? two(Tok::DoubleColon) : one(Tok::Colon);
            case '.':
                return n == '.' ? two(Tok::DotDot) : one(Tok::Dot);
            case '+':
                return n == '=' ? two(Tok::PlusAssign) : one(Tok::Plus);
            case '-':
                return n == '=' ? two(Tok::MinusAssign) : one(Tok::Minus);
            case '*':
                return n == '=' ? two(Tok::StarAssign) : one(Tok::Star);
            case '/':
                return n == '=' ? two(Tok::SlashAssign) : one(Tok::Slash);
            case '^':
                return one(Tok::Caret);
            case '=':
                return n == '=' ? two(Tok::Eq) : one(Tok::Assign);
            // `!` alone has no token and drops out to the error below, as does a `{` without its
            // `#`.
            case '!':
                if (n == '=') return two(Tok::Ne);
                break;
            case '<':
                return n == '=' ? two(Tok::Le) : one(Tok::Lt);
            case '>':
                return n == '=' ? two(Tok::Ge) : one(Tok::Gt);
            default:
                break;
        }
        // Keeps unprintable bytes out of the message by showing a word instead.
        std::string shown =
            std::isprint(static_cast<unsigned char>(c)) ? std::string(1, c) : "character";
        return Fail(t, "Syntax error: unexpected \"" + shown + "\"");
    }

    std::string_view s_;
    std::size_t pos_ = 0;
    std::size_t lineStart_ = 0;
    int line_ = 1;
};

}  // namespace

// Bad text does not throw: callers must check whether the last token is an Error. Tokens own their
// strings, so the text need not outlive the call.
std::vector<Token> Tokenize(std::string_view text) {
    return Lexer(text).Run();
}

std::string_view TokenName(Tok kind) {
    switch (kind) {
        case Tok::End:
            return "end of script";
        case Tok::Newline:
            return "end of line";
        case Tok::Int:
            return "integer";
        case Tok::Float:
            return "float";
        case Tok::String:
            return "string";
        case Tok::Name:
            return "name";
        case Tok::Ident:
            return "identifier";
        case Tok::Path:
            return "$";
        case Tok::Error:
            return "error";
        case Tok::LParen:
            return "(";
        case Tok::RParen:
            return ")";
        case Tok::LBracket:
            return "[";
        case Tok::RBracket:
            return "]";
        case Tok::RBrace:
            return "}";
        case Tok::HashParen:
            return "#(";
        case Tok::HashBrace:
            return "#{";
        case Tok::Comma:
            return ",";
        case Tok::Semicolon:
            return ";";
        case Tok::Colon:
            return ":";
        case Tok::DoubleColon:
            return "::";
        case Tok::Dot:
            return ".";
        case Tok::DotDot:
            return "..";
        case Tok::Plus:
            return "+";
        case Tok::Minus:
            return "-";
        case Tok::Star:
            return "*";
        case Tok::Slash:
            return "/";
        case Tok::Caret:
            return "^";
        case Tok::Assign:
            return "=";
        case Tok::PlusAssign:
            return "+=";
        case Tok::MinusAssign:
            return "-=";
        case Tok::StarAssign:
            return "*=";
        case Tok::SlashAssign:
            return "/=";
        case Tok::Eq:
            return "==";
        case Tok::Ne:
            return "!=";
        case Tok::Lt:
            return "<";
        case Tok::Gt:
            return ">";
        case Tok::Le:
            return "<=";
        case Tok::Ge:
            return ">=";
    }
    // Reached only for a value outside the listed kinds. Having no default case lets the compiler
    // warn when a new kind is not named here.
    return "?";
}

// Words a token as the script has it where its value is known. Integers print in decimal, so 0xFF
// shows as 255; floats give only their kind.
std::string DescribeToken(const Token& t) {
    switch (t.kind) {
        case Tok::Ident:
            return t.text;
        case Tok::Int:
            return std::to_string(t.intValue);
        case Tok::String:
            // Cuts long strings at 20 bytes: 25 characters show the first 20 and then `..."`.
            return "string \"" + t.text.substr(0, 20) + (t.text.size() > 20 ? "...\"" : "\"");
        case Tok::Name:
            return "#" + t.text;
        case Tok::Path:
            return "$" + t.text;
        default:
            return std::string(TokenName(t.kind));
    }
}

}  // namespace tarvex::host::script
