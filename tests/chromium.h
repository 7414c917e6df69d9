// Headless Chromium for the leaderboard's page tests, bounded to a minute a run.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Runs headless Chromium with `args` (each quoted) after the usual flags and `extra_flags`;
// its standard output.
inline std::string Chromium(const std::string& profile, const std::vector<std::string>& args,
                            const std::string& extra_flags = "") {
    std::string command = "timeout 60 chromium --headless --no-sandbox --disable-gpu --disable-dev-shm-usage "
                          "--no-first-run --disable-extensions --hide-scrollbars " + extra_flags +
                          (extra_flags.empty() ? "" : " ") + "--user-data-dir=" + profile;
    for (const std::string& a : args) command += " '" + a + "'";
    command += " 2>/dev/null";
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}
