#pragma once
// The publisher's minisign key pair: made by --make-key, read by --sign. A password-protected secret
// key takes its password from SWARMFIX_KEY_PASSWORD when that is set, otherwise from the terminal;
// with neither, it cannot be used. Files from `minisign -G` work the same way.

#include <cstdio>
#include <string>

#include "patch/selfupdate/minisign.h"

constexpr const char* kPL_KeyPasswordVariable = "SWARMFIX_KEY_PASSWORD";
// "interactive" makes a password-protected key with a cheap derivation (tests only; minisign's
// default costs about 1 GiB of memory and seconds of time, and that is what keys get otherwise).
constexpr const char* kPL_KeyCostVariable = "SWARMFIX_KEY_KDF";

// Reads the secret key at path; false with *problem when it cannot be read or decrypted.
bool PL_SigningKey_Load(const std::string& path, PL_MinisignSecretKey& key, std::string& problem);

// Writes a new pair: the secret key to path and the public key to path with ".pub" in place of a
// ".key" ending (or added). Existing files are never overwritten. Without noPassword the secret key is
// encrypted with the password (asked twice on a terminal). Tells out what was written and the line
// that goes into Swarmfix.url.xml.
bool PL_SigningKey_Make(const std::string& path, bool noPassword, std::FILE* out, std::string& problem);

// Where PL_SigningKey_Make writes the public key of the secret key file at path.
std::string PL_SigningKey_PublicPath(const std::string& path);
