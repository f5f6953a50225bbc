#include "base/printable_text.h"

#include <cstdint>

namespace {

// Length of the well-formed UTF-8 sequence at the start of text (shortest form, no surrogates, at
// most U+10FFFF), or 0 when it is not one.
size_t utf8SequenceLength(std::string_view text, char32_t& codePoint) {
    const auto byte = [&](size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(0);
    size_t length;
    char32_t minimum;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, minimum = 0x80, codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, minimum = 0x800, codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, minimum = 0x10000, codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
        codePoint = (codePoint << 6) | (byte(i) & 0x3F);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    return codePoint < minimum || surrogate || codePoint > 0x10FFFF ? 0 : length;
}

// \x1b for a byte, \u009b for a code point.
void appendEscaped(std::string& out, char letter, unsigned value, int digits) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '\\';
    out += letter;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        out += kHex[(value >> shift) & 0xF];
    }
}

}  // namespace

std::string PL_Text_Printable(std::string_view text, PL_LineEnds lineEnds) {
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        const auto c = static_cast<std::uint8_t>(text[at]);
        if (c < 0x80) {
            const bool control = c < 0x20 || c == 0x7F;
            if (!control || (c == '\n' && lineEnds == PL_LineEnds::Keep)) {
                out += static_cast<char>(c);
            } else {
                appendEscaped(out, 'x', c, 2);
            }
            ++at;
            continue;
        }
        char32_t codePoint = 0;
        const size_t length = utf8SequenceLength(text.substr(at), codePoint);
        if (length == 0) {
            appendEscaped(out, 'x', c, 2);
            ++at;
        } else if (codePoint <= 0x9F) {
            appendEscaped(out, 'u', codePoint, 4);
            at += length;
        } else {
            out.append(text.substr(at, length));
            at += length;
        }
    }
    return out;
}
