// A test program started without ctest's environment is told what to set instead of crashing.
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Sets or clears a variable for one scope and puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedVariable() { m_old ? ::setenv(m_name, m_old->c_str(), 1) : ::unsetenv(m_name); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

}  // namespace

TEST(TestEnv, AMissingFolderSaysWhatToSet) {
    struct Case {
        const char* name;
        std::string (*read)();
    } cases[] = {{"SWARMFIX_SOURCE_DIR", sourceDir}, {"SWARMFIX_BIN_DIR", buildBinDir}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* value : {static_cast<const char*>(nullptr), ""}) {
            ScopedVariable variable(c.name, value);
            try {
                c.read();
                ADD_FAILURE() << "no failure without " << c.name;
            } catch (const std::runtime_error& error) {
                EXPECT_NE(std::string(error.what()).find(std::string("set ") + c.name + " or run under ctest"),
                          std::string::npos)
                    << error.what();
            }
        }
        ScopedVariable variable(c.name, "/some/folder");
        EXPECT_EQ(c.read(), "/some/folder");
    }
}
