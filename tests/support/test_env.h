#pragma once
// The folders ctest hands every test program in its environment (swarmfix_test in
// cmake/SwarmfixHelpers.cmake). A test program started by hand without them fails with a line that says
// what to set, instead of crashing on a missing value. The failure is an exception, so a test that meets
// it still unwinds: its servers stop and its scratch folders go.

#include <cstdlib>
#include <stdexcept>
#include <string>

// The value of a variable ctest sets for every test; throws std::runtime_error when it is unset or empty.
inline std::string ctestVariable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        throw std::runtime_error(std::string(name) + " is not set: set " + name + " or run under ctest");
    }
    return value;
}

// The repository the tests were built from.
inline std::string sourceDir() { return ctestVariable("SWARMFIX_SOURCE_DIR"); }
// The build's folder of programs: the product, the tools and every test program.
inline std::string buildBinDir() { return ctestVariable("SWARMFIX_BIN_DIR"); }
