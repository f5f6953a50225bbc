#include "base/string_table.h"

#include <cmath>
#include <limits>

#include "base/text.h"

std::uint32_t PL_HashKey(std::u16string_view key) {
    std::uint32_t h = 0;
    std::uint32_t x = 0;
    for (char16_t c : key) {
        x ^= c;
        h = ((h << 8) | c) % 0xFFFFFDu;
    }
    return (x << 24) | h;
}

std::uint32_t PL_HashKey(std::string_view utf8Key) { return PL_HashKey(PL_Utf8ToUtf16(utf8Key)); }

std::uint32_t PL_StringKey::Hash() const {
    if (hash == 0) {
        hash = PL_HashKey(text);
    }
    return hash;
}

int PL_Text_ReadInt(std::string_view text) {
    size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    int base = 10;
    if (text.size() >= pos + 2 && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
        base = 16;
        pos += 2;
    }
    long long value = 0;
    const long long limit = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            break;
        }
        value = value * base + digit;
        if (value > limit) value = limit;  // saturate; the sign decides the final limit
    }
    if (negative) {
        return value >= limit ? std::numeric_limits<int>::min() : static_cast<int>(-value);
    }
    return value >= limit ? std::numeric_limits<int>::max() : static_cast<int>(value);
}

namespace {

// value × 10^exponent, or value ÷ 10^exponent. Zero stays zero whatever the exponent: the power alone
// may overflow, and 0 × infinity would be NaN. The power is built in double precision so that a small
// value with a large exponent (0.001e40) lands on the float it names instead of overflowing on the way;
// a result beyond the float range is infinity, one below it zero, as for any float conversion.
float scaleByPowerOfTen(float value, std::uint64_t exponent, bool divide) {
    if (value == 0.0f) {
        return value;
    }
    double scale = 1.0;
    for (std::uint64_t i = 0; i < exponent && std::isfinite(scale); ++i) {
        scale *= 10.0;
    }
    if (std::isinf(scale)) {
        // No float survives a power beyond the double range, whatever the value (which may itself
        // have overflowed to infinity, and infinity ÷ infinity would be NaN).
        return std::copysign(divide ? 0.0f : std::numeric_limits<float>::infinity(), value);
    }
    const double result = divide ? value / scale : value * scale;
    if (std::fabs(result) > std::numeric_limits<float>::max()) {
        return std::copysign(std::numeric_limits<float>::infinity(), value);
    }
    return static_cast<float>(result);
}

}  // namespace

float PL_Text_ReadFloat(std::string_view text) {
    size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    float value = 0.0f;
    bool any = false;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10.0f + static_cast<float>(text[pos] - '0');
        any = true;
        ++pos;
    }
    if (pos < text.size() && text[pos] == '.') {
        any = true;
        ++pos;
        float f = 0.1f;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            value += static_cast<float>(text[pos] - '0') * f;
            f /= 10.0f;
            ++pos;
        }
    }
    if (!any) {
        return 0.0f;
    }
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        bool negativeExponent = false;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
            negativeExponent = text[pos] == '-';
            ++pos;
        }
        std::uint64_t exponent = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            exponent = exponent * 10 + static_cast<unsigned>(text[pos] - '0');
            if (exponent >= 429496729u) {
                return 0.0f;
            }
            ++pos;
        }
        value = scaleByPowerOfTen(value, exponent, negativeExponent);
    }
    return negative ? -value : value;
}

bool PL_Text_ReadBool(std::string_view text) {
    return !text.empty() && text != "0" && !PL_Str_EqualsNoCase(text, "FALSE");
}

PL_TStringTable::PL_TStringTable(size_t initialBuckets) {
    m_map.max_load_factor(4.0f);
    m_map.rehash(initialBuckets);
}

const std::string* PL_TStringTable::Find(const PL_StringKey& key) const {
    const auto it = m_map.find(key.Hash());
    return it == m_map.end() ? nullptr : &it->second;
}

std::string PL_TStringTable::GetString(const PL_StringKey& key, std::string_view defaultText) const {
    const std::string* text = Find(key);
    return text ? *text : std::string(defaultText);
}

float PL_TStringTable::GetFloat(const PL_StringKey& key, float defaultValue) const {
    const std::string* text = Find(key);
    return text ? PL_Text_ReadFloat(*text) : defaultValue;
}

int PL_TStringTable::GetInt(const PL_StringKey& key, int defaultValue) const {
    const std::string* text = Find(key);
    return text ? PL_Text_ReadInt(*text) : defaultValue;
}

bool PL_TStringTable::GetBool(const PL_StringKey& key, bool defaultValue) const {
    const std::string* text = Find(key);
    return text ? PL_Text_ReadBool(*text) : defaultValue;
}

void PL_TStringTable::Set(const PL_StringKey& key, std::string_view text) { m_map[key.Hash()] = std::string(text); }

bool PL_TStringTable::Insert(const PL_StringKey& key, std::string_view text) {
    return m_map.emplace(key.Hash(), std::string(text)).second;
}
