#pragma once
// A fresh private folder under $TMPDIR (or /tmp), removed with everything in it when the object dies.

#include <string>
#include <string_view>

class PL_TestTempDir {
public:
    explicit PL_TestTempDir(std::string_view prefix = "swarmfix-test");
    ~PL_TestTempDir();
    PL_TestTempDir(const PL_TestTempDir&) = delete;
    PL_TestTempDir& operator=(const PL_TestTempDir&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(std::string_view name) const { return m_path + "/" + std::string(name); }
    // Writes a file (folders on the way are made); returns its path.
    std::string Write(std::string_view name, std::string_view content) const;

private:
    std::string m_path;
};
