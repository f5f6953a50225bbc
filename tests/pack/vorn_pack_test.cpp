// Packs: writing, reading, slot reuse, the enciphered index, and indexes that cannot be trusted.
#include <chrono>
#include <cstring>
#include <map>

#include "base/byte_order.h"
#include "base/crc32.h"
#include "pack/free_slot_list.h"
#include "pack/lz_object.h"
#include "pack/lzo.h"
#include "pack/pack_index_format.h"
#include "pack/pack_name.h"
#include "pack/vorn_pack.h"
#include "pack_test_support.h"

namespace {

const std::vector<std::uint8_t> kPackKey(32, 0x5A);

}  // namespace

class CVornPackTest : public CPackTest {
protected:
    std::string PackName() const { return Path("game"); }

    bool Open(CVornPack& pack, bool readOnly = false, const std::vector<std::uint8_t>* key = &kPackKey,
              CPackDictionary* dictionary = nullptr) {
        return pack.Create(dictionary, PackName(), "game", readOnly, key);
    }

    std::vector<std::uint8_t> Read(CVornPack& pack, const std::string& name) {
        CMappedFile file;
        const std::uint8_t* data = nullptr;
        if (!pack.Get(file, name, &data)) {
            ADD_FAILURE() << "cannot read " << name << ": " << JoinedLog();
            return {};
        }
        return std::vector<std::uint8_t>(data, data + file.Size());
    }

    std::vector<std::uint8_t> Index() const { return ReadFile(PackName() + ".qix"); }
    std::vector<std::uint8_t> Data() const { return ReadFile(PackName() + ".qpk"); }

    // Writes an index by hand, for indexes this library would never write.
    void WriteIndex(const std::vector<CPackEntry>& entries) {
        WriteFile(PackName() + ".qix", PackIndex_Serialize(entries));
    }

    static CPackEntry Record(std::uint32_t id, const std::string& name, std::uint32_t offset, std::uint32_t size,
                             std::uint32_t capacity, std::uint8_t type = 0) {
        CPackEntry entry;
        entry.id = id;
        std::strncpy(entry.name, name.c_str(), sizeof(entry.name) - 1);
        entry.nameCrc = name.empty() ? 0 : PackName_Crc(name);
        entry.offset = offset;
        entry.storedSize = size;
        entry.capacity = capacity;
        entry.type = type;
        return entry;
    }
};

TEST_F(CVornPackTest, EveryWritableTypeRoundTrips) {
    const std::uint8_t types[] = {0, 1, 2, 3, 9};
    const std::size_t sizes[] = {0, 1, 100, 2048, 5000, 200000};
    {
        CVornPack pack;
        ASSERT_TRUE(Open(pack));
        for (std::uint8_t type : types) {
            for (std::size_t size : sizes) {
                const std::string name = "t" + std::to_string(type) + "/f" + std::to_string(size);
                const auto data = SampleData(size, type % 2 == 0, static_cast<unsigned>(size + type));
                ASSERT_TRUE(pack.Put(name, data.data(), data.size(), type)) << name << JoinedLog();
            }
        }
    }
    CVornPack reopened;
    ASSERT_TRUE(Open(reopened, true));
    for (std::uint8_t type : types) {
        for (std::size_t size : sizes) {
            const std::string name = "t" + std::to_string(type) + "/f" + std::to_string(size);
            if ((type == 1 || type == 2) || size > 0) {
                EXPECT_EQ(Read(reopened, name), SampleData(size, type % 2 == 0, static_cast<unsigned>(size + type)))
                    << name;
            }
            EXPECT_EQ(reopened.Find(name)->type, type);
        }
    }
    // Encoded types do not keep the bytes as given.
    const CPackEntry* type3 = reopened.Find("t3/f5000");
    const auto stored = Data();
    const auto plain = SampleData(5000, false, 5003);
    EXPECT_NE(0, std::memcmp(stored.data() + type3->offset, plain.data(), 2048));
    EXPECT_EQ(0, std::memcmp(stored.data() + type3->offset + 2048, plain.data() + 2048, 5000 - 2048))
        << "only the first 2048 bytes are enciphered";
    EXPECT_TRUE(m_log.empty()) << JoinedLog();
}

TEST_F(CVornPackTest, AnObjectCompressedElsewhereIsStoredAsGivenAndReadsLikeAPut) {
    const auto data = SampleData(70000, true, 7);
    CLZObject object;
    ASSERT_TRUE(CLZO::Instance().CompressMemory(object, data.data(), data.size()));
    const std::vector<std::uint8_t> stored(object.GetBuffer(), object.GetBuffer() + object.GetSize());
    {
        CVornPack pack;
        ASSERT_TRUE(Open(pack));
        ASSERT_TRUE(pack.PutStored("t/stored", stored.data(), stored.size(), 1));
        ASSERT_TRUE(pack.Put("t/put", data.data(), data.size(), 1));
    }
    CVornPack reopened;
    ASSERT_TRUE(Open(reopened, true));
    EXPECT_EQ(Read(reopened, "t/stored"), data);
    const CPackEntry* entry = reopened.Find("t/stored");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->type, 1);
    EXPECT_EQ(entry->storedSize, stored.size());
    const auto file = Data();
    EXPECT_EQ(0, std::memcmp(file.data() + entry->offset, stored.data(), stored.size()));
    EXPECT_EQ(reopened.Find("t/put")->storedCrc, entry->storedCrc);
    EXPECT_TRUE(m_log.empty()) << JoinedLog();
}

TEST_F(CVornPackTest, NamesAreStoredAndFoundInNormalForm) {
    CVornPack pack;
    ASSERT_TRUE(Open(pack));
    const auto data = SampleData(10);
    ASSERT_TRUE(pack.Put("Texture\\Item\\Sword.DDS", data.data(), data.size(), 0));
    const CPackEntry* entry = pack.Find("texture/item/sword.dds");
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->name, "texture/item/sword.dds");
    EXPECT_EQ(entry->nameCrc, PackName_Crc("texture/item/sword.dds"));
    EXPECT_EQ(Read(pack, "TEXTURE/item\\SWORD.dds"), data);

    // Names up to 160 characters are kept; longer ones could never be found again and are refused.
    const std::string longest(160, 'n');
    EXPECT_TRUE(pack.Put(longest, data.data(), data.size(), 0));
    EXPECT_EQ(Read(pack, longest), data);
    EXPECT_FALSE(pack.Put(longest + "x", data.data(), data.size(), 0));
    EXPECT_TRUE(LogHas("longer than 160"));
}

TEST_F(CVornPackTest, NewSlotsReserveTheLengthRoundedDownPlus256) {
    CVornPack pack;
    ASSERT_TRUE(Open(pack));
    const std::pair<std::size_t, std::uint32_t> cases[] = {{256, 512}, {255, 256}, {0, 256}, {1000, 1024}, {1, 256}};
    std::size_t dataSize = 0;
    for (const auto& [length, capacity] : cases) {
        const std::string name = "cap/" + std::to_string(length);
        const auto data = SampleData(length);
        ASSERT_TRUE(pack.Put(name, data.data(), data.size(), 0));
        EXPECT_EQ(pack.Find(name)->capacity, capacity) << length;
        EXPECT_EQ(pack.Find(name)->offset, dataSize) << "appended at the end";
        dataSize += capacity;
        ASSERT_EQ(Data().size(), dataSize) << "data followed by zeros up to the capacity";
    }
    EXPECT_EQ(Index().size(), 12u + 192u * 5);
    EXPECT_EQ(PL_Bytes_ReadLe32(Index().data() + 8), 5u);
}

TEST_F(CVornPackTest, OverwritesInPlaceWhenItFitsAndRelocatesOtherwise) {
    CVornPack pack;
    ASSERT_TRUE(Open(pack));
    const auto small = SampleData(100, true, 1);
    const auto medium = SampleData(200, true, 2);
    const auto large = SampleData(300, true, 3);
    ASSERT_TRUE(pack.Put("a/x", small.data(), small.size(), 0));
    ASSERT_TRUE(pack.Put("a/y", small.data(), small.size(), 0));

    ASSERT_TRUE(pack.Put("a/x", medium.data(), medium.size(), 0));
    EXPECT_EQ(pack.Find("a/x")->offset, 0u);
    EXPECT_EQ(Data().size(), 512u) << "written in place";
    EXPECT_EQ(Read(pack, "a/x"), medium);

    ASSERT_TRUE(pack.Put("a/x", large.data(), large.size(), 0));
    const CPackEntry* moved = pack.Find("a/x");
    EXPECT_EQ(moved->id, 2u) << "the old 256-byte slot is too small for a 512-byte class";
    EXPECT_EQ(moved->offset, 512u);
    EXPECT_FALSE(pack.Entry(0)->IsUsed()) << "the old slot is freed";
    EXPECT_EQ(Read(pack, "a/x"), large);

    // The freed slot is recycled with its id and capacity; its data still goes to the end.
    ASSERT_TRUE(pack.Put("a/z", small.data(), small.size(), 0));
    const CPackEntry* reused = pack.Find("a/z");
    EXPECT_EQ(reused->id, 0u);
    EXPECT_EQ(reused->capacity, 256u);
    EXPECT_EQ(reused->offset, 1024u);
    EXPECT_EQ(Data().size(), 1280u);

    CVornPack reopened;
    ASSERT_TRUE(Open(reopened, true));
    EXPECT_EQ(Read(reopened, "a/x"), large);
    EXPECT_EQ(Read(reopened, "a/y"), small);
    EXPECT_EQ(Read(reopened, "a/z"), small);
}

TEST_F(CVornPackTest, OnlyEntriesNotRewrittenThisSessionAreUnreferenced) {
    const auto data = SampleData(300);
    {
        CVornPack pack;
        ASSERT_TRUE(Open(pack));
        for (const char* name : {"k/keep", "k/change", "k/drop"}) {
            ASSERT_TRUE(pack.Put(name, data.data(), data.size(), 1));
        }
    }
    const auto indexBefore = Index();
    const auto dataBefore = Data();
    CVornPack pack;
    ASSERT_TRUE(Open(pack));
    ASSERT_TRUE(pack.Put("k/keep", data.data(), data.size(), 1));
    EXPECT_EQ(Index(), indexBefore) << "identical content changes nothing on disk";
    EXPECT_EQ(Data(), dataBefore);
    const auto changed = SampleData(250, true, 99);
    ASSERT_TRUE(pack.Put("k/change", changed.data(), changed.size(), 1));

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(pack.DeleteUnreferencedData(), 1u);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Unref File k/drop\n");
    EXPECT_EQ(pack.Find("k/drop"), nullptr);

    CVornPack reopened;
    ASSERT_TRUE(Open(reopened, true));
    EXPECT_EQ(reopened.Find("k/drop"), nullptr);
    EXPECT_EQ(Read(reopened, "k/keep"), data);
    EXPECT_EQ(Read(reopened, "k/change"), changed);
}

TEST_F(CVornPackTest, EncipheredIndexRefusesWritesAndTurnsPlainWhenOpenedWritable) {
    const auto data = SampleData(1000);
    {
        CVornPack pack;
        ASSERT_TRUE(Open(pack));
        ASSERT_TRUE(pack.Put("e/one", data.data(), data.size(), 2));
        ASSERT_TRUE(pack.EncryptIndex());
        EXPECT_EQ(0, std::memcmp(Index().data(), "MCOZ", 4));
        EXPECT_FALSE(pack.Put("e/two", data.data(), data.size(), 0));
        EXPECT_TRUE(LogHas("VornPack::Put : Cannot put to encrypted pack (filename: e/two, DB: " + PackName() + ")"));
        // Deleting would write a plain record into the enciphered file.
        EXPECT_FALSE(pack.Delete(*pack.Find("e/one")));
        EXPECT_FALSE(pack.EncryptIndex()) << "enciphered once only";
    }
    {
        CVornPack readOnly;
        ASSERT_TRUE(Open(readOnly, true));
        EXPECT_TRUE(readOnly.IsIndexEnciphered());
        EXPECT_EQ(Read(readOnly, "e/one"), data);
        EXPECT_EQ(0, std::memcmp(Index().data(), "MCOZ", 4)) << "read-only opening leaves it enciphered";
    }
    CVornPack writable;
    ASSERT_TRUE(Open(writable));
    EXPECT_FALSE(writable.IsIndexEnciphered());
    EXPECT_EQ(0, std::memcmp(Index().data(), "QPKD", 4));
    EXPECT_EQ(Index().size(), 12u + 192u);
    EXPECT_TRUE(writable.Put("e/two", data.data(), data.size(), 0));
    EXPECT_EQ(Read(writable, "e/one"), data);
}

TEST_F(CVornPackTest, AnIndexUnderAnotherKeyIsNeitherReadNorOverwritten) {
    {
        CVornPack pack;
        ASSERT_TRUE(Open(pack));
        const auto data = SampleData(100);
        ASSERT_TRUE(pack.Put("k/a", data.data(), data.size(), 0));
        ASSERT_TRUE(pack.EncryptIndex());
    }
    const auto before = Index();
    CPackKeys otherKeys = CPackKeys::Defaults();
    otherKeys.indexKey[0] ^= 1;
    CVornPack pack(otherKeys);
    ASSERT_TRUE(Open(pack)) << "a load failure does not fail the opening";
    EXPECT_TRUE(LogHas("LZObject: key incorrect"));
    EXPECT_EQ(pack.Find("k/a"), nullptr);
    EXPECT_EQ(Index(), before) << "the unreadable index is not replaced by an empty one";
    const auto data = SampleData(10);
    EXPECT_FALSE(pack.Put("k/b", data.data(), data.size(), 0));
    EXPECT_EQ(Index(), before);
}

TEST_F(CVornPackTest, DamagedIndexesAreReportedAndLeftAlone) {
    std::vector<std::uint8_t> threeEntries = PackIndex_Serialize(
        {Record(0, "a/a", 0, 0, 256), Record(1, "a/b", 256, 0, 256), Record(2, "a/c", 512, 0, 256)});
    threeEntries.resize(500);
    std::vector<std::uint8_t> hugeCount = PackIndex_Serialize({});
    PL_Bytes_WriteLe32(&hugeCount.at(8), 0xFFFFFFFFu);
    std::vector<std::uint8_t> badVersion = PackIndex_Serialize({});
    badVersion.at(4) = 3;
    struct SCase {
        const char* what;
        std::vector<std::uint8_t> index;
        std::string logLine;
    };
    const SCase cases[] = {
        {"short", {'Q', 'P', 'K', 'D', 2, 0}, "Pack index file header error! " + PackName()},
        {"fourcc", {'Q', 'P', 'K', 'X', 2, 0, 0, 0, 0, 0, 0, 0}, "Pack index file fourcc error! " + PackName()},
        {"version", badVersion, "Pack index file version error! " + PackName()},
        {"size", threeEntries, "Pack index file size error! " + PackName() + ", indexCount 3"},
        {"huge count", hugeCount, "Pack index file size error! " + PackName() + ", indexCount -1"},
    };
    for (const SCase& c : cases) {
        m_log.clear();
        WriteFile(PackName() + ".qix", c.index);
        CVornPack pack;
        ASSERT_TRUE(Open(pack)) << c.what;
        EXPECT_TRUE(LogHas(c.logLine)) << c.what << ": " << JoinedLog();
        EXPECT_TRUE(pack.Entries().empty());
        const auto data = SampleData(10);
        EXPECT_FALSE(pack.Put("a/new", data.data(), data.size(), 0)) << c.what;
        EXPECT_FALSE(pack.IsIndexLoaded()) << c.what;
        EXPECT_FALSE(pack.EncryptIndex()) << c.what << ": garbage is not enciphered";
        EXPECT_EQ(ReadFile(PackName() + ".qix"), c.index) << c.what << ": the damaged index stays as it was";
    }
}

TEST_F(CVornPackTest, EntriesThatDoNotMatchTheDataFileFailCleanly) {
    CVornPack writer;
    ASSERT_TRUE(Open(writer));
    const auto data = SampleData(3000);
    ASSERT_TRUE(writer.Put("d/plain", data.data(), data.size(), 1));
    ASSERT_TRUE(writer.Put("d/keyed", data.data(), data.size(), 2));
    ASSERT_TRUE(writer.Put("d/panama", data.data(), data.size(), 3));
    std::vector<CPackEntry> entries = writer.Entries();
    const std::uint32_t dataSize = static_cast<std::uint32_t>(Data().size());
    entries.push_back(Record(3, "d/far", 0xFFFFFF00u, 0x1000, 0x1000));
    entries.push_back(Record(4, "d/long", 0, dataSize + 1, dataSize + 256));
    entries.push_back(Record(5, "d/type4", 0, 16, 256, 4));
    WriteIndex(entries);
    // Damage the object signature of the type-1 entry (it carries no CRC check) and a byte inside the others.
    auto bytes = Data();
    bytes.at(entries[0].offset) ^= 0xFF;
    for (int i = 1; i < 3; ++i) {
        bytes.at(entries[i].offset + 30) ^= 0xFF;
    }
    WriteFile(PackName() + ".qpk", bytes);

    struct SCase {
        const char* name;
        const char* logLine;
    };
    const SCase cases[] = {
        {"d/plain", "Failed to decompress : d/plain"},
        {"d/keyed", "stored CRC mismatch : d/keyed"},
        {"d/panama", "stored CRC mismatch : d/panama"},
        {"d/far", "beyond the data file"},
        {"d/long", "beyond the data file"},
        {"d/type4", "no key for d/type4 (type 4)"},
    };
    CVornPack pack;
    ASSERT_TRUE(Open(pack, true));
    for (const SCase& c : cases) {
        m_log.clear();
        CMappedFile file;
        const std::uint8_t* out = nullptr;
        EXPECT_FALSE(pack.Get(file, c.name, &out)) << c.name;
        EXPECT_TRUE(LogHas(c.logLine)) << c.name << ": " << JoinedLog();
    }
}

TEST_F(CVornPackTest, SlotsFromADamagedIndexNeverReachPastTheDataFile) {
    // Slot 0: a used entry whose capacity claims more than the data file holds; slot 1: a free slot with an
    // impossible capacity; slot 2: a record whose id field names slot 0.
    WriteFile(PackName() + ".qpk", std::vector<std::uint8_t>(512, 0));
    CPackEntry liar = Record(2, "s/liar", 256, 10, 256);
    WriteIndex({Record(0, "s/big", 0, 10, 0xFFFFFF00u), Record(1, "", 0, 0, 0xFFFFFF00u), liar});
    auto rewrite = [&] {
        auto index = Index();
        PL_Bytes_WriteLe32(&index.at(12 + 192 * 2), 0);
        WriteFile(PackName() + ".qix", index);
    };
    rewrite();
    CVornPack pack;
    ASSERT_TRUE(Open(pack));
    const auto data = SampleData(100);
    ASSERT_TRUE(pack.Put("s/big", data.data(), data.size(), 0));
    EXPECT_EQ(pack.Find("s/big")->offset, 512u) << "relocated instead of written over other entries";
    ASSERT_TRUE(pack.Put("s/new", data.data(), data.size(), 0));
    EXPECT_NE(pack.Find("s/new")->id, 1u) << "the impossible free slot is not recycled";
    EXPECT_LT(Data().size(), 4096u);
    const auto newer = SampleData(50, true, 3);
    ASSERT_TRUE(pack.Put("s/liar", newer.data(), newer.size(), 0));
    CVornPack reopened;
    ASSERT_TRUE(Open(reopened, true));
    EXPECT_EQ(Read(reopened, "s/liar"), newer);
    EXPECT_EQ(Read(reopened, "s/big"), data) << "slot 0 was not overwritten by the record of slot 2";
}

TEST_F(CVornPackTest, TypesWithoutTheirKeysAreRefused) {
    const auto data = SampleData(100);
    {
        CVornPack pack;
        ASSERT_TRUE(Open(pack));
        EXPECT_FALSE(pack.Put("x/four", data.data(), data.size(), 4));
        EXPECT_FALSE(pack.Put("x/five", data.data(), data.size(), 5));
        ASSERT_TRUE(pack.Put("x/three", data.data(), data.size(), 3));
    }
    const std::vector<std::uint8_t> shortKey(16, 1);
    for (const std::vector<std::uint8_t>* key : {static_cast<const std::vector<std::uint8_t>*>(nullptr), &shortKey}) {
        m_log.clear();
        CVornPack pack;
        ASSERT_TRUE(Open(pack, false, key));
        CMappedFile file;
        const std::uint8_t* out = nullptr;
        EXPECT_FALSE(pack.Get(file, "x/three", &out));
        EXPECT_FALSE(pack.Put("x/other", data.data(), data.size(), 3));
        EXPECT_TRUE(LogHas("needs a pack key of 32 bytes"));
    }
    CVornPack otherPackKey;
    const std::vector<std::uint8_t> otherKey(32, 0x11);
    ASSERT_TRUE(Open(otherPackKey, true, &otherKey));
    EXPECT_NE(Read(otherPackKey, "x/three"), data) << "the pack key takes part in the cipher";
}

TEST_F(CVornPackTest, TypeZeroIsServedFromTheMappingWithoutACopy) {
    CVornPack pack;
    ASSERT_TRUE(Open(pack));
    const auto first = SampleData(5000, false, 1);
    const auto data = SampleData(70000, false, 2);
    ASSERT_TRUE(pack.Put("z/first", first.data(), first.size(), 0));
    ASSERT_TRUE(pack.Put("z/raw", data.data(), data.size(), 0));
    CMappedFile file;
    const std::uint8_t* out = nullptr;
    ASSERT_TRUE(pack.Get(file, "z/raw", &out));
    EXPECT_TRUE(file.IsMapped());
    EXPECT_EQ(out, file.Data());
    EXPECT_EQ(file.ViewOffset(), pack.Find("z/raw")->offset % CMappedFile::AllocationGranularity());
    EXPECT_EQ(0, std::memcmp(out, data.data(), data.size()));
}

TEST_F(CVornPackTest, AnEmptyEntryReadsAsEmptyNotAsTheWholeDataFile) {
    CVornPack pack;
    ASSERT_TRUE(Open(pack));
    ASSERT_TRUE(pack.Put("z/empty", "", 0, 0));
    const auto other = SampleData(100);
    ASSERT_TRUE(pack.Put("z/other", other.data(), other.size(), 0));
    ASSERT_EQ(pack.Find("z/empty")->offset, 0u);
    CMappedFile file;
    const std::uint8_t* out = nullptr;
    ASSERT_TRUE(pack.Get(file, "z/empty", &out));
    EXPECT_EQ(file.Size(), 0u);
}

TEST_F(CVornPackTest, AFailedIndexEncipheringLeavesThePlainIndex) {
    {
        CVornPack pack;
        ASSERT_TRUE(Open(pack));
        const auto data = SampleData(100);
        ASSERT_TRUE(pack.Put("f/a", data.data(), data.size(), 0));
    }
    const auto before = Index();
    // The enciphered index cannot be written whole.
    EXPECT_TRUE(RunInChild([&] {
        CVornPack pack;
        if (!Open(pack)) {
            return false;
        }
        LimitFileSize(16);
        return !pack.EncryptIndex() && !pack.IsIndexEnciphered() &&
               LogHas("Encryptindex: Cannot write to file! " + PackName() + ".qix");
    }));
    EXPECT_EQ(Index(), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), {}), 2) << "no temporary file is left";
    CVornPack pack;
    ASSERT_TRUE(Open(pack));
    EXPECT_TRUE(pack.Put("f/b", "x", 1, 0));
}

TEST_F(CVornPackTest, AWriteThatFailsLeavesTheIndexLoadableWithItsEntries) {
    // Two entries and many free slots without capacity: the index is larger than the data file, so a
    // file size limit can stop the index while the data still grows.
    const auto a = SampleData(100, true, 1);
    const auto b = SampleData(100, true, 2);
    std::vector<CPackEntry> entries;
    {
        CVornPack pack;
        ASSERT_TRUE(Open(pack));
        ASSERT_TRUE(pack.Put("k/a", a.data(), a.size(), 0));
        ASSERT_TRUE(pack.Put("k/b", b.data(), b.size(), 0));
        entries = pack.Entries();
    }
    for (std::uint32_t id = 2; id < 22; ++id) {
        entries.push_back(Record(id, "", 0, 0, 0));
    }
    struct SCase {
        const char* what;
        rlim_t limit;
        const char* name;
        std::size_t size;
    };
    const SCase cases[] = {
        {"a new record cannot be added", 1024, "k/new", 100},
        {"new data cannot be appended", 600, "k/new", 100},
        {"a relocated entry's record cannot be added", 2048, "k/a", 1000},
        {"a relocated entry's data cannot be appended", 600, "k/a", 1000},
    };
    for (const SCase& c : cases) {
        WriteIndex(entries);
        WriteFile(PackName() + ".qpk", [&] {
            auto bytes = a;
            bytes.resize(256);
            bytes.insert(bytes.end(), b.begin(), b.end());
            bytes.resize(512);
            return bytes;
        }());
        const auto later = SampleData(10, true, 3);
        EXPECT_TRUE(RunInChild([&] {
            CVornPack pack;
            if (!Open(pack)) {
                return false;
            }
            const auto big = SampleData(c.size, false, 4);
            LimitFileSize(c.limit);
            const bool failed = !pack.Put(c.name, big.data(), big.size(), 0);
            LimitFileSize(RLIM_INFINITY);
            // The failed slot is gone from memory too: the next write goes where the index expects it.
            const bool unchanged = pack.Entries().size() == 22 && pack.Find("k/new") == nullptr &&
                                   pack.Find("k/a") != nullptr && pack.Find("k/a")->offset == 0;
            return failed && unchanged && pack.Put("k/later", later.data(), later.size(), 0);
        })) << c.what;
        CVornPack reopened;
        ASSERT_TRUE(Open(reopened, true)) << c.what;
        ASSERT_TRUE(reopened.IsIndexLoaded()) << c.what << ": " << JoinedLog();
        EXPECT_EQ(Read(reopened, "k/a"), a) << c.what;
        EXPECT_EQ(Read(reopened, "k/b"), b) << c.what;
        EXPECT_EQ(Read(reopened, "k/later"), later) << c.what;
        EXPECT_EQ(reopened.Find("k/new"), nullptr) << c.what;
    }
}

TEST_F(CVornPackTest, InPlaceWritesNeverReachAnotherEntrysBytes) {
    // Indexes this library would not write: every entry reads a's bytes (or nothing) before the puts.
    const auto a = SampleData(100, true, 1);
    struct SCase {
        const char* what;
        std::vector<CPackEntry> index;
        std::vector<std::pair<std::string, std::vector<std::uint8_t>>> puts;
    };
    auto at = [](CPackEntry entry, std::uint32_t storedCrc) {
        entry.storedCrc = storedCrc;
        return entry;
    };
    const SCase cases[] = {
        {"two records share bytes",
         {Record(0, "o/a", 0, 100, 256), Record(1, "o/b", 0, 100, 256)},
         {{"o/b", SampleData(50, true, 5)}}},
        {"a record past the data file, then a relocation to there",
         {Record(0, "o/a", 0, 100, 256), Record(1, "o/b", 256, 100, 256)},
         {{"o/a", SampleData(300, true, 6)}, {"o/b", SampleData(50, true, 7)}}},
        {"identical content under a record that shares bytes",
         {Record(0, "o/a", 0, 100, 256), at(Record(1, "o/b", 0, 100, 256), PL_Crc32(a.data(), a.size()))},
         {{"o/b", a}, {"o/a", SampleData(50, true, 8)}}},
    };
    for (const SCase& c : cases) {
        WriteIndex(c.index);
        std::vector<std::uint8_t> data = a;
        data.resize(256);
        WriteFile(PackName() + ".qpk", data);
        std::map<std::string, std::vector<std::uint8_t>> expected{{"o/a", a}, {"o/b", a}};
        {
            CVornPack pack;
            ASSERT_TRUE(Open(pack)) << c.what;
            for (const auto& [name, content] : c.puts) {
                ASSERT_TRUE(pack.Put(name, content.data(), content.size(), 0)) << c.what;
                expected[name] = content;
            }
        }
        CVornPack reopened;
        ASSERT_TRUE(Open(reopened, true));
        for (const auto& [name, content] : expected) {
            EXPECT_EQ(Read(reopened, name), content) << c.what << ": " << name;
        }
    }
}

TEST_F(CVornPackTest, IdenticalContentIsSkippedOnlyUnderTheSameType) {
    const auto data = SampleData(100);
    struct SCase {
        const char* what;
        std::uint8_t storedType;  // the type byte as the index has it
        std::uint8_t putType;
    };
    const SCase cases[] = {
        {"a damaged type byte is mended", 2, 0},
        {"the same bytes under another type take that type", 0, 9},
    };
    for (const SCase& c : cases) {
        std::filesystem::remove(PackName() + ".qix");
        std::filesystem::remove(PackName() + ".qpk");
        {
            CVornPack pack;
            ASSERT_TRUE(Open(pack));
            ASSERT_TRUE(pack.Put("t/a", data.data(), data.size(), 0));
        }
        auto index = Index();
        index.at(12 + 188) = c.storedType;
        WriteFile(PackName() + ".qix", index);
        {
            CVornPack pack;
            ASSERT_TRUE(Open(pack));
            ASSERT_TRUE(pack.Put("t/a", data.data(), data.size(), c.putType)) << c.what;
            EXPECT_EQ(pack.Find("t/a")->type, c.putType) << c.what;
        }
        CVornPack reopened;
        ASSERT_TRUE(Open(reopened, true));
        EXPECT_EQ(reopened.Find("t/a")->type, c.putType) << c.what;
        EXPECT_EQ(Read(reopened, "t/a"), data) << c.what;
    }
}

TEST_F(CVornPackTest, CreatingAgainStartsOver) {
    const auto data = SampleData(600);
    CVornPack pack;
    ASSERT_TRUE(pack.Create(nullptr, Path("first"), "", false, &kPackKey));
    ASSERT_TRUE(pack.Put("r/a", data.data(), 300, 0));
    ASSERT_TRUE(pack.Put("r/b", data.data(), 300, 0));
    ASSERT_TRUE(pack.Put("r/a", data.data(), 600, 0));  // relocated: its old slot is free now
    ASSERT_TRUE(pack.Create(nullptr, PackName(), "", false, nullptr));
    EXPECT_TRUE(pack.Entries().empty());
    EXPECT_EQ(pack.Find("r/b"), nullptr);
    EXPECT_FALSE(pack.Put("r/three", data.data(), data.size(), 3)) << "the first pack's key is not kept";
    ASSERT_TRUE(pack.Put("r/c", data.data(), 10, 0));
    EXPECT_EQ(pack.Find("r/c")->id, 0u) << "no free slot of the first pack is reused";
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(pack.DeleteUnreferencedData(), 0u);
    ::testing::internal::GetCapturedStdout();
    CVornPack reopened;
    ASSERT_TRUE(Open(reopened, true));
    ASSERT_EQ(reopened.Entries().size(), 1u);
    EXPECT_EQ(Read(reopened, "r/c"), std::vector<std::uint8_t>(data.begin(), data.begin() + 10));
}

TEST_F(CVornPackTest, TypeThreeEntriesReadUnderEverySpellingOfTheirName) {
    const auto data = SampleData(3000, false);
    {
        CVornPack pack;
        ASSERT_TRUE(Open(pack));
        ASSERT_TRUE(pack.Put("Dir\\Texture.DDS", data.data(), data.size(), 3));
    }
    CVornPack pack;
    ASSERT_TRUE(Open(pack, true));
    for (const char* spelling : {"dir/texture.dds", "DIR/TEXTURE.DDS", "Dir\\Texture.DDS"}) {
        EXPECT_EQ(Read(pack, spelling), data) << spelling;
    }
}

TEST_F(CVornPackTest, ReadOnlyPacksNeedTheirFilesAndAreNotWritten) {
    CVornPack missing;
    EXPECT_FALSE(Open(missing, true));
    EXPECT_TRUE(LogHas("Cannot open pack index file!"));
    EXPECT_FALSE(std::filesystem::exists(PackName() + ".qix"));
    {
        CVornPack created;
        ASSERT_TRUE(Open(created));
    }
    EXPECT_EQ(Index(), PackIndex_Serialize({}));
    CVornPack readOnly;
    ASSERT_TRUE(Open(readOnly, true));
    EXPECT_FALSE(readOnly.Put("r/a", "x", 1, 0));
}

TEST_F(CVornPackTest, WriteLogRecordsWritesAndOverwrites) {
    PackWriteLog_SetFileName(Path("write.log"));
    {
        CVornPack pack;
        ASSERT_TRUE(Open(pack));
        ::testing::internal::CaptureStdout();
        ASSERT_TRUE(pack.Put("w/a", "one", 3, 1));
        ASSERT_TRUE(pack.Put("w/a", "two", 3, 0));
        ::testing::internal::GetCapturedStdout();
    }
    PackWriteLog_SetFileName("");
    const auto log = ReadFile(Path("write.log"));
    EXPECT_EQ(std::string(log.begin(), log.end()), "Write[type:1] w/a\nOverwrite[type:0] w/a\n");
}

TEST_F(CVornPackTest, DictionaryKeepsFirstEntriesOrReplacesThemWithAPackKey) {
    // Two different normal-form names with the same CRC (found by a birthday search).
    const std::string first = "c/uejgtcuo";
    const std::string second = "c/iiwucoup";
    ASSERT_EQ(PackName_Crc(first), PackName_Crc(second));
    const auto a = SampleData(10, true, 1);
    const auto b = SampleData(10, true, 2);
    for (const char* pack : {"one", "two"}) {
        CVornPack writer;
        ASSERT_TRUE(writer.Create(nullptr, Path(pack), "", false, nullptr));
        const auto& content = std::string(pack) == "one" ? a : b;
        ASSERT_TRUE(writer.Put("same/name", content.data(), content.size(), 0));
        ASSERT_TRUE(writer.Put(std::string(pack) == "one" ? first : second, content.data(), content.size(), 0));
    }
    for (bool replacing : {false, true}) {
        m_log.clear();
        CPackDictionary dictionary;
        CVornPack one;
        CVornPack two;
        const std::vector<std::uint8_t>* key = replacing ? &kPackKey : nullptr;
        ASSERT_TRUE(one.Create(&dictionary, Path("one"), "", true, key));
        ASSERT_TRUE(two.Create(&dictionary, Path("two"), "", true, key));
        EXPECT_EQ(dictionary.at(PackName_Crc("same/name")).pack, replacing ? &two : &one);
        EXPECT_EQ(dictionary.at(PackName_Crc(first)).pack, &one) << "a different name never replaces";
        EXPECT_EQ(LogHas("NAME_COLLISION: OLD: " + first + " NEW: " + second), replacing) << JoinedLog();
    }
}

TEST_F(CVornPackTest, AnOverwriteKilledBetweenRecordAndDataIsRepairedByTheNextPut) {
    const auto before = SampleData(3000, true, 1);
    const auto after = SampleData(3000, true, 2);
    for (const std::uint8_t type : {0, 1}) {
        std::filesystem::remove(PackName() + ".qix");
        std::filesystem::remove(PackName() + ".qpk");
        std::vector<std::uint8_t> oldData;
        {
            CVornPack pack;
            ASSERT_TRUE(Open(pack));
            ASSERT_TRUE(pack.Put("t/a", before.data(), before.size(), type));
            oldData = Data();
            ASSERT_TRUE(pack.Put("t/a", after.data(), after.size(), type));
            ASSERT_EQ(Data().size(), oldData.size()) << "the overwrite went in place";
        }
        // What a kill leaves after the new record reached the index and before its data reached the data file.
        WriteFile(PackName() + ".qpk", oldData);
        {
            CVornPack pack;
            ASSERT_TRUE(Open(pack));
            ASSERT_TRUE(pack.Put("t/a", after.data(), after.size(), type));
        }
        CVornPack reopened;
        ASSERT_TRUE(Open(reopened, true));
        EXPECT_EQ(Read(reopened, "t/a"), after) << "type " << int(type);
    }
}

TEST_F(CVornPackTest, OnlyOneWriterAtATimeAndReadersAnyTime) {
    const auto data = SampleData(100);
    CVornPack first;
    ASSERT_TRUE(Open(first));
    ASSERT_TRUE(first.Put("t/a", data.data(), data.size(), 0));
    CVornPack second;
    EXPECT_FALSE(Open(second));
    EXPECT_TRUE(second.IsHeldElsewhere());
    EXPECT_TRUE(LogHas("is being written by another process")) << JoinedLog();
    CVornPack reader;
    ASSERT_TRUE(Open(reader, true));
    EXPECT_EQ(Read(reader, "t/a"), data);
    // The lock goes with the pack object; a killed writer's lock goes with its process.
    first.Create(nullptr, Path("other"), "", false, nullptr);
    ASSERT_TRUE(Open(second));
    EXPECT_FALSE(second.IsHeldElsewhere());
    EXPECT_TRUE(RunInChild([&] {
        CVornPack inChild;
        return !Open(inChild) && inChild.IsHeldElsewhere();
    }));
}

TEST_F(CVornPackTest, ClearLeavesAnEmptyWritablePack) {
    const auto data = SampleData(5000);
    CVornPack pack;
    ASSERT_TRUE(Open(pack));
    ASSERT_TRUE(pack.Put("t/a", data.data(), data.size(), 1));
    ASSERT_TRUE(pack.Clear());
    EXPECT_TRUE(pack.Entries().empty());
    EXPECT_EQ(Data().size(), 0u);
    ASSERT_TRUE(pack.Put("t/b", data.data(), 10, 0));
    CVornPack reopened;
    ASSERT_TRUE(Open(reopened, true));
    ASSERT_EQ(reopened.Entries().size(), 1u);
    EXPECT_EQ(reopened.Find("t/a"), nullptr);
    CVornPack readOnly;
    ASSERT_TRUE(Open(readOnly, true));
    EXPECT_FALSE(readOnly.Clear());
}

TEST(CFreeSlotList, TheOldestFittingSlotIsFoundWithoutWalkingTheSmallOnes) {
    CFreeSlotList list;
    for (const auto& [id, capacity] : {std::pair{1u, 300u}, {2u, 100u}, {3u, 500u}, {4u, 300u}}) {
        list.Push(id, capacity);
    }
    const std::uint32_t any = 0xFFFFFFFFu;
    const auto idFor = [&](std::uint32_t least, std::uint32_t most) {
        const std::size_t at = list.FindOldest(least, most);
        return at == CFreeSlotList::npos ? 0u : list.IdAt(at);
    };
    EXPECT_EQ(idFor(0, any), 1u);
    EXPECT_EQ(idFor(200, any), 1u);
    EXPECT_EQ(idFor(301, any), 3u);
    EXPECT_EQ(idFor(501, any), 0u);
    EXPECT_EQ(idFor(301, 400), 0u) << "a slot past the bound is not taken";
    list.Remove(list.FindOldest(200, any));
    EXPECT_EQ(idFor(200, any), 3u);
    EXPECT_EQ(idFor(200, 400), 4u);
    EXPECT_EQ(list.Size(), 3u);

    // Many freed slots too small for the entries that come: each search skips them as a whole.
    CFreeSlotList many;
    for (std::uint32_t id = 0; id < 200000; ++id) {
        many.Push(id, 256);
    }
    many.Push(200000, 40000);
    const auto start = std::chrono::steady_clock::now();
    std::size_t found = 0;
    for (int i = 0; i < 20000; ++i) {
        found += many.FindOldest(30000, any) != CFreeSlotList::npos;
    }
    EXPECT_EQ(found, 20000u);
    // Walking the small slots each time would take billions of steps.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(CVornPackTest, StoredBytesLieInsideTheDataFileUntilItIsCutShort) {
    // The data file's size from the end of the last entry's stored bytes (a slot's spare room lies past it).
    const struct {
        const char* name;
        int entries;
        std::int64_t fromStoredEnd;
        bool within;
    } cases[] = {
        {"a whole pack without its spare room", 3, 0, true},
        {"an empty pack", 0, 0, true},
        {"one stored byte gone", 3, -1, false},
        {"half gone", 3, -2500, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint64_t storedEnd = 0;
        {
            CVornPack writer;
            ASSERT_TRUE(Open(writer));
            ASSERT_TRUE(writer.Clear());
            for (int i = 0; i < c.entries; ++i) {
                const auto data = SampleData(1700 + i);
                ASSERT_TRUE(writer.PutStored("d/" + std::to_string(i), data.data(), data.size(), 0));
            }
            for (const CPackEntry& entry : writer.Entries()) {
                storedEnd = std::max<std::uint64_t>(storedEnd, std::uint64_t(entry.offset) + entry.storedSize);
            }
        }
        std::filesystem::resize_file(PackName() + ".qpk", std::uint64_t(std::int64_t(storedEnd) + c.fromStoredEnd));
        CVornPack pack;
        ASSERT_TRUE(Open(pack, true));
        EXPECT_EQ(pack.StoredBytesWithinDataFile(), c.within);
    }
}
