#include "app/prefs_tool.h"

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string_view>

#include "app/data_dir.h"
#include "persistence/persistence.h"
#include "persistence/persistence_audio.h"
#include "persistence/persistence_manager.h"
#include "persistence/persistence_player.h"
#include "persistence/persistence_privacy.h"
#include "persistence/secure_player_prefs.h"
#include "persistence/stored_entry.h"
#include "platform/storage/settings.h"
#include "platform/storage/store_error.h"
#include "platform/storage/stored_settings.h"

namespace kivra::app {

namespace {

using engine::storage::StoredSettings;
using engine::storage::StoreError;

// How long an edit waits for another program (not a game: a game's folder is refused) that holds
// the store's write lock.
constexpr std::chrono::seconds kEditWait{1};

// Names and values longer than this are cut when a message repeats them.
constexpr std::size_t kEchoLimit = 48;

// Every entry the game stores, from the tables of their owners, in the order dump prints them.
std::vector<StoredEntry> known_entries() {
    std::vector<StoredEntry> all;
    for (auto table : {Persistence::StoredEntries(), PersistenceManager::StoredEntries(),
                       PersistencePlayer::StoredEntries(), PersistenceAudio::StoredEntries(),
                       PersistencePrivacy::StoredEntries()}) {
        all.insert(all.end(), table.begin(), table.end());
    }
    return all;
}

const StoredEntry* find_entry(const std::vector<StoredEntry>& entries, std::string_view name) {
    for (const auto& e : entries) {
        if (e.name == name) return &e;
    }
    return nullptr;
}

void append_escaped(std::string& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    switch (c) {
        case '\\':
            out += "\\\\";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        default:
            if (c < 0x20 || c == 0x7f) {
                out += "\\x";
                out += kHex[c >> 4];
                out += kHex[c & 0x0f];
            } else {
                out += static_cast<char>(c);
            }
    }
}

// A value on one line: control bytes and the backslash escaped, everything else as it is.
std::string one_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) append_escaped(out, c);
    return out;
}

// A name or value repeated in a message: escaped as above and cut to a readable length (never
// in the middle of a UTF-8 character).
std::string echoed(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (out.size() >= kEchoLimit && (c & 0xc0) != 0x80) {
            return out + "... (" + std::to_string(text.size()) + " bytes)";
        }
        append_escaped(out, c);
    }
    return out;
}

// The two keys the game would install, read without writing anything.
struct Keys {
    std::string bootstrap;
    std::string installation;  // empty while the store holds no installation time stamp
    std::string fallback;      // why the bootstrap key stands in for the installation key
};

Keys derive_keys() {
    Keys keys;
    keys.bootstrap = Persistence::BootstrapKey(Persistence::stringName());
    SecurePlayerPrefs::keyArray = keys.bootstrap;
    try {
        std::string core = SecurePlayerPrefs::GetString(Persistence::extraGeneratedAesKeyString);
        if (!core.empty()) {
            keys.installation = Persistence::InstallationKey(Persistence::stringName(), core);
        }
    } catch (const StoreError& e) {
        // The game cannot derive the installation key either, and goes on under the bootstrap
        // key: that is where its profile is now.
        keys.installation = keys.bootstrap;
        keys.fallback = e.what();
    }
    return keys;
}

// Puts back the store key that was in force before the inspector derived its own.
class KeepStoreKey {
  public:
    KeepStoreKey() : saved_(SecurePlayerPrefs::keyArray) {}
    ~KeepStoreKey() { SecurePlayerPrefs::keyArray = saved_; }
    KeepStoreKey(const KeepStoreKey&) = delete;
    KeepStoreKey& operator=(const KeepStoreKey&) = delete;

  private:
    std::string saved_;
};

// The number a stored text holds when it is an integer in its canonical form.
std::optional<int> canonical_integer(const std::string& text) {
    try {
        const int value = SecurePlayerPrefs::ParseInt(text);
        if (SecurePlayerPrefs::IntText(value) == text) return value;
    } catch (const StoreError&) {
    }
    return std::nullopt;
}

// The stored form of a value given to `set`, or nothing after saying why it does not fit.
std::optional<std::string> parse_value(const StoredEntry& entry, const std::string& text,
                                       std::ostream& err) {
    switch (entry.type) {
        case StoredType::Text:
            return text;
        case StoredType::Boolean:
            if (text == "1" || text == "true" || text == "True") return std::string("1");
            if (text == "0" || text == "false" || text == "False") return std::string("0");
            err << "kivra prefs: \"" << entry.name << "\" is a boolean: give 1, 0, true or false, "
                << "not '" << echoed(text) << "'\n";
            return std::nullopt;
        case StoredType::Integer: {
            // Digits with an optional leading '-'; leading zeros are dropped.
            bool digits = !text.empty();
            for (std::size_t i = 0; i < text.size(); ++i) {
                const char ch = text[i];
                if (!((ch >= '0' && ch <= '9') || (i == 0 && ch == '-' && text.size() > 1))) {
                    digits = false;
                }
            }
            if (digits) {
                try {
                    return SecurePlayerPrefs::IntText(SecurePlayerPrefs::ParseInt(text));
                } catch (const StoreError&) {
                }
            }
            err << "kivra prefs: \"" << entry.name << "\" is an integer (32-bit); '" << echoed(text)
                << "' is not one\n";
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// What an action works with: the command, the two streams, the catalogue, the entry named (for
// get, set and delete), the value to store (for set) and the keys.
struct Context {
    const PrefsCommand& command;
    std::ostream& out;
    std::ostream& err;
    const std::vector<StoredEntry>& entries;
    const StoredEntry* named = nullptr;
    std::string value;
    Keys keys;

    // Installs the key the entry lives under; false after saying why it cannot be reached.
    bool use_key(const StoredEntry& entry) {
        if (entry.under == StoredUnder::BootstrapKey) {
            SecurePlayerPrefs::keyArray = keys.bootstrap;
            return true;
        }
        if (keys.installation.empty()) {
            err << "kivra prefs: the store has no installation key yet (no \"VersionCore\"); \""
                << entry.name << "\" cannot be reached\n";
            return false;
        }
        SecurePlayerPrefs::keyArray = keys.installation;
        return true;
    }
};

int dump(Context& c) {
    struct Line {
        const StoredEntry* entry;
        std::string value;
    };
    std::vector<Line> lines;
    std::vector<std::string> unreadable;
    std::size_t recognised = 0;
    for (const auto& e : c.entries) {
        if (e.under == StoredUnder::InstallationKey && c.keys.installation.empty()) continue;
        c.use_key(e);
        if (!SecurePlayerPrefs::HasKey(e.name)) continue;
        ++recognised;
        try {
            lines.push_back({&e, SecurePlayerPrefs::GetString(e.name)});
        } catch (const StoreError& x) {
            unreadable.push_back("kivra prefs: \"" + e.name + "\" cannot be read: " + x.what());
        }
    }

    if (c.command.json) {
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        for (const Line& l : lines) {
            const auto number =
                l.entry->type == StoredType::Text ? std::nullopt : canonical_integer(l.value);
            if (number) {
                object[l.entry->name] = *number;
            } else {
                object[l.entry->name] = l.value;
            }
        }
        // Bytes that are not UTF-8 (only a text edited by hand can hold them) become U+FFFD.
        c.out << object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
              << '\n';
    } else {
        for (const Line& l : lines) c.out << l.entry->name << '=' << one_line(l.value) << '\n';
    }

    for (const std::string& line : unreadable) c.err << line << '\n';
    if (c.keys.installation.empty()) {
        c.err << "kivra prefs: the store has no installation key yet (no \"VersionCore\")\n";
    }
    const std::size_t total = StoredSettings::Entries().size();
    if (total > recognised) {
        c.err << "kivra prefs: " << (total - recognised)
              << " other setting(s) are not entries of this installation\n";
    }
    return unreadable.empty() ? 0 : 1;
}

int get(Context& c) {
    if (!c.use_key(*c.named)) return 1;
    if (!SecurePlayerPrefs::HasKey(c.named->name)) {
        c.err << "kivra prefs: \"" << c.named->name << "\" is not stored\n";
        return 1;
    }
    c.out << one_line(SecurePlayerPrefs::GetString(c.named->name)) << '\n';
    return 0;
}

int set(Context& c) {
    if (!c.use_key(*c.named)) return 1;
    SecurePlayerPrefs::SetString(c.named->name, c.value);
    return 0;
}

int remove(Context& c) {
    if (!c.use_key(*c.named)) return 1;
    SecurePlayerPrefs::DeleteKey(c.named->name);
    return 0;
}

int reset(Context& c) {
    StoredSettings::DeleteAll();
    c.out << "store cleared; the next start is a first start\n";
    return 0;
}

// Reads the whole store as the game's start does: SQLite's full check, every entry of the
// installation decrypted. Prints one line when all is well; names what is wrong otherwise.
int check(Context& c) {
    int code = 0;
    if (const std::string problem = StoredSettings::CheckIntegrity(); !problem.empty()) {
        c.err << "kivra prefs: the store fails its check (" << problem
              << "); the game moves it aside at its next start, carrying over what it can\n";
        code = 1;
    }
    std::size_t readable = 0;
    for (const auto& e : c.entries) {
        if (e.under == StoredUnder::InstallationKey && c.keys.installation.empty()) continue;
        c.use_key(e);
        if (!SecurePlayerPrefs::HasKey(e.name)) continue;
        try {
            SecurePlayerPrefs::GetString(e.name);
            ++readable;
        } catch (const StoreError& x) {
            c.err << "kivra prefs: \"" << e.name << "\" cannot be read: " << x.what()
                  << "; the game reads it as its first start's value and writes it again\n";
            code = 1;
        }
    }
    if (c.keys.installation.empty() && StoredSettings::HasRows()) {
        c.err << "kivra prefs: the store holds settings but no readable installation time stamp "
                 "(\""
              << Persistence::extraGeneratedAesKeyString
              << "\"); the game moves it aside at its next start, unless they were made with "
                 "other secrets\n";
        code = 1;
    }
    if (code == 0) {
        c.out << "the store is sound: every page and the name index check, and its " << readable
              << " entries read\n";
    }
    return code;
}

struct Action {
    const char* name;
    std::size_t args;  // NAME, or NAME VALUE
    bool writes;       // refused on a folder that a game holds; opens the store for writing
    int (*run)(Context&);
};

constexpr Action kActions[] = {
    {"dump", 0, false, dump},    {"get", 1, false, get},    {"set", 2, true, set},
    {"delete", 1, true, remove}, {"reset", 0, true, reset}, {"check", 0, false, check},
};

}  // namespace

std::vector<ProfileEntry> read_profile_entries() {
    KeepStoreKey keep;
    std::vector<ProfileEntry> out;
    const Keys keys = derive_keys();
    if (keys.installation.empty()) return out;
    SecurePlayerPrefs::keyArray = keys.installation;
    for (const auto& e : known_entries()) {
        if (e.under != StoredUnder::InstallationKey || !SecurePlayerPrefs::HasKey(e.name)) continue;
        out.push_back({e.name, SecurePlayerPrefs::GetString(e.name), e.type != StoredType::Text});
    }
    return out;
}

int run_prefs(const PrefsCommand& command, std::ostream& out, std::ostream& err) {
    const Action* action = nullptr;
    for (const Action& a : kActions) {
        if (command.action == a.name) action = &a;
    }
    if (action == nullptr) {
        err << "kivra prefs: unknown action '" << echoed(command.action) << "'\n";
        return 2;
    }
    if (command.args.size() != action->args) {
        err << "kivra prefs " << action->name << ": expected " << action->args << " argument"
            << (action->args == 1 ? "" : "s") << ", got " << command.args.size() << '\n';
        return 2;
    }

    const auto entries = known_entries();
    Context c{command, out, err, entries, nullptr, {}, {}};
    if (action->args > 0) {
        c.named = find_entry(entries, command.args[0]);
        if (c.named == nullptr) {
            err << "kivra prefs: unknown entry name \"" << echoed(command.args[0])
                << "\" (see `kivra prefs dump` for the names)\n";
            return 2;
        }
        if (action->writes && c.named->name == Persistence::extraGeneratedAesKeyString &&
            !command.force) {
            err << "kivra prefs: \"" << c.named->name
                << "\" holds the installation's time stamp, from which the key of every other "
                   "entry is made: changing it orphans the whole profile. Give --force to do it "
                   "anyway\n";
            return 2;
        }
    }
    if (action->args > 1) {
        auto value = parse_value(*c.named, command.args[1], err);
        if (!value) return 2;
        c.value = *value;
    }

    const std::filesystem::path file = command.data_dir / "prefs.sqlite";
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        err << "kivra prefs: no store in '" << command.data_dir.string() << "' ("
            << file.filename().string() << " is missing)\n";
        return 1;
    }

    std::optional<DataFolderLock> claim;
    if (action->writes) {
        try {
            claim.emplace(command.data_dir);
        } catch (const DataFolderInUse&) {
            err << "kivra prefs: the data folder '" << command.data_dir.string()
                << "' is in use by a running game; " << action->name
                << " is refused while it runs (dump and get still work)\n";
            return 1;
        } catch (const std::exception& e) {
            err << "kivra prefs: " << e.what() << '\n';
            return 1;
        }
    }

    KeepStoreKey keep;
    int code = 0;
    try {
        StoredSettings::Install(engine::storage::Settings::open(
            file,
            action->writes ? engine::storage::OpenMode::MustExist
                           : engine::storage::OpenMode::ReadOnly,
            [&err](const std::string& line) { err << "kivra prefs: " << line << '\n'; }));
        c.keys = derive_keys();
        if (!c.keys.fallback.empty()) {
            err << "kivra prefs: the installation key cannot be derived (\""
                << Persistence::extraGeneratedAesKeyString
                << "\" cannot be read: " << c.keys.fallback
                << "); what is shown is taken from under the bootstrap key, and the profile "
                   "cannot be reached (the game moves such a store aside at its next start, "
                   "carrying over what it can still read)\n";
        }
        code = action->run(c);
        StoredSettings::Close(kEditWait);
    } catch (const engine::storage::StoreLockedError& e) {
        err << "kivra prefs: " << e.what() << "; nothing was changed\n";
        code = 1;
    } catch (const StoreError& e) {
        err << "kivra prefs: " << e.what() << '\n';
        code = 1;
        try {
            StoredSettings::Close();
        } catch (...) {
        }
    }
    return code;
}

}  // namespace kivra::app
