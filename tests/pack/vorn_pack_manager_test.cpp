// The pack manager: registration, search order, bare names and the directory map.
#include <unistd.h>

#include <cstring>

#include "pack/vorn_pack.h"
#include "pack/vorn_pack_manager.h"
#include "pack_test_support.h"

class CVornPackManagerTest : public CPackTest {
protected:
    void SetUp() override {
        CPackTest::SetUp();
        // Disk reads take names relative to the current directory, as the program's do.
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_dir);
    }
    void TearDown() override {
        std::filesystem::current_path(m_previous);
        CPackTest::TearDown();
    }

    static void MakePack(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files,
                         std::uint8_t type = 1) {
        CVornPack pack;
        ASSERT_TRUE(pack.Create(nullptr, name, "", false, nullptr));
        for (const auto& [file, text] : files) {
            ASSERT_TRUE(pack.Put(file, text.data(), text.size(), type));
        }
    }

    static std::string Text(CVornPackManager& manager, const std::string& name) {
        CMappedFile file;
        const std::uint8_t* data = nullptr;
        if (!manager.Get(file, name, &data)) {
            return "<none>";
        }
        return std::string(reinterpret_cast<const char*>(data), file.Size());
    }

    std::filesystem::path m_previous;
};

TEST_F(CVornPackManagerTest, SearchOrderDecidesBetweenDiskAndPacks) {
    MakePack("data", {{"items/sword.dds", "packed"}, {"items/only.dds", "only packed"}, {"sword.dds", "bare"}});
    std::filesystem::create_directories("items");
    WriteFile("items/sword.dds", {'d', 'i', 's', 'k'});
    WriteFile("Sword.DDS", {'d'});

    CVornPackManager manager;
    ASSERT_TRUE(manager.RegisterPack("data", "items"));
    EXPECT_EQ(Text(manager, "items/sword.dds"), "disk");
    EXPECT_EQ(Text(manager, "Items\\Only.DDS"), "only packed");
    manager.SetSearchMode(true);
    EXPECT_EQ(Text(manager, "items/sword.dds"), "packed");
    EXPECT_EQ(Text(manager, "ITEMS/SWORD.DDS"), "packed");
    // A bare name never comes from a pack, whatever the order.
    EXPECT_EQ(Text(manager, "Sword.DDS"), "d");
    EXPECT_EQ(Text(manager, "sword.dds"), "<none>");
    EXPECT_EQ(Text(manager, "items/missing.dds"), "<none>");
}

TEST_F(CVornPackManagerTest, ASecondPackForAServedDirectoryAddsFilesButNotTheDirectory) {
    MakePack("first", {{"tex/a.dds", "first a"}});
    MakePack("second", {{"tex/a.dds", "second a"}, {"tex/b.dds", "second b"}});
    CVornPackManager manager;
    manager.SetSearchMode(true);
    ASSERT_TRUE(manager.RegisterPack("first", "tex"));
    ASSERT_TRUE(manager.RegisterPack("second", "tex"));
    ASSERT_TRUE(manager.RegisterPack("second", "*any"));
    EXPECT_EQ(manager.PackCount(), 2u) << "a pack name is opened once";
    ASSERT_NE(manager.PackForDirectory("tex"), nullptr);
    EXPECT_EQ(manager.PackForDirectory("tex")->Name(), "first");
    EXPECT_EQ(manager.PackForDirectory("*any"), nullptr);
    EXPECT_EQ(Text(manager, "tex/a.dds"), "first a") << "without a pack key the first entry stays";
    EXPECT_EQ(Text(manager, "tex/b.dds"), "second b");

    EXPECT_FALSE(manager.RegisterPack("missing", "other")) << "packs are opened read-only";
    EXPECT_FALSE(std::filesystem::exists("missing.qix"));
}

TEST_F(CVornPackManagerTest, ServesEveryTypeAndMemoryFiles) {
    for (std::uint8_t type : {0, 1, 2}) {
        MakePack("p" + std::to_string(type), {{"t" + std::to_string(type) + "/f", "type " + std::to_string(type)}},
                 type);
    }
    CVornPackManager manager;
    manager.SetSearchMode(true);
    for (std::uint8_t type : {0, 1, 2}) {
        ASSERT_TRUE(manager.RegisterPack("p" + std::to_string(type), "t" + std::to_string(type)));
        EXPECT_EQ(Text(manager, "t" + std::to_string(type) + "/f"), "type " + std::to_string(type));
    }
    static const char kHeld[] = "held";
    manager.AddMemoryFile("T0\\F", kHeld, 4);
    CMappedFile file;
    const std::uint8_t* data = nullptr;
    ASSERT_TRUE(manager.Get(file, "t0/f", &data));
    EXPECT_EQ(static_cast<const void*>(data), static_cast<const void*>(kHeld));
}

TEST_F(CVornPackManagerTest, IsTheRegisteredSingletonWhileItLives) {
    {
        CVornPackManager manager;
        EXPECT_EQ(CVornPackManager::InstancePtr(), &manager);
    }
    EXPECT_EQ(CVornPackManager::InstancePtr(), nullptr);
    CVornPackManager& created = CVornPackManager::Instance();
    EXPECT_EQ(&created, CVornPackManager::InstancePtr());
}

TEST_F(CVornPackManagerTest, ThePackListingANameIsTheOneItIsReadFrom) {
    MakePack("first", {{"items/sword.dds", "first"}, {"bare.dds", "bare"}});
    MakePack("second", {{"items/shield.dds", "second"}, {"items/sword.dds", "second"}});
    std::filesystem::create_directories("items");
    WriteFile("items/disk.dds", {'d'});
    CVornPackManager manager;
    ASSERT_TRUE(manager.RegisterPack("first", "items"));
    ASSERT_TRUE(manager.RegisterPack("second", "other"));
    const char memory[] = "memory";
    manager.AddMemoryFile("items/memory.dds", memory, sizeof memory);
    const struct {
        const char* name;
        const char* pack;  // null: none
    } cases[] = {
        {"items/sword.dds", "first"}, {"ITEMS\\Shield.DDS", "second"}, {"items/disk.dds", nullptr},
        {"bare.dds", nullptr},        {"items/memory.dds", nullptr},   {"items/missing.dds", nullptr},
    };
    for (const auto& c : cases) {
        const CVornPack* pack = manager.PackListing(c.name);
        EXPECT_EQ(pack ? pack->Name() : std::string("<none>"), c.pack ? c.pack : "<none>") << c.name;
    }
}
