#pragma once
// The conversions that turn attribute texts of a configuration document into record values. None of
// them fails: text that does not fit a rule becomes 0 (or leaves the target as it was, where noted), so
// a sloppy deployment file never stops the patcher.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Decimal integer the way atoi reads it: optional leading blanks, an optional sign, then digits up to
// the first other character; no digits give 0. Values beyond int saturate to INT_MIN / INT_MAX.
int PL_ConfigValue_Int(std::string_view text);

// A hexadecimal number read the way the scan conversion "%8x" reads it: leading blanks are skipped,
// then at most 8 characters are taken, an optional sign and a "0x"/"0X" prefix counting among them.
// A '-' negates modulo 2^32. Text without a hexadecimal digit gives 0, which means "no self-update".
std::uint32_t PL_ConfigValue_Hex32(std::string_view text);

// "first~last": split at every '~'; one part sets both ends, two or more set them from the first two
// parts. An empty text leaves both as they are.
void PL_ConfigValue_PortRange(std::string_view text, int& first, int& last);

// "a:b:c": split at every ':'; when at least one part results the list is replaced by the parts'
// integer values (an empty part gives 0). An empty text leaves the list as it is.
void PL_ConfigValue_IntList(std::string_view text, std::vector<int>& list);

// Text that should be UTF-8: only its well-formed prefix is kept.
std::string PL_ConfigValue_Utf8Text(std::string_view text);

// Text in the locale's character set, converted to UTF-8 up to the first character the locale rejects
// and cut to 1023 characters.
std::string PL_ConfigValue_AnsiText(std::string_view text);
constexpr std::size_t kPL_ConfigAnsiTextMaxChars = 1023;
