#include "patch/crc/replaced_files.h"

#include <memory>
#include <utility>

void PL_ReplacedFiles::Close(PL_FileHandle file) {
    auto handed = std::make_shared<PL_FileHandle>(std::move(file));
    // When too many wait, the task is not kept and the file closes here with the last reference.
    m_queue.TryPost([handed] { handed->Close(); });
}
