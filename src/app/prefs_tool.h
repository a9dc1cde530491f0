#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace kivra::app {

// The store inspector: `kivra prefs dump | get NAME | set NAME VALUE | delete NAME | reset`.
// It derives the installation key the way the game does, but it is not an application start: it
// neither counts one nor writes defaults, and it never creates a store.
struct PrefsCommand {
    std::string action;             // dump, get, set, delete, reset
    std::vector<std::string> args;  // NAME [VALUE]
    std::filesystem::path data_dir;
};

// Returns the exit code: 0 done, 1 no store or an unreadable entry, 2 bad name or value.
int run_prefs(const PrefsCommand& command, std::ostream& out, std::ostream& err);

// Every entry name the profile and the manager use, in the order dump prints them.
std::vector<std::string> known_entry_names();

// One entry of the profile as stored under the installation key, by its plain name.
struct ProfileEntry {
    std::string name;
    std::string value;
    bool numeric;  // an integer or a boolean (1/0); otherwise a text
};

// The profile entries of the open store, read with the installation key derived as the game
// does; empty while the store has no installation time stamp. The current store key is kept.
// Throws engine::storage::StoreError when an entry cannot be decrypted.
std::vector<ProfileEntry> read_profile_entries();

}  // namespace kivra::app
