#pragma once

#include <functional>
#include <string>

// The pack log: every failure of the pack library leaves one line here. Lines go to standard error as
// "MMDD hh:mm:sssss :: message" unless the host installs its own sink (a host with its own log, or a test).
void log_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Replaces the destination of pack-log lines; an empty function restores standard error. The sink receives
// the message without the time stamp and without the line end.
void PackLog_SetSink(std::function<void(const std::string&)> sink);

// The pack write log records every entry that Put writes. It is active only once a file name has been set;
// the file is opened on first use, each line is appended to it and echoed to standard output.
void PackWriteLog_SetFileName(const std::string& fileName);
void write_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
