#pragma once
// What the HTTP tests share: short timeouts and waits, and string-table texts that show every
// argument of an error line, so a test can check what each line carries.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/locale_table.h"
#include "base/message_list.h"
#include "net/http_settings.h"
#include "net/object_download.h"
#include "support/test_http_server.h"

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
    PL_LocaleTable::Set("HTTP_WRONG_CONTENT_LENGTH", "wronglength");
    PL_LocaleTable::Set("HTTP_ANSWER_TOO_LARGE", "toolarge %s %u %u");
    PL_LocaleTable::Set("INTERNET_READ_FILE_ERROR", "read %s %d %u %u");
    PL_LocaleTable::Set("FAILED_CREATE_FILE", "create");
    PL_LocaleTable::Set("FAILED_WRITE_FILE", "write %d");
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

// The byte counters' values when a download starts; the hooks check that both grow together.
inline constexpr std::uint64_t kFileDoneAtStart = 1000;
inline constexpr std::uint64_t kOverallDoneAtStart = 50000;

// Hooks that record every progress report and can ask for a stop.
class RecordingHooks : public PL_DownloadHooks {
public:
    bool ShouldContinue() override { return !shouldContinue || shouldContinue(); }
    void OnProgress(std::uint64_t position, std::uint64_t total) override {
        progress.emplace_back(position, total);
        EXPECT_EQ(fileDone - kFileDoneAtStart, overallDone - kOverallDoneAtStart);
    }
    std::uint64_t& FileDoneBytes() override { return fileDone; }
    std::uint64_t& OverallDoneBytes() override { return overallDone; }

    std::function<bool()> shouldContinue;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    std::uint64_t fileDone = kFileDoneAtStart;
    std::uint64_t overallDone = kOverallDoneAtStart;
};

// The answer for a client's request, cut after this many body bytes.
inline PL_TestHttpResponse CutAfter(PL_TestHttpResponse response, std::size_t bytes) {
    response.sendBodyBytes = bytes;
    return response;
}
