#include "patch/texcache/texture_cache_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "address_limit.h"
#include "base/locale_table.h"
#include "base/message_list.h"
#include "crashing_jxr.h"
#include "dds_reading.h"
#include "jxr-encode/jxr_encode.h"
#include "pack/lz_object.h"
#include "pack/lzo.h"
#include "pack/vorn_pack.h"
#include "pack/vorn_pack_manager.h"
#include "patch/fake_patcher_context.h"
#include "patch/texcache/texture_cache_names.h"
#include "patch/texcache/texture_convert.h"
#include "patch/texcache/texture_worker.h"
#include "platform/file_handle.h"
#include "platform/file_system.h"
#include "rdch_bytes.h"
#include "support/process_status.h"
#include "support/temp_dir.h"
#include "worker_programs.h"

namespace fs = std::filesystem;

namespace {

// DXT keeps smooth pictures within this bound of their source (see texture_convert_test.cpp).
constexpr double kMinPsnrDb = 30.0;

const std::vector<std::uint8_t> kCacheKey(32, 0);

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// A real image with a command for the misbehaving helper behind it (misbehaving_worker_main.cpp).
std::vector<std::uint8_t> withCommand(std::vector<std::uint8_t> image, const std::string& command) {
    image.push_back(0);
    image.insert(image.end(), command.begin(), command.end());
    return image;
}

// A scratch game folder as the current folder, with its own pack manager and LZO engine.
class TextureCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_previous = fs::current_path();
        fs::current_path(m_dir.path());
        fs::create_directories("pack");
        PL_LocaleTable::Set("MAKING_TEXTURE_CACHE", "Making textures");
        m_settings.workers = MisbehavingWorkers();
        // A loaded machine must not turn a slow conversion into a failure; the case that wants the limit
        // sets its own.
        m_settings.workers.timeLimit = std::chrono::minutes(2);
    }
    void TearDown() override {
        fs::current_path(m_previous);
        PL_LocaleTable::Destroy();
    }

    static void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    static void writeIndex(const std::string& text) { writeFile("pack/Index", bytesOf(text)); }

    // A game pack "pack/<base>" of the given files, stored as compressed objects.
    static void makeGamePack(const std::string& base, const std::map<std::string, std::vector<std::uint8_t>>& files) {
        CVornPack pack;
        ASSERT_TRUE(pack.Create(nullptr, "pack/" + base, "", false, nullptr));
        for (const auto& [name, bytes] : files) ASSERT_TRUE(pack.Put(name, bytes.data(), bytes.size(), 1));
    }

    // The game pack "pack/world" of six small textures t/0.wdp ... t/5.wdp, all listed for the cache.
    void makeWorldOfSixTextures() {
        std::map<std::string, std::vector<std::uint8_t>> files;
        std::vector<std::pair<std::string, int>> list;
        for (int i = 0; i < 6; ++i) {
            const std::string name = "t/" + std::to_string(i) + ".wdp";
            files[name] = EncodeJxr(MakeGradientImage(16 + i, 16, false));
            list.emplace_back(name, 1);
        }
        makeGamePack("world", files);
        writeFile("pack/world.rdch", RdchBytes(list));
        writeIndex("0\nt\nworld\n");
    }

    // The cache pack of "pack/<base>", read back: entry name → DDS bytes.
    static std::map<std::string, std::vector<std::uint8_t>> readCache(const std::string& base,
                                                                      bool* enciphered = nullptr) {
        std::map<std::string, std::vector<std::uint8_t>> out;
        CVornPack pack;
        EXPECT_TRUE(pack.Create(nullptr, "pack/" + base + "_texcache", "", true, &kCacheKey));
        if (enciphered) *enciphered = pack.IsIndexEnciphered();
        for (const CPackEntry& entry : pack.Entries()) {
            if (!entry.IsUsed()) continue;
            const std::string name = entry.name;
            CMappedFile file;
            const std::uint8_t* data = nullptr;
            if (pack.Get(file, name, &data)) out[name].assign(data, data + file.Size());
        }
        return out;
    }

    // A cache "pack/<base>_texcache" as a finished build leaves it.
    static void makeFinishedCache(const std::string& base, const std::map<std::string, std::string>& entries) {
        CVornPack cache;
        ASSERT_TRUE(cache.Create(nullptr, "pack/" + base + "_texcache", "", false, &kCacheKey));
        for (const auto& [name, bytes] : entries) ASSERT_TRUE(cache.Put(name, bytes.data(), bytes.size(), 1));
        ASSERT_TRUE(cache.EncryptIndex());
    }

    PL_TextureCacheResult build() {
        m_list = PL_MessageList{};
        return PL_TextureCache_Build(m_context, m_settings, m_list);
    }

    static std::vector<std::string> packFolderFiles() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator("pack")) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir m_dir{"swarmfix-texcache"};
    fs::path m_previous;
    CLZO m_lzo;
    CVornPackManager m_manager;
    FakePatcherContext m_context;
    PL_TextureCacheSettings m_settings;
    PL_MessageList m_list;
};

}  // namespace

TEST(TextureCacheNames, TheLastDotAndWhatFollowsBecomeDds) {
    const struct {
        const char* texture;
        const char* entry;
    } cases[] = {
        {"ui/icon.wdp", "ui/icon.dds"},     {"ui/icon", "ui/icon.dds"},
        {"a/b.c.jxr", "a/b.c.dds"},         {"a/b.", "a/b.dds"},
        {"Tex/Stone.WDP", "Tex/Stone.dds"}, {"", ".dds"},
    };
    for (const auto& c : cases) EXPECT_EQ(PL_TextureCache_EntryName(c.texture), c.entry) << c.texture;
    EXPECT_EQ(PL_TextureCache_PackName("pack/world"), "pack/world_texcache");
}

TEST_F(TextureCacheTest, EachListedTextureBecomesADdsOfItsFormatAndLevelsWithinTheDxtBound) {
    const struct {
        const char* name;
        int width, height;
        bool alpha;
        int requestedLevels, levels;
        const char* entry;
    } textures[] = {
        {"textures/stone.wdp", 64, 48, false, 3, 3, "textures/stone.dds"},
        {"textures/glass.wdp", 32, 32, true, 2, 2, "textures/glass.dds"},
        {"ui/icon", 48, 32, false, 0, 1, "ui/icon.dds"},
        {"ui/banner.wdp", 40, 8, true, 7, 3, "ui/banner.dds"},
    };
    std::map<std::string, std::vector<std::uint8_t>> files;
    std::vector<std::pair<std::string, int>> list;
    for (const auto& t : textures) {
        files[t.name] = EncodeJxr(MakeGradientImage(t.width, t.height, t.alpha));
        list.emplace_back(t.name, t.requestedLevels);
    }
    makeGamePack("world", files);
    writeFile("pack/world.rdch", RdchBytes(list));
    writeIndex("packs\r\ntextures\r\nworld\r\n");
    build();

    bool enciphered = false;
    const auto cache = readCache("world", &enciphered);
    EXPECT_TRUE(enciphered);
    ASSERT_EQ(cache.size(), std::size(textures));
    for (const auto& t : textures) {
        SCOPED_TRACE(t.name);
        ASSERT_EQ(cache.count(t.entry), 1u);
        const std::vector<std::uint8_t>& dds = cache.at(t.entry);
        const PL_DdsFormat format = t.alpha ? PL_DdsFormat::Dxt5 : PL_DdsFormat::Dxt1;
        EXPECT_EQ(DdsFourCc(dds), t.alpha ? "DXT5" : "DXT1");
        EXPECT_EQ(DdsField(dds, PL_DdsLayout::kWidthOffset), std::uint32_t(t.width));
        EXPECT_EQ(DdsField(dds, PL_DdsLayout::kHeightOffset), std::uint32_t(t.height));
        EXPECT_EQ(DdsField(dds, PL_DdsLayout::kMipMapCountOffset), t.levels > 1 ? std::uint32_t(t.levels) : 0u);
        std::size_t size = PL_DdsLayout::kDataOffset;
        for (int i = 0; i < t.levels; ++i) {
            size += PL_Dds_LevelBytes(std::max(1, t.width >> i), std::max(1, t.height >> i), format);
        }
        EXPECT_EQ(dds.size(), size);
        std::size_t offset = PL_DdsLayout::kDataOffset;
        const PL_RgbaImage source = MakeGradientImage(t.width, t.height, t.alpha);
        const PL_RgbaImage level = DecompressDdsLevel(dds, format, t.width, t.height, offset);
        EXPECT_GE(ColourPsnr(level, source), kMinPsnrDb);
        if (t.alpha) {
            EXPECT_GE(AlphaPsnr(level, source), kMinPsnrDb);
        }
    }
    // One line per taken pack, a post per texture and one when the pack is done.
    ASSERT_EQ(m_context.posts.size(), std::size(textures) + 1);
    EXPECT_EQ(m_context.posts.front().subText, "Making textures:pack/world");
    EXPECT_TRUE(m_context.posts.front().showSubPercent);
    EXPECT_FLOAT_EQ(m_context.posts.front().subProgress, 0.25f);
    EXPECT_FLOAT_EQ(m_context.posts.back().subProgress, 1.0f);
    EXPECT_EQ(packFolderFiles(), (std::vector<std::string>{"Index", "world.qix", "world.qpk", "world.rdch",
                                                           "world_texcache.qix", "world_texcache.qpk"}));
}

TEST_F(TextureCacheTest, PairsWithoutAListOrWithACacheAreSkippedWithoutAProgressLine) {
    const std::vector<std::uint8_t> image = EncodeJxr(MakeGradientImage(8, 8, false));
    for (const char* base : {"a", "b", "c"}) makeGamePack(base, {{std::string(base) + "/t.wdp", image}});
    writeFile("pack/a.rdch", RdchBytes({{"a/t.wdp", 1}}));
    writeFile("pack/c.rdch", RdchBytes({{"c/t.wdp", 1}}));
    makeFinishedCache("c", {{"c/earlier.dds", "an earlier cache"}});
    writeIndex("line 0\na\na\nb\nb\nc\nc");
    build();

    EXPECT_EQ(readCache("a").count("a/t.dds"), 1u);
    EXPECT_FALSE(fs::exists("pack/b_texcache.qpk"));
    const auto earlier = readCache("c");
    ASSERT_EQ(earlier.size(), 1u);
    EXPECT_EQ(earlier.begin()->first, "c/earlier.dds");
    for (const PL_PatchProgress& post : m_context.posts) EXPECT_EQ(post.subText, "Making textures:pack/a");
}

TEST_F(TextureCacheTest, NoPackFolderNoIndexOrNoWholePairDoesNothing) {
    makeGamePack("a", {});
    writeFile("pack/a.rdch", RdchBytes({}));
    const struct {
        const char* name;
        const char* index;  // null: no Index file
    } cases[] = {{"no Index", nullptr}, {"only line 0", "a\n"}, {"lines 0 and 1", "x\na"}, {"empty Index", ""}};
    for (const auto& c : cases) {
        fs::remove("pack/Index");
        if (c.index) writeIndex(c.index);
        build();
        EXPECT_TRUE(m_context.posts.empty()) << c.name;
        EXPECT_FALSE(fs::exists("pack/a_texcache.qpk")) << c.name;
    }
    fs::remove_all("pack");
    build();
    EXPECT_TRUE(m_context.posts.empty());
    EXPECT_FALSE(fs::exists("pack"));
}

TEST_F(TextureCacheTest, ACountOfZeroGivesAnEmptyEncipheredCache) {
    makeGamePack("empty", {});
    writeFile("pack/empty.rdch", RdchBytes({}));
    writeIndex("0\nd\nempty\n");
    build();
    bool enciphered = false;
    EXPECT_TRUE(readCache("empty", &enciphered).empty());
    EXPECT_TRUE(enciphered);
    EXPECT_TRUE(fs::exists("pack/empty_texcache.qpk"));
    ASSERT_EQ(m_context.posts.size(), 1u);
    EXPECT_FLOAT_EQ(m_context.posts.back().subProgress, 1.0f);
}

TEST_F(TextureCacheTest, OnlyVerdictsOnATextureFinishTheCacheWithoutIt) {
    const std::vector<std::uint8_t> image = EncodeJxr(MakeGradientImage(24, 24, true));
    const auto realCrash = FindDecoderCrash(EncodeJxr(MakeGradientImage(64, 64, true)));
    ASSERT_TRUE(realCrash.has_value());
    // Fits the game pack (160 characters at most) but not as its cache entry (+ ".dds").
    const std::string longName = "t/" + std::string(156, 'n');
    std::vector<std::uint8_t> cut = image;
    cut.resize(cut.size() - 8);
    makeGamePack("mixed", {{"t/first.wdp", image},
                           {"t/damaged.wdp", *realCrash},
                           {"t/crash.wdp", withCommand(image, "CRASH")},
                           {"t/abort.wdp", withCommand(image, "ABORT")},
                           {"t/garbage.wdp", bytesOf("these bytes are no image")},
                           {"t/cut.wdp", cut},
                           {longName, image},
                           {"t/last.wdp", image}});
    writeFile("pack/mixed.rdch", RdchBytes({{"t/first.wdp", 1},
                                            {"t/damaged.wdp", 1},
                                            {"t/crash.wdp", 1},
                                            {"t/abort.wdp", 1},
                                            {"t/missing.wdp", 1},
                                            {"t/garbage.wdp", 1},
                                            {"t/cut.wdp", 1},
                                            {longName, 1},
                                            {"t/last.wdp", 1}}));
    writeIndex("0\nt\nmixed\n");
    EXPECT_EQ(build(), PL_TextureCacheResult::Built) << m_list.GetText();
    const auto cache = readCache("mixed");
    std::vector<std::string> names;
    for (const auto& [name, bytes] : cache) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"t/first.dds", "t/last.dds"}));
    EXPECT_EQ(m_context.posts.size(), 10u);
    // Finished: a later start has nothing to do.
    m_context.posts.clear();
    EXPECT_EQ(build(), PL_TextureCacheResult::Built);
    EXPECT_TRUE(m_context.posts.empty());
}

TEST_F(TextureCacheTest, AFailureOutsideTheImageLeavesNoFinishedCacheAndTheNextStartBuildsIt) {
    const std::vector<std::uint8_t> image = EncodeJxr(MakeGradientImage(24, 24, false));
    // Decoding it takes more memory than the limited helper below may have.
    const std::vector<std::uint8_t> big = EncodeJxr(MakeGradientImage(2048, 2048, false));
    const PL_TextureWorkerSettings workers = m_settings.workers;
    struct Case {
        const char* name;
        std::function<void(PL_TextureCacheSettings&)> breakIt;
        const char* command;  // rides behind the middle texture on the first try only
        bool bigMiddle = false;
    };
    const Case cases[] = {
        {"the helper cannot start",
         [](PL_TextureCacheSettings& s) { s.workers.command.program = TestProgramFolder() + "/no-such-helper"; }, ""},
        {"memory runs out in the helper", nullptr, "NOMEMORY"},
        {"the helper is killed from outside", nullptr, "KILLED"},
        {"the helper passes its time limit",
         [](PL_TextureCacheSettings& s) { s.workers.timeLimit = std::chrono::milliseconds(1500); }, "HANG"},
        {"the helper's memory is limited",
         [&](PL_TextureCacheSettings& s) {
             s.workers = RealWorkers();
             s.workers.command = {"/bin/sh", {"-c", "ulimit -v 20000 && exec \"$0\"", workers.command.program}};
         },
         "", true},
        {"the cache cannot be made durable",
         [](PL_TextureCacheSettings& s) { s.makeDurable = [](const std::string&) { return false; }; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all("pack");
        fs::create_directories("pack");
        // A fresh manager for each start, as a new run of the program has.
        std::optional<CVornPackManager> manager;
        manager.emplace();
        const std::vector<std::uint8_t>& whole = c.bigMiddle ? big : image;
        const std::vector<std::uint8_t> middle = *c.command ? withCommand(image, c.command) : whole;
        makeGamePack("world", {{"t/a.wdp", image}, {"t/b.wdp", middle}, {"t/c.wdp", image}});
        writeFile("pack/world.rdch", RdchBytes({{"t/a.wdp", 1}, {"t/b.wdp", 1}, {"t/c.wdp", 1}}));
        writeIndex("0\nt\nworld\n");
        m_settings = PL_TextureCacheSettings{};
        m_settings.workers = workers;
        if (c.breakIt) c.breakIt(m_settings);
        EXPECT_EQ(build(), PL_TextureCacheResult::Failed);
        EXPECT_NE(m_list.GetText().find("pack/world"), std::string::npos) << m_list.GetText();
        EXPECT_EQ(packFolderFiles(), (std::vector<std::string>{"Index", "world.qix", "world.qpk", "world.rdch"}));

        m_settings = PL_TextureCacheSettings{};
        m_settings.workers = workers;
        makeGamePack("world", {{"t/b.wdp", whole}});
        manager.reset();
        manager.emplace();
        EXPECT_EQ(build(), PL_TextureCacheResult::Built) << m_list.GetText();
        EXPECT_EQ(readCache("world").size(), 3u);
    }
}

TEST_F(TextureCacheTest, AGamePackThatDoesNotOpenLeavesNoFinishedCache) {
    makeGamePack("world", {{"t/a.wdp", EncodeJxr(MakeGradientImage(8, 8, false))}});
    writeFile("pack/world.rdch", RdchBytes({{"t/a.wdp", 1}}));
    writeIndex("0\nt\nworld\n");
    fs::rename("pack/world.qix", "pack/world.qix.away");
    EXPECT_EQ(build(), PL_TextureCacheResult::Failed);
    EXPECT_FALSE(fs::exists("pack/world_texcache.qpk"));
    fs::rename("pack/world.qix.away", "pack/world.qix");
    EXPECT_EQ(build(), PL_TextureCacheResult::Built) << m_list.GetText();
    EXPECT_EQ(readCache("world").size(), 1u);
}

TEST_F(TextureCacheTest, ADamagedListLeavesItsPackWithoutACacheAndTheNextPackIsBuilt) {
    const std::vector<std::uint8_t> image = EncodeJxr(MakeGradientImage(8, 8, false));
    makeGamePack("bad", {{"b/t.wdp", image}});
    makeGamePack("good", {{"g/t.wdp", image}});
    writeFile("pack/bad.rdch", RdchBytes({{std::string(1280, 'x'), 1}}));
    writeFile("pack/good.rdch", RdchBytes({{"g/t.wdp", 1}}));
    writeIndex("0\nb\nbad\ng\ngood\n");
    build();
    EXPECT_FALSE(fs::exists("pack/bad_texcache.qpk"));
    EXPECT_FALSE(fs::exists("pack/bad_texcache.qix"));
    EXPECT_EQ(readCache("good").count("g/t.dds"), 1u);
    EXPECT_EQ(packFolderFiles(),
              (std::vector<std::string>{"Index", "bad.qix", "bad.qpk", "bad.rdch", "good.qix", "good.qpk", "good.rdch",
                                        "good_texcache.qix", "good_texcache.qpk"}));
}

TEST_F(TextureCacheTest, AStoppedBuildLeavesNoCacheAndTheNextBuildMakesItWhole) {
    makeWorldOfSixTextures();
    // What a crash at each stop point would leave: the cache's own data file must not exist before the
    // cache is whole.
    struct WatchingContext : FakePatcherContext {
        bool KeepRunning() const override {
            if (fs::exists("pack/world_texcache.qpk")) ++finalCacheSeen;
            return FakePatcherContext::KeepRunning();
        }
        mutable int finalCacheSeen = 0;
    } context;
    // A stop that came before the step starts nothing.
    context.stopAfterQuestions = 0;
    EXPECT_EQ(PL_TextureCache_Build(context, m_settings, m_list), PL_TextureCacheResult::Stopped);
    EXPECT_TRUE(context.posts.empty());
    EXPECT_EQ(packFolderFiles(), (std::vector<std::string>{"Index", "world.qix", "world.qpk", "world.rdch"}));

    context.keepRunningAsked = 0;
    context.stopAfterQuestions = 3;
    EXPECT_EQ(PL_TextureCache_Build(context, m_settings, m_list), PL_TextureCacheResult::Stopped);
    EXPECT_EQ(packFolderFiles(), (std::vector<std::string>{"Index", "world.qix", "world.qpk", "world.rdch"}));

    context.stopAfterQuestions = -1;
    context.keepRunningAsked = 0;
    EXPECT_EQ(PL_TextureCache_Build(context, m_settings, m_list), PL_TextureCacheResult::Built);
    EXPECT_GE(context.keepRunningAsked, 6);
    EXPECT_EQ(context.finalCacheSeen, 0);
    EXPECT_EQ(readCache("world").size(), 6u);
}

TEST_F(TextureCacheTest, LeftoversOfABuildThatDiedAreRemovedAndTheCacheBuiltAfresh) {
    makeGamePack("world", {{"t/a.wdp", EncodeJxr(MakeGradientImage(8, 8, false))}});
    writeFile("pack/world.rdch", RdchBytes({{"t/a.wdp", 1}}));
    writeIndex("0\nt\nworld\n");
    // A build killed midway: its partial pack with a stale entry, and the temporary file of an index
    // rewrite; and a build killed between its two renames: the final index without its data file.
    {
        CVornPack partial;
        ASSERT_TRUE(partial.Create(nullptr, "pack/world_texcache.partial", "t", false, &kCacheKey));
        ASSERT_TRUE(partial.Put("t/stale.dds", "old", 3, 1));
    }
    writeFile("pack/world_texcache.partial.qix.swarmfix-Ab12Cd", bytesOf("half an index"));
    writeFile("pack/world_texcache.qix", bytesOf("an index whose data file never got its name"));
    build();
    const auto cache = readCache("world");
    ASSERT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.begin()->first, "t/a.dds");
    EXPECT_EQ(packFolderFiles(), (std::vector<std::string>{"Index", "world.qix", "world.qpk", "world.rdch",
                                                           "world_texcache.qix", "world_texcache.qpk"}));
}

TEST_F(TextureCacheTest, AnEntryThatAnnouncesMoreThanATextureMayHaveIsLeftOutUnread) {
    // Zeros pack small: about 1 MiB stands for more than the largest texture, listed three times.
    const std::size_t announced = kPL_TextureJobMaxBytes + (4u << 20);
    {
        std::unique_ptr<std::uint8_t, decltype(&std::free)> zeros(static_cast<std::uint8_t*>(std::calloc(announced, 1)),
                                                                  &std::free);
        ASSERT_TRUE(zeros);
        CLZObject object;
        ASSERT_TRUE(CLZO::Instance().CompressMemory(object, zeros.get(), announced, CLZO::ELevel::Fast));
        CVornPack pack;
        ASSERT_TRUE(pack.Create(nullptr, "pack/world", "", false, nullptr));
        ASSERT_TRUE(pack.PutStored("t/huge.wdp", object.GetBuffer(), object.GetSize(), 1));
        const std::vector<std::uint8_t> image = EncodeJxr(MakeGradientImage(16, 16, false));
        ASSERT_TRUE(pack.Put("t/fine.wdp", image.data(), image.size(), 1));
    }
    writeFile("pack/world.rdch",
              RdchBytes({{"t/huge.wdp", 1}, {"t/fine.wdp", 1}, {"t/huge.wdp", 1}, {"t/huge.wdp", 1}}));
    writeIndex("0\nt\nworld\n");
    // The peak this process reaches from here on (the helpers are processes of their own).
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = PL_Test_StatusKiB("VmRSS");
    EXPECT_EQ(build(), PL_TextureCacheResult::Built) << m_list.GetText();
    const long peak = PL_Test_StatusKiB("VmHWM");
    EXPECT_LT(peak - before, 64 * 1024) << "KiB more at the peak than before the build";
    const auto cache = readCache("world");
    ASSERT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.begin()->first, "t/fine.dds");
}

TEST_F(TextureCacheTest, ACacheThatWouldPassItsDataLimitKeepsWhatFitsAndStaysFinished) {
    std::map<std::string, std::vector<std::uint8_t>> files;
    std::vector<std::pair<std::string, int>> list;
    for (int i = 0; i < 4; ++i) {
        const std::string name = "t/" + std::to_string(i) + ".wdp";
        files[name] = EncodeJxr(MakeGradientImage(64, 64, false));
        list.emplace_back(name, 1);
    }
    makeGamePack("world", files);
    writeFile("pack/world.rdch", RdchBytes(list));
    writeIndex("0\nt\nworld\n");
    ASSERT_EQ(build(), PL_TextureCacheResult::Built);
    const std::uint64_t whole = fs::file_size("pack/world_texcache.qpk");
    fs::remove("pack/world_texcache.qpk");
    fs::remove("pack/world_texcache.qix");
    // Room for two and a half of the four.
    m_settings.maxCacheBytes = whole * 5 / 8;
    EXPECT_EQ(build(), PL_TextureCacheResult::Built) << m_list.GetText();
    const auto cache = readCache("world");
    std::vector<std::string> names;
    for (const auto& [name, bytes] : cache) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"t/0.dds", "t/1.dds"}));
    m_context.posts.clear();
    EXPECT_EQ(build(), PL_TextureCacheResult::Built);
    EXPECT_TRUE(m_context.posts.empty()) << "a full cache is not built again at every start";
}

TEST_F(TextureCacheTest, ASecondPatcherWaitsForTheFirstInsteadOfWritingTheSameCache) {
    makeGamePack("world", {{"t/a.wdp", EncodeJxr(MakeGradientImage(16, 16, false))}});
    writeFile("pack/world.rdch", RdchBytes({{"t/a.wdp", 1}}));
    writeIndex("0\nt\nworld\n");
    // Another user's patcher in the middle of the same build.
    auto other = std::make_unique<CVornPack>();
    ASSERT_TRUE(other->Create(nullptr, "pack/world_texcache.partial", "t", false, &kCacheKey));
    ASSERT_TRUE(other->Put("t/theirs.dds", "DDS theirs", 10, 0));
    PL_TextureCacheResult result = PL_TextureCacheResult::Failed;
    std::thread second([&] { result = build(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_FALSE(fs::exists("pack/world_texcache.qpk"));
    {
        CVornPack partial;
        ASSERT_TRUE(partial.Create(nullptr, "pack/world_texcache.partial", "t", true, &kCacheKey));
        EXPECT_NE(partial.Find("t/theirs.dds"), nullptr) << "the waiting build left the other's files alone";
    }
    other.reset();
    second.join();
    EXPECT_EQ(result, PL_TextureCacheResult::Built) << m_list.GetText();
    const auto cache = readCache("world");
    ASSERT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.begin()->first, "t/a.dds");
}

TEST_F(TextureCacheTest, ACacheThatCannotBeReadWholeIsBuiltAgain) {
    const std::vector<std::uint8_t> image = EncodeJxr(MakeGradientImage(32, 32, false));
    const auto halve = [](const char* file) { fs::resize_file(file, fs::file_size(file) / 2); };
    const struct {
        const char* name;
        std::function<void()> damage;
    } cases[] = {
        {"only the data file is there", [] { fs::remove("pack/world_texcache.qix"); }},
        {"the data file is cut to half", [&] { halve("pack/world_texcache.qpk"); }},
        {"the index is cut", [&] { halve("pack/world_texcache.qix"); }},
        {"the data file is empty", [] { fs::resize_file("pack/world_texcache.qpk", 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all("pack");
        fs::create_directories("pack");
        makeGamePack("world", {{"t/a.wdp", image}, {"t/b.wdp", image}, {"t/c.wdp", image}});
        writeFile("pack/world.rdch", RdchBytes({{"t/a.wdp", 1}, {"t/b.wdp", 1}, {"t/c.wdp", 1}}));
        writeIndex("0\nt\nworld\n");
        std::optional<CVornPackManager> manager;
        manager.emplace();
        ASSERT_EQ(build(), PL_TextureCacheResult::Built) << m_list.GetText();
        c.damage();

        manager.reset();
        manager.emplace();
        m_context.posts.clear();
        EXPECT_EQ(build(), PL_TextureCacheResult::Built) << m_list.GetText();
        EXPECT_FALSE(m_context.posts.empty()) << "the damaged cache was taken for finished";
        EXPECT_EQ(readCache("world").size(), 3u);
        EXPECT_EQ(packFolderFiles(), (std::vector<std::string>{"Index", "world.qix", "world.qpk", "world.rdch",
                                                               "world_texcache.qix", "world_texcache.qpk"}));
    }
}

TEST_F(TextureCacheTest, ATextureItsGamePackListsButCannotUnpackFailsTheCacheAndTheGamePackLosesItsTime) {
    const std::vector<std::uint8_t> image = EncodeJxr(MakeGradientImage(32, 32, false));
    const std::map<std::string, std::vector<std::uint8_t>> files = {
        {"t/a.wdp", image}, {"t/b.wdp", EncodeJxr(MakeGradientImage(48, 32, true))}, {"t/c.wdp", image}};
    // Where the pack stores a file's bytes.
    const auto storedAt = [](const char* name) {
        CVornPack pack;
        EXPECT_TRUE(pack.Create(nullptr, "pack/world", "", true, nullptr));
        const CPackEntry* entry = pack.Find(name);
        EXPECT_NE(entry, nullptr);
        return entry ? std::pair<std::uint64_t, std::uint64_t>(entry->offset, entry->storedSize)
                     : std::pair<std::uint64_t, std::uint64_t>(0, 0);
    };
    const struct {
        const char* name;
        std::function<void()> damage;
    } cases[] = {
        {"bytes overwritten in place",
         [&] {
             const auto [offset, size] = storedAt("t/b.wdp");
             std::fstream data("pack/world.qpk", std::ios::binary | std::ios::in | std::ios::out);
             data.seekp(static_cast<std::streamoff>(offset));
             const std::string zeros(size, '\0');
             data.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
         }},
        {"the data file cut short",
         [&] {
             std::uint64_t end = 0;
             for (const char* name : {"t/a.wdp", "t/b.wdp", "t/c.wdp"}) end = std::max(end, storedAt(name).first);
             fs::resize_file("pack/world.qpk", end + 4);
         }},
    };
    const std::uint64_t listedTime = PL_FileTime_FromUnix(1577836800, 0);  // 2020-01-01, as a list gives it
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all("pack");
        fs::create_directories("pack");
        makeGamePack("world", files);
        writeFile("pack/world.rdch", RdchBytes({{"t/a.wdp", 1}, {"t/b.wdp", 1}, {"t/c.wdp", 1}}));
        writeIndex("0\nt\nworld\n");
        c.damage();
        for (const char* file : {"pack/world.qix", "pack/world.qpk"})
            ASSERT_TRUE(PL_File_SetLastWriteTime(file, listedTime));
        std::optional<CVornPackManager> manager;
        manager.emplace();
        EXPECT_EQ(build(), PL_TextureCacheResult::Failed);
        EXPECT_NE(m_list.GetText().find("pack/world.qpk is damaged"), std::string::npos) << m_list.GetText();
        EXPECT_EQ(packFolderFiles(), (std::vector<std::string>{"Index", "world.qix", "world.qpk", "world.rdch"}));
        for (const char* file : {"pack/world.qix", "pack/world.qpk"}) {
            PL_FileStatus status;
            ASSERT_TRUE(PL_FileSystem_Status(file, &status));
            EXPECT_NE(status.lastWriteTime, listedTime) << file << ": a size and time check would still pass it";
        }

        // The patchers' next check puts the release's pack back.
        fs::remove("pack/world.qix");
        fs::remove("pack/world.qpk");
        makeGamePack("world", files);
        manager.reset();
        manager.emplace();
        EXPECT_EQ(build(), PL_TextureCacheResult::Built) << m_list.GetText();
        EXPECT_EQ(readCache("world").size(), 3u);
    }
}

// Entries of a whole pack that this patcher can never unpack (kept under a key it is not given) are a
// verdict on the texture, the same at every start: a new download would bring the same bytes, so they
// neither fail the cache nor cost the pack its time.
TEST_F(TextureCacheTest, ATextureStoredUnderAKeyThePatcherLacksIsLeftOutAndThePackKeepsItsTime) {
    const std::vector<std::uint8_t> image = EncodeJxr(MakeGradientImage(32, 32, false));
    const std::vector<std::uint8_t> packKey(32, 7);
    const struct {
        const char* name;
        std::function<bool(CVornPack&)> put;
    } cases[] = {
        {"type 3, under a pack key",
         [&](CVornPack& pack) { return pack.Put("t/keyed.wdp", image.data(), image.size(), 3); }},
        {"type 4, per-file key table",
         [&](CVornPack& pack) { return pack.PutStored("t/keyed.wdp", image.data(), image.size(), 4); }},
        {"type 5, per-file key table",
         [&](CVornPack& pack) { return pack.PutStored("t/keyed.wdp", image.data(), image.size(), 5); }},
    };
    const std::uint64_t listedTime = PL_FileTime_FromUnix(1577836800, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all("pack");
        fs::create_directories("pack");
        {
            CVornPack pack;
            ASSERT_TRUE(pack.Create(nullptr, "pack/world", "", false, &packKey));
            ASSERT_TRUE(pack.Put("t/plain.wdp", image.data(), image.size(), 1));
            ASSERT_TRUE(c.put(pack));
        }
        writeFile("pack/world.rdch", RdchBytes({{"t/plain.wdp", 1}, {"t/keyed.wdp", 1}}));
        writeIndex("0\nt\nworld\n");
        for (const char* file : {"pack/world.qix", "pack/world.qpk"}) {
            ASSERT_TRUE(PL_File_SetLastWriteTime(file, listedTime));
        }
        std::optional<CVornPackManager> manager;
        manager.emplace();
        EXPECT_EQ(build(), PL_TextureCacheResult::Built) << m_list.GetText();
        EXPECT_EQ(readCache("world").size(), 1u);
        for (const char* file : {"pack/world.qix", "pack/world.qpk"}) {
            PL_FileStatus status;
            ASSERT_TRUE(PL_FileSystem_Status(file, &status));
            EXPECT_EQ(status.lastWriteTime, listedTime) << file;
        }
    }
}

TEST_F(TextureCacheTest, ThreadsThatCannotStartFailTheCacheWithALineOrServeFewerHelpers) {
    if (!kPL_Test_AddressLimitsHold) GTEST_SKIP() << "sanitizers change what a thread takes";
    makeWorldOfSixTextures();
    m_settings.workers.workers = 4;
    const std::size_t stack = PL_Test_ThreadStackBytes();
    const struct {
        const char* name;
        std::size_t room;  // beyond what the process holds
        PL_TextureCacheResult result;
        const char* line;  // part of the message list
    } cases[] = {
        {"room for no thread", stack / 2, PL_TextureCacheResult::Failed, "the system refused a thread"},
        {"room for two of four helpers", 2 * stack + stack / 2, PL_TextureCacheResult::Built, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 0: as expected; 1: another result or line; 2: an exception got out.
        const int status = PL_Test_RunUnderAddressLimit(c.room, [&] {
            try {
                const PL_TextureCacheResult result = build();
                const bool lineSeen = m_list.GetText().find(c.line) != std::string::npos &&
                                      (*c.line == 0 || m_list.GetText().find("pack/world") != std::string::npos);
                if (result == c.result && lineSeen) return 0;
                std::fprintf(stderr, "%s\n", m_list.GetText().c_str());
                return 1;
            } catch (...) {
                return 2;
            }
        });
        EXPECT_EQ(status, 0);
        if (c.result == PL_TextureCacheResult::Built) {
            EXPECT_EQ(readCache("world").size(), 6u);
        } else {
            EXPECT_EQ(packFolderFiles(), (std::vector<std::string>{"Index", "world.qix", "world.qpk", "world.rdch"}));
        }
    }
}

TEST_F(TextureCacheTest, AGamePackReadThatRunsOutOfMemoryFailsTheCacheButProvesNoDamage) {
    if (!kPL_Test_AddressLimitsHold) GTEST_SKIP() << "sanitizers change what an allocation takes";
    // Zeros pack small: a file of 200 MiB that the limited build below cannot unpack.
    const std::size_t announced = 200u << 20;
    {
        std::unique_ptr<std::uint8_t, decltype(&std::free)> zeros(static_cast<std::uint8_t*>(std::calloc(announced, 1)),
                                                                  &std::free);
        ASSERT_TRUE(zeros);
        CLZObject object;
        ASSERT_TRUE(CLZO::Instance().CompressMemory(object, zeros.get(), announced, CLZO::ELevel::Fast));
        CVornPack pack;
        ASSERT_TRUE(pack.Create(nullptr, "pack/world", "", false, nullptr));
        ASSERT_TRUE(pack.PutStored("t/big.wdp", object.GetBuffer(), object.GetSize(), 1));
    }
    writeFile("pack/world.rdch", RdchBytes({{"t/big.wdp", 1}}));
    writeIndex("0\nt\nworld\n");
    const std::uint64_t listedTime = PL_FileTime_FromUnix(1577836800, 0);
    for (const char* file : {"pack/world.qix", "pack/world.qpk"})
        ASSERT_TRUE(PL_File_SetLastWriteTime(file, listedTime));
    m_settings.workers.workers = 1;
    // 0: failed for want of memory; 1: another result or line; 2: an exception got out.
    const int status = PL_Test_RunUnderAddressLimit(PL_Test_ThreadStackBytes() + (40u << 20), [&] {
        try {
            if (build() == PL_TextureCacheResult::Failed &&
                m_list.GetText().find("memory ran out") != std::string::npos) {
                return 0;
            }
            std::fprintf(stderr, "%s\n", m_list.GetText().c_str());
            return 1;
        } catch (...) {
            return 2;
        }
    });
    EXPECT_EQ(status, 0);
    for (const char* file : {"pack/world.qix", "pack/world.qpk"}) {
        PL_FileStatus status;
        ASSERT_TRUE(PL_FileSystem_Status(file, &status));
        EXPECT_EQ(status.lastWriteTime, listedTime) << file << ": a whole pack was taken for damaged";
    }
    EXPECT_EQ(packFolderFiles(), (std::vector<std::string>{"Index", "world.qix", "world.qpk", "world.rdch"}));
}
