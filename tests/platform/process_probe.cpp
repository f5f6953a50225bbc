// Started by the process tests: records its working folder and arguments in "probe-out.txt" in the
// folder it runs in, then sleeps when its first argument is "sleep" (so it can be ended by name);
// "sleep-ignoring-term" sleeps the same way but does not end when asked (SIGTERM), which it
// says by making the file "ignoring-term"; "blocked" records which of SIGINT and SIGTERM it started
// with blocked, one name a line, instead of its arguments.
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "sleep-ignoring-term") == 0) {
        ::signal(SIGTERM, SIG_IGN);
        if (std::FILE* ready = std::fopen("ignoring-term", "w")) std::fclose(ready);
        for (int i = 0; i < 600; ++i) ::sleep(1);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "sleep") == 0) {
        for (int i = 0; i < 600; ++i) ::sleep(1);
        return 0;
    }
    std::FILE* out = std::fopen("probe-out.txt", "w");
    if (!out) return 1;
    if (argc > 1 && std::strcmp(argv[1], "blocked") == 0) {
        sigset_t mask;
        ::sigprocmask(SIG_BLOCK, nullptr, &mask);
        if (::sigismember(&mask, SIGINT)) std::fprintf(out, "SIGINT\n");
        if (::sigismember(&mask, SIGTERM)) std::fprintf(out, "SIGTERM\n");
        std::fclose(out);
        return 0;
    }
    char cwd[PATH_MAX];
    std::fprintf(out, "%s\n", ::getcwd(cwd, sizeof cwd) ? cwd : "?");
    for (int i = 1; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
    std::fclose(out);
    return 0;
}
