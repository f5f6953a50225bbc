#include "net/object_download.h"

#include <curl/curl.h>

#include <new>

#include "net/http_error_lines.h"
#include "net/object_transfer.h"
#include "platform/memory_hint.h"

namespace {

class MemoryStore : public PL_ObjectStore {
public:
    explicit MemoryStore(std::vector<std::uint8_t>& buffer) : m_buffer(buffer) {}

    bool Open(const std::string& objectPath, std::uint64_t* heldBytes, PL_MessageList*) override {
        m_path = objectPath;
        *heldBytes = m_buffer.size();
        return true;
    }

    bool Restart(std::uint64_t position, std::uint64_t total, PL_MessageList* list) override {
        m_buffer.resize(position);
        // Capacity for the whole object up front, so every chunk lands in its final place. Only the
        // pages that received bytes touch memory; the announced size is bounded above.
        try {
            m_buffer.reserve(total);
        } catch (const std::bad_alloc&) {
            PL_HttpErrorLines::ContentLength(list, m_path, CURLE_OUT_OF_MEMORY);
            return false;
        }
        PL_Memory_AdviseLargeBuffer(m_buffer.data() + m_buffer.size(), m_buffer.capacity() - m_buffer.size());
        return true;
    }

    bool Append(const std::uint8_t* data, std::size_t size, PL_MessageList*) override {
        m_buffer.insert(m_buffer.end(), data, data + size);
        return true;
    }

private:
    std::vector<std::uint8_t>& m_buffer;
    std::string m_path;
};

}  // namespace

int PL_HttpDownloadObject(std::vector<std::uint8_t>& buffer, const std::string& url, PL_MessageList* list,
                          PL_DownloadHooks& hooks, PL_HttpConnection& connection, std::uint64_t maxBytes) {
    buffer.clear();
    MemoryStore store(buffer);
    return PL_HttpTransferObject(store, url, list, hooks, connection, maxBytes);
}

int PL_HttpContinueObject(std::vector<std::uint8_t>& buffer, const std::string& url, PL_MessageList* list,
                          PL_DownloadHooks& hooks, PL_HttpConnection& connection, std::uint64_t maxBytes) {
    MemoryStore store(buffer);
    return PL_HttpTransferObject(store, url, list, hooks, connection, maxBytes);
}
