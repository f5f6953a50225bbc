#pragma once
// Text conversions. Text inside the program is UTF-8 in std::string; UTF-16 exists where a key hash or
// an outside format needs it, and "ANSI" is the narrow character set of the process's locale.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Decodes UTF-8 the strict way: a lead byte announces 1 to 6 bytes, every sequence is checked for
// legality, and decoding stops (keeping what came before) at the first illegal sequence or at a
// sequence cut short by the end of the input. Code points above U+FFFF become surrogate pairs.
std::u16string PL_Utf8ToUtf16(const char* bytes, size_t length);
inline std::u16string PL_Utf8ToUtf16(std::string_view bytes) { return PL_Utf8ToUtf16(bytes.data(), bytes.size()); }

// Encodes UTF-16 as UTF-8 into buffer (always zero-terminated when bufferSize > 0) and returns the
// number of bytes before the terminator; stops before a character that would not fit. length -1 means
// up to a zero unit. With a null buffer, returns the bytes the whole text needs. A high surrogate at the
// very end ends the text; unpaired surrogates elsewhere become U+FFFD.
size_t PL_Utf16ToUtf8(const char16_t* text, std::ptrdiff_t length, char* buffer, size_t bufferSize);
std::string PL_Utf16ToUtf8(std::u16string_view text);

// Keeps only the well-formed prefix of a UTF-8 text (as PL_Utf8ToUtf16 would decode it).
std::string PL_Utf8_Sanitize(std::string_view bytes);

// Locale character set <-> wide text; each stops at the first character the locale rejects.
std::wstring PL_AnsiToWide(std::string_view ansi);
std::string PL_WideToAnsi(std::wstring_view wide);
// The same conversions with the program's UTF-8 text on the other side.
std::string PL_AnsiToUtf8(std::string_view ansi);
std::string PL_Utf8ToAnsi(std::string_view utf8);

// Character counting on UTF-8 text (a character is a code point; continuation bytes do not count).
size_t PL_Utf8_Length(std::string_view text);
std::string_view PL_Utf8_Prefix(std::string_view text, size_t maxChars);
void PL_Utf8_AppendCodePoint(std::string& out, char32_t cp);

// Splits text at every occurrence of delimiter, left to right; an empty text gives no piece, a text
// ending in the delimiter gives an empty last piece.
void PL_Str_Split(std::string_view text, std::string_view delimiter, std::vector<std::string>& out);

// ASCII-only case helpers (names and keys compared "without regard to letter case").
std::string PL_Str_ToUpperAscii(std::string_view text);
bool PL_Str_EqualsNoCase(std::string_view a, std::string_view b);
bool PL_Str_StartsWithNoCase(std::string_view text, std::string_view prefix);
