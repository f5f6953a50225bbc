#include "platform/memory_module.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<char> readProbe() {
    std::ifstream in(buildBinDir() + "/memory_module_probe.so", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(MemoryModule, AModuleLoadsFromItsBytesAndItsFunctionsRun) {
    const std::vector<char> bytes = readProbe();
    ASSERT_FALSE(bytes.empty());
    std::string error;
    void* module = PL_Module_LoadFromMemory(bytes.data(), bytes.size(), "probe", &error);
    ASSERT_NE(module, nullptr) << error;
    using Answer = int (*)(int);
    const auto answer = reinterpret_cast<Answer>(PL_Module_Symbol(module, "PL_Probe_Answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(21), 42);
    EXPECT_EQ(PL_Module_Symbol(module, "NoSuchName"), nullptr);
}

TEST(MemoryModule, BytesThatAreNoModuleFailWithAReason) {
    for (const std::string& bytes : {std::string("not a module at all"), std::string("\x7f"
                                                                                     "ELF",
                                                                                     4)}) {
        std::string error;
        EXPECT_EQ(PL_Module_LoadFromMemory(bytes.data(), bytes.size(), "junk", &error), nullptr);
        EXPECT_FALSE(error.empty());
    }
    EXPECT_EQ(PL_Module_Symbol(nullptr, "PL_Probe_Answer"), nullptr);
}
