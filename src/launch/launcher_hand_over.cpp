#include "launch/launcher_hand_over.h"

#include <algorithm>

namespace {

bool decimalDigits(const std::string& text, size_t count) {
    return text.size() == count && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string PL_LauncherHandOver_Text(const PL_LauncherHandOver& handOver) {
    return " " + handOver.marker + " " + handOver.number + " " + handOver.digit;
}

bool PL_LauncherHandOver_MarkerValid(const std::string& marker) {
    return !marker.empty() && marker.find_first_of(" \t\r\n\"") == std::string::npos;
}

bool PL_LauncherHandOver_NumberValid(const std::string& number) { return decimalDigits(number, 9); }

bool PL_LauncherHandOver_DigitValid(const std::string& digit) { return decimalDigits(digit, 1); }
