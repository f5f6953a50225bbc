#pragma once
// Fetches one small document (the patch configuration, a CRC list, a torrent file) into memory with a
// single GET. The answer must be 200 with a Content-Length; the body then holds exactly that many
// bytes. Every failure returns false and adds one error line to the list when one is given.
// The body is cleared and sized only once status and length are accepted, so a call that fails before
// that leaves it untouched.

#include <string>

class PL_HttpConnection;
class PL_MessageList;

// Uses (and keeps open for the next call) the connections of the given patcher connection.
bool PL_HttpFetch(std::string& body, const std::string& url, PL_MessageList* list, PL_HttpConnection& connection);

// A one-off fetch on its own connection with the default settings.
bool PL_HttpFetch(std::string& body, const std::string& url, PL_MessageList* list);
