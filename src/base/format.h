#pragma once
// Type-checked printf-style formatting.
//
// Texts used as formats come from outside (the deployment's string table), so they must never reach
// printf directly. PL_Format reads the conversions itself and only formats an argument whose kind
// matches its conversion: %d %i %u %o %x %X %c take integers, %s takes text, %f %e %g %a take floating
// numbers. A conversion without a matching argument, %n, %p, '*' widths and unknown conversions are
// written literally. Arguments beyond the last conversion are ignored.

#include <array>
#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

class PL_FormatArg {
public:
    enum class Kind { Signed, Unsigned, Floating, Text };

    template <std::integral T>
    requires(!std::same_as<T, bool>) PL_FormatArg(T value) : m_size(sizeof(T)) {
        if constexpr (std::is_signed_v<T>) {
            m_kind = Kind::Signed;
            m_signed = value;
        } else {
            m_kind = Kind::Unsigned;
            m_unsigned = value;
        }
    }
    PL_FormatArg(bool value) : m_kind(Kind::Signed), m_size(sizeof(int)), m_signed(value ? 1 : 0) {}
    PL_FormatArg(double value) : m_kind(Kind::Floating), m_floating(value) {}
    PL_FormatArg(float value) : m_kind(Kind::Floating), m_floating(value) {}
    PL_FormatArg(const char* text) : m_kind(Kind::Text), m_text(text ? text : "(null)") {}
    PL_FormatArg(const std::string& text) : m_kind(Kind::Text), m_text(text) {}
    PL_FormatArg(std::string_view text) : m_kind(Kind::Text), m_text(text) {}
    // Any other pointer would be printed as an address or dereferenced as text: refuse it at compile time.
    template <typename T>
    PL_FormatArg(const T*) = delete;

    Kind kind() const { return m_kind; }
    int size() const { return m_size; }
    std::int64_t asSigned() const { return m_signed; }
    std::uint64_t asUnsigned() const { return m_unsigned; }
    double asFloating() const { return m_floating; }
    std::string_view asText() const { return m_text; }

private:
    Kind m_kind;
    int m_size = 0;  // byte size of the original integer type (for %x of negative numbers)
    std::int64_t m_signed = 0;
    std::uint64_t m_unsigned = 0;
    double m_floating = 0;
    std::string_view m_text;
};

std::string PL_FormatArgs(std::string_view format, std::span<const PL_FormatArg> args);

// The head followed by every value, each after one space: integers in decimal, floating numbers as %g,
// texts as they are. The form a message takes when no format text exists for it.
std::string PL_FormatValues(std::string_view head, std::span<const PL_FormatArg> args);

template <typename... Args>
std::string PL_Format(std::string_view format, const Args&... args) {
    const std::array<PL_FormatArg, sizeof...(Args)> list{PL_FormatArg(args)...};
    return PL_FormatArgs(format, list);
}

// A byte count as a player reads it: "512 B", "1.5 KiB", "20.3 MiB", "1.25 GiB".
std::string PL_Format_Bytes(std::uint64_t bytes);
