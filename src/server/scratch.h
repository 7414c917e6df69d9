// The checkers' scratch folder: one per running server, zerov-scores-PID-XXXXXX in the
// temporary folder, locked for as long as the server lives, so that a later start can tell
// the folders of servers that died (killed, or the machine stopped) and remove them.
#pragma once

#include <string>

namespace scores {

class ScratchFolder {
public:
    ScratchFolder() = default;
    // Removes the folder and lets its lock go.
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Makes and locks a new folder in `parent`; false, with `error` set, when it cannot.
    bool Make(const std::string& parent, std::string& error);
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int lock_ = -1;   // the folder itself, open and flock-ed
};

// Removes the scratch folders in `parent` of servers that are gone: named as above, owned
// by this user, not locked, and no process of the named id running. Symbolic links are
// never followed, neither to the folders nor inside them. The number removed.
int RemoveStaleScratch(const std::string& parent);

}  // namespace scores
