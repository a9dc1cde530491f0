#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace kivra::app {

// The store inspector: `kivra prefs dump [--json] | get NAME | set NAME VALUE | delete NAME |
// reset`. It derives the installation key the way the game does, but it is not an application
// start: it neither counts one nor writes defaults, and it never creates a store. `dump` and
// `get` only read (they work on a read-only store and beside a running game); `set`, `delete`
// and `reset` refuse a data folder that a running game holds.
struct PrefsCommand {
    std::string action;             // dump, get, set, delete, reset
    std::vector<std::string> args;  // NAME [VALUE]
    std::filesystem::path data_dir;
    bool force = false;  // set or delete "VersionCore" (which orphans the profile)
    bool json = false;   // dump as one JSON object
};

// Returns the exit code: 0 done; 1 no store, an unreadable entry, a folder in use or a store that
// cannot be written; 2 bad action, name or value.
int run_prefs(const PrefsCommand& command, std::ostream& out, std::ostream& err);

// One entry of the profile as stored under the installation key, by its plain name.
struct ProfileEntry {
    std::string name;
    std::string value;
    bool numeric;  // an integer or a boolean (1/0); otherwise a text
};

// The profile entries of the open store, read with the installation key derived as the game
// does (the bootstrap key when the installation time stamp cannot be read, as the game falls
// back); empty while the store has no installation time stamp. The current store key is kept.
// Throws engine::storage::StoreError when an entry cannot be decrypted.
std::vector<ProfileEntry> read_profile_entries();

}  // namespace kivra::app
