#include "publish/patch_document.h"

std::string PL_Xml_EscapeAttribute(const std::string& value) {
    std::string out;
    for (const char c : value) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string PL_PatchDocument_Text(const PL_PatchDocument& document) {
    std::string base = document.baseUrl;
    if (base.empty() || base.back() != '/') {
        base += '/';
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<torrent_config save_dir=\"" + PL_Xml_EscapeAttribute(document.saveDir) + "\">\n"
           "  <foreground_patch crcpatch_url=\"" + PL_Xml_EscapeAttribute(base) + "\" crcversion=\"" +
           PL_Xml_EscapeAttribute(document.version) + "\"/>\n"
           "</torrent_config>\n";
}
