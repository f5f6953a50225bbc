#pragma once
// What the HTTP tests share: short timeouts and waits, and string-table texts that show every
// argument of an error line, so a test can check what each line carries.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/locale_table.h"
#include "base/message_list.h"
#include "net/http_settings.h"

inline PL_HttpSettings FastHttpSettings() {
    PL_HttpSettings settings;
    settings.connectTimeout = std::chrono::milliseconds(2000);
    settings.stallTimeout = std::chrono::milliseconds(500);
    settings.retryWait = std::chrono::milliseconds(20);
    return settings;
}

inline void SetErrorTexts() {
    PL_LocaleTable::Set("CHECK_PROTOCOL_ERROR", "protocol %s %s");
    PL_LocaleTable::Set("INTERNET_OPEN_ERROR", "open %d");
    PL_LocaleTable::Set("INTERNET_CONNECT_ERROR", "connect %s %d");
    PL_LocaleTable::Set("HTTP_OPEN_REQUEST_ERROR", "request %s %d");
    PL_LocaleTable::Set("HTTP_SEND_REQUEST_ERROR", "send %s %d");
    PL_LocaleTable::Set("HTTP_QUERY_STATUS_CODE_ERROR", "status %s %d");
    PL_LocaleTable::Set("HTTP_QUERY_STATUS_NOT_OK", "notok %s %d %d");
    PL_LocaleTable::Set("HTTP_QUERY_CONTENT_LENGTH_ERROR", "length");
    PL_LocaleTable::Set("INTERNET_READ_FILE_ERROR", "read %s %d %u %u");
}

// The error lines of a list without their line ends.
inline std::vector<std::string> ErrorLines(const PL_MessageList& list) {
    std::vector<std::string> lines;
    for (const auto& entry : list.Entries()) {
        if (entry.level == 2 && entry.text != PL_MessageList::kLineEnd) {
            lines.push_back(entry.text);
        }
    }
    return lines;
}

// A 127.0.0.1 port with nothing listening on it.
std::uint16_t ClosedLoopbackPort();

// Deterministic object content.
std::string MakeObject(std::size_t size, unsigned seed = 1);
