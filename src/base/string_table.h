#pragma once
// Key hashing and the typed key/value table.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

// Hash of a key over its UTF-16 code units: h = ((h << 8) | c) mod 0xFFFFFD, x ^= c, result
// (x << 24) | h. The top byte is the low byte of the XOR of all units; an empty key hashes to 0.
std::uint32_t PL_HashKey(std::u16string_view key);
std::uint32_t PL_HashKey(std::string_view utf8Key);

// A key as handed to the typed table: its text and its hash, computed on first use.
struct PL_StringKey {
    PL_StringKey(std::string_view text) : text(text) {}
    PL_StringKey(const char* text) : text(text) {}
    std::uint32_t Hash() const;

    std::string text;
    mutable std::uint32_t hash = 0;
};

// Readers of the typed getters, usable on their own.
int PL_Text_ReadInt(std::string_view text);
float PL_Text_ReadFloat(std::string_view text);
bool PL_Text_ReadBool(std::string_view text);

// A hash map from key hash to text with typed getters. Two keys with the same hash share one entry.
class PL_TStringTable {
public:
    explicit PL_TStringTable(size_t initialBuckets = 32);
    virtual ~PL_TStringTable() = default;

    virtual std::string GetString(const PL_StringKey& key, std::string_view defaultText) const;
    virtual float GetFloat(const PL_StringKey& key, float defaultValue) const;
    virtual int GetInt(const PL_StringKey& key, int defaultValue) const;
    virtual bool GetBool(const PL_StringKey& key, bool defaultValue) const;

    // Replaces the text of the key or inserts it.
    void Set(const PL_StringKey& key, std::string_view text);
    // Inserts unless the key's hash is present; returns whether it inserted.
    bool Insert(const PL_StringKey& key, std::string_view text);
    const std::string* Find(const PL_StringKey& key) const;

private:
    std::unordered_map<std::uint32_t, std::string> m_map;
};
