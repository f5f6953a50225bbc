#pragma once
// Text from outside (server answers, configuration values, file names from lists and torrents, the
// deployment's string table) on its way to a terminal or a log. Control characters would let that text move
// the cursor, clear the screen, set the window title or forge lines, so each is written in a visible
// escaped form: C0 controls, DEL and bytes that are not valid UTF-8 as \xHH, C1 controls (U+0080 to
// U+009F) as \u00HH. Everything else, non-ASCII letters included, stays as it is.

#include <string>
#include <string_view>

enum class PL_LineEnds {
    Escape,  // the text is one line (a status line, a URL)
    Keep,    // the text is made of lines ("\n" between them); every other control is still escaped
};

std::string PL_Text_Printable(std::string_view text, PL_LineEnds lineEnds = PL_LineEnds::Escape);
