#include "net/http_error_lines.h"

#include "base/locale_table.h"
#include "base/message_list.h"

namespace PL_HttpErrorLines {

namespace {
constexpr const char* kAcceptedScheme = "http://";
// The one line whose localized text is an argument rather than the format.
constexpr const char* kContentLengthFormat = "%s (path='%s', error=%d)";
}  // namespace

void BadScheme(PL_MessageList* list, const std::string& schemePart) {
    if (list) {
        list->AddKeyFormat(kPL_MessageError, "CHECK_PROTOCOL_ERROR", schemePart, kAcceptedScheme);
    }
}

void ExchangeFailed(PL_MessageList* list, PL_HttpStage stage, const std::string& host, const std::string& path,
                    int code) {
    if (!list) {
        return;
    }
    switch (stage) {
        case PL_HttpStage::Open: list->AddKeyFormat(kPL_MessageError, "INTERNET_OPEN_ERROR", code); break;
        case PL_HttpStage::Connect: list->AddKeyFormat(kPL_MessageError, "INTERNET_CONNECT_ERROR", host, code); break;
        case PL_HttpStage::Request: list->AddKeyFormat(kPL_MessageError, "HTTP_OPEN_REQUEST_ERROR", path, code); break;
        case PL_HttpStage::Send: list->AddKeyFormat(kPL_MessageError, "HTTP_SEND_REQUEST_ERROR", path, code); break;
        case PL_HttpStage::Answer:
        case PL_HttpStage::Body:
            list->AddKeyFormat(kPL_MessageError, "HTTP_QUERY_STATUS_CODE_ERROR", path, code);
            break;
    }
}

void StatusNotOk(PL_MessageList* list, const std::string& path, int code, int status) {
    if (list) {
        list->AddKeyFormat(kPL_MessageError, "HTTP_QUERY_STATUS_NOT_OK", path, code, status);
    }
}

void ContentLength(PL_MessageList* list, const std::string& path, int code) {
    if (list) {
        list->AddFormat(kPL_MessageError, kContentLengthFormat, PL_LocaleTable::Get("HTTP_QUERY_CONTENT_LENGTH_ERROR"),
                        path, code);
    }
}

void WrongLength(PL_MessageList* list, const std::string& path, int code) {
    if (list) {
        list->AddFormat(kPL_MessageError, kContentLengthFormat, PL_LocaleTable::Get("HTTP_WRONG_CONTENT_LENGTH"), path,
                        code);
    }
}

void TooLarge(PL_MessageList* list, const std::string& path, std::uint64_t announced, std::uint64_t limit) {
    if (list) {
        list->AddKeyFormat(kPL_MessageError, "HTTP_ANSWER_TOO_LARGE", path, announced, limit);
    }
}

void ReadFailed(PL_MessageList* list, const std::string& path, int code, std::uint32_t received, std::uint32_t total) {
    if (list) {
        list->AddKeyFormat(kPL_MessageError, "INTERNET_READ_FILE_ERROR", path, code, received, total);
    }
}

}  // namespace PL_HttpErrorLines
