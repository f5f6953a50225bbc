#pragma once
// The error lines of the document fetch and the object download. Each failure adds exactly one line
// at level 2 to the caller's list (when there is one): the localized text of its key used as the
// format, with the arguments in the order the texts expect. "code" is libcurl's result code.

#include <cstdint>
#include <string>

#include "net/http_connection.h"

class PL_MessageList;

namespace PL_HttpErrorLines {

void BadScheme(PL_MessageList* list, const std::string& schemePart);
// The line for an exchange that stopped at the given stage before an answer header was complete
// (Open, Request, Connect, Send, Answer).
void ExchangeFailed(PL_MessageList* list, PL_HttpStage stage, const std::string& host, const std::string& path,
                    int code);
void StatusNotOk(PL_MessageList* list, const std::string& path, int code, int status);
// An answer that announced no length (none, or a chunked body).
void ContentLength(PL_MessageList* list, const std::string& path, int code);
// An answer whose announced length or range cannot be right (not a number, lines that disagree, a
// range other than the one asked for).
void WrongLength(PL_MessageList* list, const std::string& path, int code);
// An answer that announced more bytes than the caller allows.
void TooLarge(PL_MessageList* list, const std::string& path, std::uint64_t announced, std::uint64_t limit);
void ReadFailed(PL_MessageList* list, const std::string& path, int code, std::uint32_t received, std::uint32_t total);

}  // namespace PL_HttpErrorLines
