#include "patch/config_values.h"

#include <climits>

#include "base/text.h"

namespace {

// The blanks atoi skips in the "C" locale.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

int PL_ConfigValue_Int(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size() && isBlank(text[pos])) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    // Accumulate the magnitude in a wider type and stop growing once it is past every int value, so a
    // long run of digits saturates instead of overflowing.
    constexpr long long kBeyondInt = static_cast<long long>(INT_MAX) + 2;
    long long magnitude = 0;
    for (; pos < text.size() && isDigit(text[pos]); ++pos) {
        if (magnitude < kBeyondInt) {
            magnitude = magnitude * 10 + (text[pos] - '0');
        }
    }
    const long long value = negative ? -magnitude : magnitude;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

std::uint32_t PL_ConfigValue_Hex32(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size() && isBlank(text[pos])) ++pos;  // blanks do not count towards the width
    size_t width = 8;
    const auto take = [&](size_t n) {
        pos += n;
        width -= n;
    };
    bool negative = false;
    if (width > 0 && pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        take(1);
    }
    if (width >= 2 && pos + 1 < text.size() && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
        take(2);
    }
    std::uint32_t value = 0;
    while (width > 0 && pos < text.size()) {
        const int digit = hexDigitValue(text[pos]);
        if (digit < 0) break;
        value = (value << 4) | static_cast<std::uint32_t>(digit);
        take(1);
    }
    return negative ? 0u - value : value;
}

void PL_ConfigValue_PortRange(std::string_view text, int& first, int& last) {
    std::vector<std::string> parts;
    PL_Str_Split(text, "~", parts);
    if (parts.empty()) {
        return;
    }
    first = PL_ConfigValue_Int(parts[0]);
    last = PL_ConfigValue_Int(parts.size() >= 2 ? parts[1] : parts[0]);
}

void PL_ConfigValue_IntList(std::string_view text, std::vector<int>& list) {
    std::vector<std::string> parts;
    PL_Str_Split(text, ":", parts);
    if (parts.empty()) {
        return;
    }
    list.clear();
    for (const std::string& part : parts) {
        list.push_back(PL_ConfigValue_Int(part));
    }
}

std::string PL_ConfigValue_Utf8Text(std::string_view text) { return PL_Utf8_Sanitize(text); }

std::string PL_ConfigValue_AnsiText(std::string_view text) {
    return std::string(PL_Utf8_Prefix(PL_AnsiToUtf8(text), kPL_ConfigAnsiTextMaxChars));
}
