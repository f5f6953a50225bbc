#include "net/object_file_download.h"

#include <vector>

#include "platform/file_replace.h"

// A first form that downloads through memory and then writes the file whole; it keeps the contract for
// objects that fit in memory while the streaming form is built.
int PL_HttpDownloadObjectToFile(const std::string& partialPath, const std::string& url, PL_MessageList* list,
                                PL_DownloadHooks& hooks, PL_HttpConnection& connection) {
    std::vector<std::uint8_t> buffer;
    const int result = PL_HttpDownloadObject(buffer, url, list, hooks, connection);
    if (result != PL_kDownloadComplete) {
        return result;
    }
    return PL_File_ReplaceContents(partialPath, buffer.data(), buffer.size()) ? PL_kDownloadComplete
                                                                               : PL_kDownloadFailed;
}
