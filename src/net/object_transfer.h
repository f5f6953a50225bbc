#pragma once
// The part of an object download that does not care where the bytes go: the request, the checks on
// each answer, progress and stop requests, broken transfers resumed with Range requests, and the byte
// counters. The object downloads into memory and into a partial file are this transfer with a store.

#include <cstddef>
#include <cstdint>
#include <string>

#include "net/object_download.h"

// Holds the object's bytes as they arrive, always a prefix of one answer's object. A store that fails
// adds its own line to the list and the download ends without another attempt.
class PL_ObjectStore {
public:
    virtual ~PL_ObjectStore() = default;
    // Called once, after the URL was accepted and before anything is sent: the object bytes already
    // held, which the first request asks to continue. objectPath is the name error lines show.
    virtual bool Open(const std::string& objectPath, std::uint64_t* heldBytes, PL_MessageList* list) = 0;
    // An answer brings the object of total bytes from byte position on: keep the first position bytes
    // (never more than are held) and drop the rest.
    virtual bool Restart(std::uint64_t position, std::uint64_t total, PL_MessageList* list) = 0;
    // Bytes that follow the ones held.
    virtual bool Append(const std::uint8_t* data, std::size_t size, PL_MessageList* list) = 0;
};

// The results, hooks and lines of PL_HttpDownloadObject, with the bytes going to store. Progress
// positions count the bytes the store held at the start; the byte counters count only what arrives.
int PL_HttpTransferObject(PL_ObjectStore& store, const std::string& url, PL_MessageList* list, PL_DownloadHooks& hooks,
                          PL_HttpConnection& connection, std::uint64_t maxBytes = PL_kNoObjectLimit);
