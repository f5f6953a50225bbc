#pragma once
// What a torrent item takes from its URL and the clock before anything is fetched.

#include <cstdint>
#include <string>

// The torrent's name: the text behind the URL's last "/" up to its last "." (or to the end when no "."
// follows); empty when the URL has no "/". A backslash also ends a folder, so the name is always a plain
// file name: it names the fast-resume file inside the temp folder.
std::string PL_TorrentName_FromUrl(const std::string& url);
bool PL_TorrentName_HasName(const std::string& url);

// The ending of a torrent's fast-resume file in the temporary folder (the name itself: resume_file.h).
constexpr const char* kPL_FastResumeSuffix = ".fastresume";
// Removes every fast-resume file directly inside the folder and nothing else (the partial objects of
// the CRC patcher and the logs stay); the number removed.
int PL_TorrentResume_RemoveAll(const std::string& tempFolder);

// The random start: a whole number drawn uniformly from 1 to randomStart by the minimal-standard
// generator (multiplier 48271, modulus 2^31 - 1) seeded with the seconds given; the item runs only on a
// draw of 1. A randomStart of 0 always runs.
bool PL_RandomStart_Runs(int randomStart, std::int64_t seedSeconds);
