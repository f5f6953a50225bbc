/*
 * Turns configuration records into one line of text through PrintTo overloads, which GoogleTest
 * calls when it prints a value of that type in a failed expectation.
 */
#pragma once
// Readable forms of the configuration records, so a failed comparison shows which field differs.

#include <ostream>
#include <string>
#include <vector>

#include "patch/config_fields.h"
#include "patch/patch_config.h"

inline void PrintTo(const std::vector<int>& list, std::ostream* out) {
    *out << '[';
    for (size_t i = 0; i < list.size(); ++i) *out << (i ? "," : "") << list[i];
    *out << ']';
}

inline void PrintTo(const PL_PatchConfig& c, std::ostream* out) {
    *out << '{';
    // Driven by the field table, so a field added there is printed without a change here.
    for (const PL_ConfigField& field : PL_ConfigFields()) {
        *out << field.memberName << "='" << PL_ConfigField_Show(field, c) << "' ";
    }
    *out << '}';
}

// The members are named by hand, unlike those of PL_PatchConfig: a new one has to be added here,
// or items differing only in it print alike.
inline void PrintTo(const PL_PatchItem& i, std::ostream* out) {
    *out << "{torrentUrl='" << i.torrentUrl << "' randomStart=" << i.randomStart << " webSeeds=[";
    for (size_t n = 0; n < i.webSeedUrls.size(); ++n) *out << (n ? "," : "") << '\'' << i.webSeedUrls[n] << '\'';
    *out << "] triggerTime=" << i.webSeedTriggerTime << " triggerBandwidth=" << i.webSeedTriggerBandwidth
         << " crcPatchUrl='" << i.crcPatchUrl << "' crcVersion='" << i.crcVersion << "'}";
}

inline void PrintTo(const PL_DeleteInfo& d, std::ostream* out) {
    *out << "{path='" << d.path << "' afterPatch=" << d.afterPatch << '}';
}
