#include "base/locale_table.h"

#include <atomic>
#include <mutex>

#include "base/string_table.h"

namespace {
std::atomic<PL_LocaleTable*> g_instance{nullptr};
std::mutex g_instanceLock;
}  // namespace

PL_LocaleTable::PL_LocaleTable() : m_table(new PL_TStringTable(8)) {}

PL_LocaleTable::~PL_LocaleTable() { delete m_table; }

PL_LocaleTable& PL_LocaleTable::Instance() {
    PL_LocaleTable* table = g_instance.load(std::memory_order_acquire);
    if (table) {
        return *table;
    }
    std::lock_guard<std::mutex> guard(g_instanceLock);
    // Checked again because another thread may have created the table while this one waited for
    // the lock; relaxed is enough since the mutex already orders the accesses.
    table = g_instance.load(std::memory_order_relaxed);
    if (!table) {
        table = new PL_LocaleTable;
        g_instance.store(table, std::memory_order_release);
    }
    return *table;
}

void PL_LocaleTable::Destroy() {
    std::lock_guard<std::mutex> guard(g_instanceLock);
    delete g_instance.exchange(nullptr, std::memory_order_acq_rel);
}

std::string PL_LocaleTable::Get(std::string_view key) {
    const std::string* text = Instance().m_table->Find(PL_StringKey(key));
    return text ? *text : std::string(key);
}

std::string PL_LocaleTable::FormatArgs(std::string_view key, std::span<const PL_FormatArg> args) {
    const std::string* text = Instance().m_table->Find(PL_StringKey(key));
    return text ? PL_FormatArgs(*text, args) : PL_FormatValues(key, args);
}

void PL_LocaleTable::Set(std::string_view key, std::string_view text) {
    Instance().m_table->Set(PL_StringKey(key), text);
}

bool PL_LocaleTable::Insert(std::string_view key, std::string_view text) {
    return Instance().m_table->Insert(PL_StringKey(key), text);
}

bool PL_LocaleTable::Contains(std::string_view key) { return Instance().m_table->Find(PL_StringKey(key)) != nullptr; }
