#pragma once
// The string table file: <any-root><string key="KEY">text</string>...</any-root>, UTF-8.
// Loading it is PL_LocaleTable::Load (base/locale_table.h), defined beside this.

#include <string_view>

class PL_MessageList;

// Adds the string elements of an already read document to the locale table.
bool PL_LocaleFile_Parse(std::string_view bytes, PL_MessageList* list);
