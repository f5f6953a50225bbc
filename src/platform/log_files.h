#pragma once
// Opens the diagnostic log's files, "<base>.stderr.log" and "<base>.stdout.log", in place of any open
// ones. A file that cannot be made is reported the way every other line is, and its lines go to the
// consoles only.

#include <string>

void PL_Log_OpenFile(const std::string& basePath);
