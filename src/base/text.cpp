#include "base/text.h"

#include <climits>
#include <cwchar>

namespace {

// Number of bytes that follow a lead byte (0xF8 and above announce 5- and 6-byte forms, never legal).
int trailingBytes(unsigned char lead) {
    if (lead < 0xC0) return 0;
    if (lead < 0xE0) return 1;
    if (lead < 0xF0) return 2;
    if (lead < 0xF8) return 3;
    if (lead < 0xFC) return 4;
    return 5;
}

// Values subtracted after accumulating a sequence, indexed by its trailing byte count.
constexpr char32_t kOffsets[6] = {0x00000000UL, 0x00003080UL, 0x000E2080UL, 0x03C82080UL, 0xFA082080UL, 0x82082080UL};

bool isLegalSequence(const unsigned char* s, int length) {
    if (length < 1 || length > 4) {
        return false;
    }
    if (length >= 2) {
        for (int i = length - 1; i >= 2; --i) {
            if (s[i] < 0x80 || s[i] > 0xBF) return false;
        }
        const unsigned char a = s[1];
        if (a > 0xBF) return false;
        switch (s[0]) {
            case 0xE0:
                if (a < 0xA0) return false;
                break;
            case 0xED:
                if (a > 0x9F) return false;
                break;
            case 0xF0:
                if (a < 0x90) return false;
                break;
            case 0xF4:
                if (a > 0x8F) return false;
                break;
            default:
                if (a < 0x80) return false;
        }
    }
    if (s[0] >= 0x80 && s[0] < 0xC2) return false;
    if (s[0] > 0xF4) return false;
    return true;
}

// Decodes the legal prefix of bytes, calling emit(code point) for each character.
template <typename Emit>
size_t decodeUtf8(const unsigned char* s, size_t length, Emit emit) {
    size_t pos = 0;
    while (pos < length) {
        const int extra = trailingBytes(s[pos]);
        if (pos + extra >= length) {
            break;  // the sequence would run past the end
        }
        if (!isLegalSequence(s + pos, extra + 1)) {
            break;
        }
        char32_t ch = 0;
        for (int i = 0; i <= extra; ++i) {
            ch = (ch << 6) + s[pos + i];
        }
        ch -= kOffsets[extra];
        if ((ch >= 0xD800 && ch <= 0xDFFF) || ch > 0x10FFFF) {
            ch = 0xFFFD;
        }
        emit(ch);
        pos += extra + 1;
    }
    return pos;
}

size_t utf8Width(char32_t cp) {
    if (cp < 0x80) return 1;
    if (cp < 0x800) return 2;
    if (cp < 0x10000) return 3;
    return 4;
}

}  // namespace

void PL_Utf8_AppendCodePoint(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        cp = 0xFFFD;
    }
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::u16string PL_Utf8ToUtf16(const char* bytes, size_t length) {
    std::u16string out;
    if (!bytes) {
        return out;
    }
    out.reserve(length);
    decodeUtf8(reinterpret_cast<const unsigned char*>(bytes), length, [&](char32_t ch) {
        if (ch > 0xFFFF) {
            ch -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (ch >> 10));
            out += static_cast<char16_t>(0xDC00 + (ch & 0x3FF));
        } else {
            out += static_cast<char16_t>(ch);
        }
    });
    return out;
}

std::string PL_Utf8_Sanitize(std::string_view bytes) {
    const size_t good = decodeUtf8(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), [](char32_t) {});
    std::string out(bytes.substr(0, good));
    // Surrogate and out-of-range code points decode as U+FFFD; they cannot pass the legality check,
    // so the legal prefix is already well-formed UTF-8.
    return out;
}

size_t PL_Utf16ToUtf8(const char16_t* text, std::ptrdiff_t length, char* buffer, size_t bufferSize) {
    if (!text) {
        if (buffer && bufferSize) buffer[0] = '\0';
        return 0;
    }
    size_t count = length < 0 ? std::char_traits<char16_t>::length(text) : static_cast<size_t>(length);
    size_t written = 0;
    std::string one;
    for (size_t i = 0; i < count; ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 >= count) {
                break;  // a high surrogate at the very end ends the text
            }
            const char32_t low = text[i + 1];
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            } else {
                cp = 0xFFFD;
            }
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        const size_t width = utf8Width(cp);
        if (buffer) {
            if (written + width + 1 > bufferSize) {
                break;
            }
            one.clear();
            PL_Utf8_AppendCodePoint(one, cp);
            std::char_traits<char>::copy(buffer + written, one.data(), width);
        }
        written += width;
    }
    if (buffer && bufferSize) {
        buffer[written] = '\0';
    }
    return written;
}

std::string PL_Utf16ToUtf8(std::u16string_view text) {
    std::string out(PL_Utf16ToUtf8(text.data(), static_cast<std::ptrdiff_t>(text.size()), nullptr, 0), '\0');
    PL_Utf16ToUtf8(text.data(), static_cast<std::ptrdiff_t>(text.size()), out.data(), out.size() + 1);
    return out;
}

std::wstring PL_AnsiToWide(std::string_view ansi) {
    std::wstring out;
    std::mbstate_t state{};
    size_t pos = 0;
    while (pos < ansi.size()) {
        wchar_t wc = 0;
        const size_t n = std::mbrtowc(&wc, ansi.data() + pos, ansi.size() - pos, &state);
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
            break;  // rejected or incomplete character
        }
        if (n == 0) {
            out += L'\0';
            ++pos;
            continue;
        }
        out += wc;
        pos += n;
    }
    return out;
}

std::string PL_WideToAnsi(std::wstring_view wide) {
    std::string out;
    std::mbstate_t state{};
    char buf[MB_LEN_MAX];
    for (wchar_t wc : wide) {
        const size_t n = std::wcrtomb(buf, wc, &state);
        if (n == static_cast<size_t>(-1)) {
            break;
        }
        out.append(buf, n);
    }
    return out;
}

std::string PL_AnsiToUtf8(std::string_view ansi) {
    std::string out;
    for (wchar_t wc : PL_AnsiToWide(ansi)) {
        PL_Utf8_AppendCodePoint(out, static_cast<char32_t>(wc));
    }
    return out;
}

std::string PL_Utf8ToAnsi(std::string_view utf8) {
    std::wstring wide;
    decodeUtf8(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size(),
               [&](char32_t ch) { wide += static_cast<wchar_t>(ch); });
    return PL_WideToAnsi(wide);
}

size_t PL_Utf8_Length(std::string_view text) {
    size_t n = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80) ++n;
    }
    return n;
}

std::string_view PL_Utf8_Prefix(std::string_view text, size_t maxChars) {
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (chars == maxChars) {
                return text.substr(0, i);
            }
            ++chars;
        }
    }
    return text;
}

void PL_Str_Split(std::string_view text, std::string_view delimiter, std::vector<std::string>& out) {
    if (text.empty()) {
        return;
    }
    if (delimiter.empty()) {
        out.emplace_back(text);
        return;
    }
    size_t start = 0;
    for (;;) {
        const size_t hit = text.find(delimiter, start);
        if (hit == std::string_view::npos) {
            out.emplace_back(text.substr(start));
            return;
        }
        out.emplace_back(text.substr(start, hit - start));
        start = hit + delimiter.size();
    }
}

namespace {
char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

std::string PL_Str_ToUpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = upperAscii(c);
    return out;
}

bool PL_Str_EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (upperAscii(a[i]) != upperAscii(b[i])) return false;
    }
    return true;
}

bool PL_Str_StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && PL_Str_EqualsNoCase(text.substr(0, prefix.size()), prefix);
}
