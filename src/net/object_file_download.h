#pragma once
// Downloads one object into a file on disk instead of memory, so an object of any size costs a bounded
// amount of memory, and a partial object left by an earlier run is continued rather than fetched again.
//
// The file at partialPath holds the first bytes of the object when the call starts (none when it does
// not exist); the download asks for the rest with a Range request and appends it. On success the file
// holds exactly the object. After a failure or a stop it holds a prefix of the object (never bytes of
// another answer), so the next call can continue from there. The caller names the partial file so that
// a prefix can never belong to another version of the object (for example by the listed CRC and size).
//
// Results, hooks and the connection are those of PL_HttpDownloadObject: the hooks see the object's
// position and size, counting the bytes already in the file as done.
//
// How the bytes already in the file meet the server's answers:
//  - 206 must continue exactly at the file's end (its Content-Range says so, and its complete size
//    agrees with the range); otherwise it is refused with the content-length line and the file stays.
//  - 200 means the server sends the whole object: the file is emptied and written again, and the byte
//    counters go back to their values at the start of the call before counting it.
//  - 416 (the range starts at or past the object's end): when the answer gives the object's size and
//    it equals the file's, the file is the object and the call succeeds without more bytes; otherwise
//    (the file is longer than the object, or no size is given) the file is emptied and the object
//    fetched once more from its start.
// The byte counters count only the bytes this call receives. A write that fails (a full disk) ends the
// call with FAILED_WRITE_FILE and the system error, the file cut back to the last byte known written;
// a file that cannot be opened ends it with FAILED_CREATE_FILE before anything is sent. The file is
// not synced: after a power loss its end may be lost or undefined, so the caller checks the finished
// object (its CRC) and removes the partial file when the check fails.
//
// Memory stays at the connection's receive buffer whatever the object's size.

#include <string>

#include "net/object_download.h"

// maxBytes bounds the object as for PL_HttpDownloadObject; a partial file already longer than it is
// emptied first. writeError (optional) gets the system error with which the partial file could not be
// made or written, and 0 when the call did not fail on the disk: a caller tells a full disk from a
// broken transfer by it.
int PL_HttpDownloadObjectToFile(const std::string& partialPath, const std::string& url, PL_MessageList* list,
                                PL_DownloadHooks& hooks, PL_HttpConnection& connection,
                                std::uint64_t maxBytes = PL_kNoObjectLimit, int* writeError = nullptr);
