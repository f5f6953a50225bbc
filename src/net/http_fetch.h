#pragma once
// Fetches one small document (the patch configuration, a CRC list, a torrent file) into memory with a
// single GET. The answer must be 200 with a Content-Length; the body then holds exactly that many
// bytes. Every failure returns false and adds one error line to the list when one is given.
// The body is cleared and sized only once status and length are accepted, so a call that fails before
// that leaves it untouched.

#include <functional>
#include <string>

class PL_HttpConnection;
class PL_MessageList;

// The caller's stop question, the one an object download asks (PL_DownloadHooks::ShouldContinue):
// asked while the fetch waits for the network, at least about once a second. False ends the fetch
// with failure and no message.
using PL_HttpKeepGoing = std::function<bool()>;

// Uses (and keeps open for the next call) the connections of the given patcher connection.
bool PL_HttpFetch(std::string& body, const std::string& url, PL_MessageList* list, PL_HttpConnection& connection,
                  const PL_HttpKeepGoing& keepGoing = {});

// The same for a document that may be absent: a 404 answer returns true with *found false, adds no line
// and leaves body untouched.
bool PL_HttpFetchIfPresent(std::string& body, bool* found, const std::string& url, PL_MessageList* list,
                           PL_HttpConnection& connection, const PL_HttpKeepGoing& keepGoing = {});

// A one-off fetch on its own connection with the default settings.
bool PL_HttpFetch(std::string& body, const std::string& url, PL_MessageList* list,
                  const PL_HttpKeepGoing& keepGoing = {});
