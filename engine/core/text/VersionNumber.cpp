#include "core/text/VersionNumber.h"

#include "core/log/Report.h"
#include "core/text/Format.h"

namespace engine {

namespace {

class VersionParser {
public:
    explicit VersionParser(const char* text) : text_(text ? text : ""), cursor_(text_) {}

    // A run of digits; at the end of the text the part is 0.
    bool number(int32_t* field) {
        *field = 0;
        if (*cursor_ == 0) return true;
        if (!isDigit(*cursor_)) return unexpected("a digit");
        int64_t value = 0;
        while (isDigit(*cursor_)) {
            value = value * 10 + (*cursor_ - '0');
            if (value > INT32_MAX) {
                report("has a number too large for a version part");
                return false;
            }
            ++cursor_;
        }
        *field = static_cast<int32_t>(value);
        return true;
    }

    // A dot; at the end of the text nothing is consumed.
    bool dot() {
        if (*cursor_ == 0) return true;
        if (*cursor_ != '.') return unexpected("'.'");
        ++cursor_;
        return true;
    }

    // The release letter; at the end of the text the type is 2. Returns false to stop.
    bool release(int32_t* type, bool* stop) {
        *stop = false;
        if (*cursor_ == 0) {
            *type = 2;
            return true;
        }
        switch (*cursor_ | 0x20) {
            case 'a': *type = 0; break;
            case 'b': *type = 1; break;
            case 'f': *type = 2; break;
            case 'p': *type = 3; break;
            case 'x': *type = 4; *stop = true; break;
            default: return unexpected("a release letter (a, b, f, p or x)");
        }
        ++cursor_;
        return true;
    }

    // Anything after the build number is reported; the fields stay as read.
    void end() {
        if (*cursor_ != 0) unexpected("the end of the text");
    }

private:
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    bool unexpected(const char* expected) {
        const unsigned char c = static_cast<unsigned char>(*cursor_);
        if (c >= 0x20 && c < 0x7F) {
            report(formatString("has the unexpected character '%c' where %s belongs", c, expected).c_str());
        } else {
            report(formatString("has the unexpected byte 0x%02X where %s belongs", c, expected).c_str());
        }
        return false;
    }

    void report(const char* what) {
        StdString message = formatString("Version text '%.200s' %s (position %d); parsing stopped", text_, what,
                                         static_cast<int>(cursor_ - text_));
        reportError(message.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
    }

    const char* text_;
    const char* cursor_;
};

}  // namespace

void VersionNumber::parse(const char* text) {
    *this = VersionNumber();
    VersionParser parser(text);
    bool stop = false;
    if (!parser.number(&major) || !parser.dot() || !parser.number(&minor) || !parser.dot() ||
        !parser.number(&patch) || !parser.release(&releaseType, &stop) || stop) {
        return;
    }
    if (parser.number(&build)) parser.end();
}

bool VersionNumber::isLessThan(const VersionNumber& other) const {
    const int32_t mine[] = {major, minor, patch, releaseType, build};
    const int32_t theirs[] = {other.major, other.minor, other.patch, other.releaseType, other.build};
    for (int i = 0; i < 5; ++i) {
        if (mine[i] != theirs[i]) return mine[i] < theirs[i];
    }
    return false;
}

}  // namespace engine
