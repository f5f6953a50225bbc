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

#include <string>

#include "net/object_download.h"

int PL_HttpDownloadObjectToFile(const std::string& partialPath, const std::string& url, PL_MessageList* list,
                                PL_DownloadHooks& hooks, PL_HttpConnection& connection);
