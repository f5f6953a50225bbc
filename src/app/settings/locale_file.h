#pragma once
// The string table file: <any-root><string key="KEY">text</string>...</any-root>, UTF-8, loaded into
// the process-wide locale table (base/locale_table.h).

#include <string>
#include <string_view>

class PL_MessageList;

// Adds the string elements of an already read document to the locale table.
bool PL_LocaleFile_Parse(std::string_view bytes, PL_MessageList* list);
// Adds the string elements of the file (read from the embedded archive, else disk) to the table.
bool PL_LocaleFile_Load(PL_MessageList* list, const std::string& path);
