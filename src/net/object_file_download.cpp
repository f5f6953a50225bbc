#include "net/object_file_download.h"

#include "base/locale_table.h"
#include "base/message_list.h"
#include "net/object_transfer.h"
#include "platform/file_handle.h"

namespace {

// The partial file, grown only at its end, so that whatever happens it holds a prefix of one object.
class PartialFileStore : public PL_ObjectStore {
public:
    PartialFileStore(const std::string& path, std::uint64_t maxBytes) : m_filePath(path), m_maxBytes(maxBytes) {}

    bool Open(const std::string&, std::uint64_t* heldBytes, PL_MessageList* list) override {
        if (!m_file.Open(m_filePath, PL_OpenMode::ReadWriteCreate)) {
            m_writeError = m_file.LastError();
            PL_MessageLines_CannotCreate(list, m_filePath, m_writeError);
            return false;
        }
        if (!m_file.Size(&m_size)) {
            return WriteFailed(m_file.LastError(), list);
        }
        // Bytes beyond what the object may hold cannot be a prefix of it.
        if (m_size > m_maxBytes) {
            if (!m_file.Truncate(0)) return WriteFailed(m_file.LastError(), list);
            m_size = 0;
        }
        *heldBytes = m_size;
        return true;
    }

    bool Restart(std::uint64_t position, std::uint64_t, PL_MessageList* list) override {
        if (position < m_size) {
            if (!m_file.Truncate(position)) {
                return WriteFailed(m_file.LastError(), list);
            }
            m_size = position;
        }
        return true;
    }

    bool Append(const std::uint8_t* data, std::size_t size, PL_MessageList* list) override {
        if (m_file.WriteAt(m_size, data, size)) {
            m_size += size;
            return true;
        }
        // Part of the bytes may have reached the file (a disk that filled up mid-write); cut back to
        // the last byte known written so the file stays a clean prefix for the next call.
        const int error = m_file.LastError();
        m_file.Truncate(m_size);
        return WriteFailed(error, list);
    }

    // The error the file failed with; 0 while it has not.
    int WriteError() const { return m_writeError; }

private:
    bool WriteFailed(int error, PL_MessageList* list) {
        m_writeError = error;
        if (list) list->AddKeyFormat(kPL_MessageError, "FAILED_WRITE_FILE", error);
        return false;
    }

    const std::string& m_filePath;
    const std::uint64_t m_maxBytes;
    PL_FileHandle m_file;
    std::uint64_t m_size = 0;
    int m_writeError = 0;
};

}  // namespace

int PL_HttpDownloadObjectToFile(const std::string& partialPath, const std::string& url, PL_MessageList* list,
                                PL_DownloadHooks& hooks, PL_HttpConnection& connection, std::uint64_t maxBytes,
                                int* writeError) {
    PartialFileStore store(partialPath, maxBytes);
    const int result = PL_HttpTransferObject(store, url, list, hooks, connection, maxBytes);
    if (writeError) *writeError = result == PL_kDownloadFailed ? store.WriteError() : 0;
    return result;
}
