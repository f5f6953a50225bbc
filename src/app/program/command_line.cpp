#include "app/program/command_line.h"

#include <wx/cmdline.h>
#include <wx/msgout.h>

#include <cstdio>

namespace {

std::string utf8(const wxString& s) { return std::string(s.utf8_str()); }
PL_CommandLineResult parse(int argc, char** argv, PL_CommandLineOptions& options);

}  // namespace

void PL_CommandLine_Describe(wxCmdLineParser& parser) {
    constexpr int optional = wxCMD_LINE_PARAM_OPTIONAL;
    static const wxCmdLineEntryDesc table[] = {
        {wxCMD_LINE_OPTION, "p", "prefix", "set url prefix", wxCMD_LINE_VAL_STRING, optional},
        {wxCMD_LINE_OPTION, "u", "update",
         "end this user's running copies of the file given, copy this program over it, start the copy "
         "with -s and end (the self-update's hand-over)",
         wxCMD_LINE_VAL_STRING, optional},
        {wxCMD_LINE_SWITCH, "s", "spawned",
         "started by -u: remove the downloaded new patcher once the "
         "configuration is read",
         wxCMD_LINE_VAL_NONE, optional},
        {wxCMD_LINE_SWITCH, "v", "version", "get app version", wxCMD_LINE_VAL_NONE, optional},
        {wxCMD_LINE_SWITCH, "n", "no-data-patch", "start without patching the game data", wxCMD_LINE_VAL_NONE,
         optional},
        {wxCMD_LINE_SWITCH, "a", "auto-start", "start with no button click", wxCMD_LINE_VAL_NONE, optional},
        {wxCMD_LINE_SWITCH, "c", "client-pause", "passing argument(--pause-before-create-window) to client",
         wxCMD_LINE_VAL_NONE, optional},
        {wxCMD_LINE_OPTION, "param", "param", "passing argument(--openid-authkey) to client", wxCMD_LINE_VAL_STRING,
         optional},
        {wxCMD_LINE_SWITCH, "ULL", "NULL", "ignore string", wxCMD_LINE_VAL_NONE, optional},
        {wxCMD_LINE_SWITCH, nullptr, "console", "run in the terminal, without a window", wxCMD_LINE_VAL_NONE, optional},
        {wxCMD_LINE_SWITCH, nullptr, "accept-notice", "accept the notice without asking (with --console)",
         wxCMD_LINE_VAL_NONE, optional},
        {wxCMD_LINE_SWITCH, nullptr, "verify",
         "check the game files: compare every listed file by its content, whatever its size and time, and "
         "repair what differs",
         wxCMD_LINE_VAL_NONE, optional},
        {wxCMD_LINE_SWITCH, nullptr, "help", "show this text and end", wxCMD_LINE_VAL_NONE, wxCMD_LINE_OPTION_HELP},
        wxCMD_LINE_DESC_END,
    };
    parser.SetDesc(table);
    parser.AddUsageText(
        "\nWith --console, -a starts the game once the run has ended well; -c and -param need -a there.\n"
        "Exit codes with --console: 0 success, 1 failure (the error on stderr), 2 another patcher runs,\n"
        "130 interrupted.");
    // Both N and - introduce an option (so a bare NULL reads as the ignored switch ULL); the dash comes
    // first because the usage text shows options with the first switch character.
    parser.SetSwitchChars("-N");
}

PL_CommandLineResult PL_CommandLine_Parse(int argc, char** argv, PL_CommandLineOptions& options) {
    // No application object exists yet: the parser's usage and error texts go to stderr.
    static wxMessageOutputStderr stderrOutput;
    wxMessageOutput* previous = wxMessageOutput::Set(&stderrOutput);
    const PL_CommandLineResult result = parse(argc, argv, options);
    wxMessageOutput::Set(previous);
    return result;
}

namespace {

PL_CommandLineResult parse(int argc, char** argv, PL_CommandLineOptions& options) {
    wxCmdLineParser parser(argc, argv);
    PL_CommandLine_Describe(parser);
    const int parsed = parser.Parse(false);
    if (parsed == -1) {
        // Asked for: the usage is the program's output.
        std::fputs(parser.GetUsageString().utf8_str(), stdout);
        std::fflush(stdout);
        return PL_CommandLineResult::HelpShown;
    }
    if (parsed != 0) {
        parser.Usage();
        return PL_CommandLineResult::Invalid;
    }
    parser.SetSwitchChars("-");
    wxString value;
    if (parser.Found("p", &value)) options.urlPrefix = utf8(value);
    options.spawned = parser.Found("s");
    options.version = parser.Found("v");
    options.update = parser.Found("u", &value);
    if (options.update) options.updateTarget = utf8(value);
    options.noDataPatch = parser.Found("n");
    options.autoStart = parser.Found("a");
    options.clientPause = parser.Found("c");
    if (parser.Found("param", &value)) options.openIdAuthKey = utf8(value);
    options.console = parser.Found("console");
    options.acceptNotice = parser.Found("accept-notice");
    options.verify = parser.Found("verify");
    return PL_CommandLineResult::Run;
}

}  // namespace
