#pragma once
// The process-wide environment object: lives exactly as long as the application object and records
// what the machine is (the memory-mapping granularity among it).

#include <cstddef>

#include "base/string_table.h"

// Base that registers the object as the single instance of T while it lives.
template <typename T>
class PL_TPointerSingleton {
public:
    // The base pointer is stored: T is not constructed yet here, so no cast to it is made before use.
    PL_TPointerSingleton() { s_instance = this; }
    virtual ~PL_TPointerSingleton() {
        if (s_instance == this) {
            s_instance = nullptr;
        }
    }
    PL_TPointerSingleton(const PL_TPointerSingleton&) = delete;
    PL_TPointerSingleton& operator=(const PL_TPointerSingleton&) = delete;

    static T* Instance() { return static_cast<T*>(s_instance); }

private:
    static inline PL_TPointerSingleton* s_instance = nullptr;
};

class PL_Environment : public PL_TPointerSingleton<PL_Environment>, public PL_TStringTable {
public:
    PL_Environment();
    ~PL_Environment() override = default;

    // The environment answers every typed lookup with its default.
    std::string GetString(const PL_StringKey& key, std::string_view defaultText) const override;
    float GetFloat(const PL_StringKey& key, float defaultValue) const override;
    int GetInt(const PL_StringKey& key, int defaultValue) const override;
    bool GetBool(const PL_StringKey& key, bool defaultValue) const override;

    // Offsets of memory mappings must be multiples of this (the page size here).
    size_t AllocationGranularity() const { return m_allocationGranularity; }
    // Tests use this to exercise mappings at other granularities (a multiple of the page size).
    void SetAllocationGranularity(size_t granularity) { m_allocationGranularity = granularity; }

    // The granularity in force: the environment's, or the page size when none exists.
    static size_t CurrentAllocationGranularity();

private:
    size_t m_allocationGranularity;
};
