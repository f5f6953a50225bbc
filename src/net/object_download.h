#pragma once
// Downloads one object (a game file in its ".lz" form, or a new patcher) into memory over HTTP/1.1.
// Progress goes to the caller's hooks after every chunk of at most 4 KiB, a stop request is seen
// before the next chunk, and a transfer that breaks off (closed early, reset, stalled) resumes with a
// Range request from the byte it reached, a bounded number of times, after a short wait.

#include <cstdint>
#include <string>
#include <vector>

class PL_HttpConnection;
class PL_MessageList;

// What the download reports to and asks of its caller (the CRC patcher forwards these to its own
// hooks and byte counters).
class PL_DownloadHooks {
public:
    virtual ~PL_DownloadHooks() = default;
    // Asked before every chunk (and while waiting for the network); false ends the download with
    // failure and no message.
    virtual bool ShouldContinue() = 0;
    // After every chunk: the object bytes now in the buffer, and the object's size.
    virtual void OnProgress(std::uint64_t position, std::uint64_t total) = 0;
    // The two byte counters that grow with every chunk. A failed download puts both back to their
    // values at the start of the call; a server that answers a resumption with the whole object
    // puts them back before counting it again.
    virtual std::uint64_t& FileDoneBytes() = 0;
    virtual std::uint64_t& OverallDoneBytes() = 0;
};

// Results of PL_HttpDownloadObject.
inline constexpr int PL_kDownloadComplete = 1;
inline constexpr int PL_kDownloadFailed = 0;
inline constexpr int PL_kDownloadBadScheme = -1;  // nothing was sent; trying again cannot help

// No bound beyond the connection's own (PL_HttpSettings::maxObjectBytes).
inline constexpr std::uint64_t PL_kNoObjectLimit = ~std::uint64_t{0};

// Object bytes read (and reported) per step.
inline constexpr std::size_t PL_kDownloadChunkBytes = 4096;

// On success the buffer holds exactly the object; after a failure it holds a prefix of the object (never
// bytes of another answer), which PL_HttpContinueObject can continue.
//
// maxBytes bounds the object: an answer that announces more (whole, or from the bytes held on) is
// refused with HTTP_ANSWER_TOO_LARGE before any memory or disk is taken for it, and no byte beyond the
// announced length is ever kept, so the caller's bound holds whatever the server sends.
int PL_HttpDownloadObject(std::vector<std::uint8_t>& buffer, const std::string& url, PL_MessageList* list,
                          PL_DownloadHooks& hooks, PL_HttpConnection& connection,
                          std::uint64_t maxBytes = PL_kNoObjectLimit);
// The same, continuing the prefix of the object at url that buffer holds with a Range request (the
// partial-file download's rules for the answers apply).
int PL_HttpContinueObject(std::vector<std::uint8_t>& buffer, const std::string& url, PL_MessageList* list,
                          PL_DownloadHooks& hooks, PL_HttpConnection& connection,
                          std::uint64_t maxBytes = PL_kNoObjectLimit);
