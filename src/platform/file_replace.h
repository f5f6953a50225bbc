#pragma once
// Writing a file so that it is always whole: the new contents go to a temporary file beside the target
// (same folder, so the rename stays on one file system) and are renamed over the target only when
// complete. A crash, a full disk or a kill at any point leaves the old file or the new one, never a mix.
// Every writer that replaces a file (objects, local configuration, pack index, self-update, caches)
// goes through here.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/file_handle.h"

enum class PL_Durability {
    // The contents and the rename reach the disk before Commit returns: survives a power loss.
    SyncNow,
    // The rename is atomic but the data may still be in the page cache; the caller makes a batch durable
    // with PL_FileSystem_SyncFolder (or accepts that a power loss may lose the batch, never half a file).
    Deferred,
};

class PL_ReplacingWriter {
public:
    PL_ReplacingWriter() = default;
    // Abandons an uncommitted temporary file.
    ~PL_ReplacingWriter();
    PL_ReplacingWriter(const PL_ReplacingWriter&) = delete;
    PL_ReplacingWriter& operator=(const PL_ReplacingWriter&) = delete;

    // Creates the temporary file "<target>.swarmfix-XXXXXX", locked (flock) until it is renamed or
    // removed, so that a sweep for leftovers of killed writers passes it by. It gets the permission bits
    // of the regular file it will replace (an executable stays executable; set-id bits are never carried
    // over), or for a new file the ordinary ones (0666 less the umask).
    bool Begin(const std::string& target);
    // Makes the new file executable by whoever may read it (0644 becomes 0755, 0640 becomes 0750).
    bool AddExecute();
    // Appends the whole contents of the file at source.
    bool WriteContentsOf(const std::string& source);
    bool Write(const void* data, std::size_t length);
    // The same past the page cache where the file system allows (PL_FileHandle::WriteUncached).
    bool WriteUncached(const void* data, std::size_t length);
    // The temporary file, for writers that size it and map it.
    PL_FileHandle& File() { return m_file; }
    // Renames the temporary file over the target. On failure the temporary file is removed and the
    // target is as it was.
    bool Commit(PL_Durability durability = PL_Durability::SyncNow);
    // The same, keeping the regular file it replaced open in *replaced (left closed when there was
    // none). The replaced file's blocks are freed only once that handle closes, which the caller may
    // leave to another thread: freeing a large file can wait for the disk where the file system
    // discards freed blocks at once.
    bool Commit(PL_Durability durability, PL_FileHandle* replaced);
    void Abandon();

    const std::string& Target() const { return m_target; }
    const std::string& TemporaryPath() const { return m_temporary; }
    // Whether Begin found a folder (not a link to one) at the target, which the commit cannot replace.
    bool TargetIsFolder() const { return m_targetIsFolder; }
    // The size of the regular file Begin found at the target; 0 for none.
    std::uint64_t ReplacedSize() const { return m_replacedSize; }
    // The errno of the step that failed.
    int LastError() const { return m_lastError; }

private:
    bool Fail(int error);

    PL_FileHandle m_file;
    std::string m_target;
    std::string m_temporary;
    bool m_targetIsFolder = false;
    std::uint64_t m_replacedSize = 0;
    int m_lastError = 0;
};

// A writer killed between Begin and Commit (or a power loss) leaves its temporary file behind. This removes
// the ones in folder whose target name isOurs accepts, so a caller that is about to write those targets
// again does not pile up a dead copy per interrupted run. Only regular files go; a link of that name is
// left alone, and so is a file a live writer holds locked (another patcher at work in the same folder)
// or one this process may not open to tell. Returns how many were removed.
int PL_ReplacingWriter_RemoveLeftovers(const std::string& folder,
                                       const std::function<bool(const std::string& targetName)>& isOurs);

// The whole contents at once, durable when it returns true.
bool PL_File_ReplaceContents(const std::string& path, const void* data, std::size_t length, int* error = nullptr);
// A copy of source replaces target, with source's permission bits.
bool PL_File_CopyReplacing(const std::string& source, const std::string& target, int* error = nullptr);
