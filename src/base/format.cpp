#include "base/format.h"

#include <cstdio>

#include "base/text.h"

namespace {

// Widths and precisions above this are not honoured: a hostile "%999999999d" must not allocate.
constexpr int kMaxWidth = 4096;

// flags points into the format string and must not outlive it. For width and precision, -1 means
// not given, which differs from a precision of 0.
struct Conversion {
    std::string_view flags;
    int width = -1;
    int precision = -1;
    char conv = 0;
};

// Reads a non-negative decimal number; returns false when it is larger than kMaxWidth.
bool readNumber(std::string_view fmt, size_t& pos, int& out) {
    long value = 0;
    while (pos < fmt.size() && fmt[pos] >= '0' && fmt[pos] <= '9') {
        value = value * 10 + (fmt[pos] - '0');
        // Tested after each digit, so value never exceeds 40969 (4096 * 10 + 9) and cannot
        // overflow.
        if (value > kMaxWidth) {
            return false;
        }
        ++pos;
    }
    out = static_cast<int>(value);
    return true;
}

// Parses the conversion that starts at fmt[start] == '%'. Returns the position after it, or 0 when
// the text there is no conversion we format (the caller then writes it literally).
size_t parseConversion(std::string_view fmt, size_t start, Conversion& c) {
    size_t pos = start + 1;
    const size_t flagsStart = pos;
    while (pos < fmt.size() && std::string_view("-+ #0").find(fmt[pos]) != std::string_view::npos) {
        ++pos;
    }
    c.flags = fmt.substr(flagsStart, pos - flagsStart);
    // The digit test keeps width at -1 when none is written. An asterisk is not read as a width:
    // "%*d" ends at the asterisk and comes out unchanged.
    if (pos < fmt.size() && fmt[pos] >= '0' && fmt[pos] <= '9' && !readNumber(fmt, pos, c.width)) {
        return 0;
    }
    if (pos < fmt.size() && fmt[pos] == '.') {
        ++pos;
        // A point without digits means precision 0, as in printf.
        c.precision = 0;
        if (!readNumber(fmt, pos, c.precision)) {
            return 0;
        }
    }
    // Length modifiers only say how the caller passed the value; our arguments carry their own type.
    while (pos < fmt.size() && std::string_view("hlLqjzt").find(fmt[pos]) != std::string_view::npos) {
        ++pos;
    }
    if (pos >= fmt.size()) {
        return 0;
    }
    c.conv = fmt[pos];
    return pos + 1;
}

// Example: flags "-", width 8, no precision, length "ll" and conv 'd' give "%-8lld".
std::string printfPattern(const Conversion& c, std::string_view length, char conv) {
    std::string pattern = "%";
    pattern.append(c.flags);
    if (c.width >= 0) {
        pattern += std::to_string(c.width);
    }
    if (c.precision >= 0) {
        pattern += '.';
        pattern += std::to_string(c.precision);
    }
    pattern.append(length);
    pattern += conv;
    return pattern;
}

template <typename T>
void appendPrintf(std::string& out, const std::string& pattern, T value) {
    char small[128];
    // snprintf returns the length needed without the terminator. Up to 127 characters fit in
    // small; "%200d" needs 200, so it is formatted again into 201 bytes.
    int n = std::snprintf(small, sizeof small, pattern.c_str(), value);
    if (n < 0) {
        return;
    }
    if (static_cast<size_t>(n) < sizeof small) {
        out.append(small, n);
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), pattern.c_str(), value);
    out.append(big.data(), n);
}

std::uint64_t toUnsignedOfSize(const PL_FormatArg& a) {
    if (a.kind() == PL_FormatArg::Kind::Unsigned) {
        return a.asUnsigned();
    }
    const std::uint64_t raw = static_cast<std::uint64_t>(a.asSigned());
    // Cuts a sign-extended value back to the argument's own width: a 4-byte -1 becomes 0xFFFFFFFF,
    // so %x prints eight f's and not sixteen. Eight bytes skip the mask because shifting by 64 is
    // undefined.
    return a.size() >= 8 ? raw : raw & ((std::uint64_t{1} << (a.size() * 8)) - 1);
}

void appendText(std::string& out, const Conversion& c, std::string_view text) {
    if (c.precision >= 0) {
        text = PL_Utf8_Prefix(text, static_cast<size_t>(c.precision));
    }
    const size_t chars = PL_Utf8_Length(text);
    // The comparison comes before the subtraction because the unsigned difference would wrap for
    // text longer than the width. The width counts what PL_Utf8_Length counts, not bytes, so
    // multi-byte text still lines up.
    const size_t pad = c.width > 0 && static_cast<size_t>(c.width) > chars ? c.width - chars : 0;
    const bool left = c.flags.find('-') != std::string_view::npos;
    if (!left) {
        out.append(pad, ' ');
    }
    out.append(text);
    if (left) {
        out.append(pad, ' ');
    }
}

// Formats one conversion with its argument; false when the argument does not fit the conversion.
bool appendConversion(std::string& out, const Conversion& c, const PL_FormatArg& a) {
    using Kind = PL_FormatArg::Kind;
    const bool isInteger = a.kind() == Kind::Signed || a.kind() == Kind::Unsigned;
    switch (c.conv) {
        case 'd':
        case 'i':
            if (!isInteger) {
                return false;
            }
            if (a.kind() == Kind::Signed) {
                appendPrintf(out, printfPattern(c, "ll", 'd'), static_cast<long long>(a.asSigned()));
            } else {
                appendPrintf(out, printfPattern(c, "ll", 'u'), static_cast<unsigned long long>(a.asUnsigned()));
            }
            return true;
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            if (!isInteger) {
                return false;
            }
            appendPrintf(out, printfPattern(c, "ll", c.conv), static_cast<unsigned long long>(toUnsignedOfSize(a)));
            return true;
        case 'c': {
            if (!isInteger) {
                return false;
            }
            std::string one;
            PL_Utf8_AppendCodePoint(one, static_cast<char32_t>(toUnsignedOfSize(a)));
            appendText(out, Conversion{c.flags, c.width, -1, 's'}, one);
            return true;
        }
        case 's':
        case 'S':
            if (a.kind() != Kind::Text) {
                return false;
            }
            appendText(out, c, a.asText());
            return true;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            if (a.kind() != Kind::Floating) {
                return false;
            }
            appendPrintf(out, printfPattern(c, "", c.conv), a.asFloating());
            return true;
        default: return false;
    }
}

}  // namespace

std::string PL_FormatArgs(std::string_view fmt, std::span<const PL_FormatArg> args) {
    std::string out;
    out.reserve(fmt.size() + 32);
    size_t next = 0;
    size_t pos = 0;
    while (pos < fmt.size()) {
        const size_t percent = fmt.find('%', pos);
        if (percent == std::string_view::npos) {
            out.append(fmt.substr(pos));
            break;
        }
        out.append(fmt.substr(pos, percent - pos));
        // Handled before parsing, so "%%" takes no argument.
        if (percent + 1 < fmt.size() && fmt[percent + 1] == '%') {
            out += '%';
            pos = percent + 2;
            continue;
        }
        Conversion c;
        const size_t end = parseConversion(fmt, percent, c);
        if (end == 0) {
            // Writes only the percent sign and resumes right after it, so the rest is copied as
            // ordinary text: "%99999d" comes out as it went in.
            out += '%';
            pos = percent + 1;
            continue;
        }
        const std::string_view literal = fmt.substr(percent, end - percent);
        const bool formattable = std::string_view("diuoxXcsSfFeEgGaA").find(c.conv) != std::string_view::npos;
        // The count is tested before args is indexed; conversions beyond the last argument stay
        // literal.
        if (!formattable || next >= args.size()) {
            out.append(literal);  // %n, %p, unknown letters: never formatted, no argument taken
        } else if (!appendConversion(out, c, args[next++])) {
            // The mismatched argument has already been consumed, so later conversions keep their
            // places: "%d %s" with the texts "a" and "b" gives "%d b".
            out.append(literal);
        }
        pos = end;
    }
    return out;
}

std::string PL_FormatValues(std::string_view head, std::span<const PL_FormatArg> args) {
    std::string out(head);
    for (const PL_FormatArg& arg : args) {
        out += ' ';
        switch (arg.kind()) {
            case PL_FormatArg::Kind::Signed: out += std::to_string(arg.asSigned()); break;
            case PL_FormatArg::Kind::Unsigned: out += std::to_string(arg.asUnsigned()); break;
            case PL_FormatArg::Kind::Floating: out += PL_Format("%g", arg.asFloating()); break;
            case PL_FormatArg::Kind::Text: out += arg.asText(); break;
        }
    }
    return out;
}

std::string PL_Format_Bytes(std::uint64_t bytes) {
    const double value = static_cast<double>(bytes);
    // Units are tried from the largest down, so the first match wins: 1536 fails the GiB and MiB
    // tests and gives "1.5 KiB", while 1023 falls through to "1023 B".
    if (value >= 1024.0 * 1024.0 * 1024.0) return PL_Format("%.2f GiB", value / (1024.0 * 1024.0 * 1024.0));
    if (value >= 1024.0 * 1024.0) return PL_Format("%.1f MiB", value / (1024.0 * 1024.0));
    if (value >= 1024.0) return PL_Format("%.1f KiB", value / 1024.0);
    return PL_Format("%u B", bytes);
}
