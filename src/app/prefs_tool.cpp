#include "app/prefs_tool.h"

#include <map>
#include <ostream>

#include "persistence/persistence.h"
#include "persistence/persistence_audio.h"
#include "persistence/persistence_manager.h"
#include "persistence/persistence_player.h"
#include "persistence/secure_player_prefs.h"
#include "platform/storage/store_error.h"
#include "platform/storage/stored_settings.h"

namespace kivra::app {

namespace {

enum class Kind { Integer, Boolean, Text };
enum class Under { Bootstrap, Installation };

struct Entry {
    std::string name;
    Kind kind;
    Under under;
};

std::vector<Entry> known_entries() {
    using P = PersistencePlayer::KeyEnum;
    std::vector<Entry> e{
        {Persistence::versionKeyString, Kind::Integer, Under::Bootstrap},
        {Persistence::extraGeneratedAesKeyString, Kind::Text, Under::Bootstrap},
        {"PersistenceInitialize", Kind::Text, Under::Installation},
        {PersistenceManager::KeyName(PersistenceManager::KeyEnum::IsFirstDataInitialized),
         Kind::Boolean, Under::Installation},
        {PersistenceManager::KeyName(PersistenceManager::KeyEnum::ApplicationStartedCounter),
         Kind::Integer, Under::Installation},
    };
    auto player = [&](P key, Kind kind) {
        e.push_back({PersistencePlayer::KeyName(key), kind, Under::Installation});
    };
    player(P::CurrentCoins, Kind::Integer);
    player(P::SelectedCharacterModel, Kind::Integer);
    player(P::TutorialViewCount, Kind::Integer);
    player(P::Antialiasing, Kind::Boolean);
    player(P::BestQuality, Kind::Boolean);
    player(P::AdViewedCount, Kind::Integer);
    for (auto model :
         {CharacterModelEnum::Model1, CharacterModelEnum::Model2, CharacterModelEnum::Model3}) {
        e.push_back({PersistencePlayer::KeyName(P::UnlockedCharacterModel, model), Kind::Boolean,
                     Under::Installation});
    }
    for (auto model :
         {CharacterModelEnum::Model1, CharacterModelEnum::Model2, CharacterModelEnum::Model3}) {
        e.push_back({PersistencePlayer::KeyName(P::UnlockedCharacterUpgrade, model), Kind::Integer,
                     Under::Installation});
    }
    for (auto c : {ConsumableGameplayUpgradeEnum::Ammo, ConsumableGameplayUpgradeEnum::Health,
                   ConsumableGameplayUpgradeEnum::Grenade}) {
        e.push_back({EnumName(c), Kind::Integer, Under::Installation});
    }
    player(P::UnlockedLevel, Kind::Integer);
    player(P::HelpShown, Kind::Boolean);
    player(P::GivenRate, Kind::Integer);
    e.push_back({PersistenceAudio::KeyName(PersistenceAudio::KeyEnum::IsSoundEnabled),
                 Kind::Boolean, Under::Installation});
    e.push_back({PersistenceAudio::KeyName(PersistenceAudio::KeyEnum::IsMusicEnabled),
                 Kind::Boolean, Under::Installation});
    return e;
}

const Entry* find_entry(const std::vector<Entry>& entries, const std::string& name) {
    for (const auto& e : entries) {
        if (e.name == name) return &e;
    }
    return nullptr;
}

// The two keys the game would install, read without writing anything.
struct Keys {
    std::string bootstrap;
    std::string installation;  // empty while the store holds no installation time stamp
};

Keys derive_keys() {
    Keys keys;
    keys.bootstrap = Persistence::BootstrapKey(Persistence::stringName());
    SecurePlayerPrefs::keyArray = keys.bootstrap;
    std::string core = SecurePlayerPrefs::GetString(Persistence::extraGeneratedAesKeyString);
    if (!core.empty())
        keys.installation = Persistence::InstallationKey(Persistence::stringName(), core);
    return keys;
}

bool use_key(const Keys& keys, const Entry& entry, std::ostream& err) {
    if (entry.under == Under::Bootstrap) {
        SecurePlayerPrefs::keyArray = keys.bootstrap;
        return true;
    }
    if (keys.installation.empty()) {
        err << "kivra prefs: the store has no installation key yet (no \"VersionCore\"); "
               "\""
            << entry.name << "\" cannot be reached\n";
        return false;
    }
    SecurePlayerPrefs::keyArray = keys.installation;
    return true;
}

bool parse_value(const Entry& entry, const std::string& text, std::string& stored,
                 std::ostream& err) {
    switch (entry.kind) {
        case Kind::Text:
            stored = text;
            return true;
        case Kind::Boolean:
            if (text == "1" || text == "true" || text == "True") {
                stored = "1";
            } else if (text == "0" || text == "false" || text == "False") {
                stored = "0";
            } else {
                err << "kivra prefs: \"" << entry.name
                    << "\" is a boolean: give 1, 0, true or false\n";
                return false;
            }
            return true;
        case Kind::Integer:
            try {
                bool digits = !text.empty();
                for (std::size_t i = 0; i < text.size(); ++i) {
                    char c = text[i];
                    if (!((c >= '0' && c <= '9') || (i == 0 && c == '-' && text.size() > 1)))
                        digits = false;
                }
                if (!digits) throw engine::storage::StoreError("not an integer");
                stored = SecurePlayerPrefs::IntText(SecurePlayerPrefs::ParseInt(text));
            } catch (const engine::storage::StoreError&) {
                err << "kivra prefs: \"" << entry.name << "\" is an integer (32-bit); '" << text
                    << "' is not one\n";
                return false;
            }
            return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> known_entry_names() {
    std::vector<std::string> names;
    for (const auto& e : known_entries()) names.push_back(e.name);
    return names;
}

std::vector<ProfileEntry> read_profile_entries() {
    const std::string saved_key = SecurePlayerPrefs::keyArray;
    std::vector<ProfileEntry> out;
    try {
        Keys keys = derive_keys();
        if (!keys.installation.empty()) {
            SecurePlayerPrefs::keyArray = keys.installation;
            for (const auto& e : known_entries()) {
                if (e.under != Under::Installation || !SecurePlayerPrefs::HasKey(e.name)) continue;
                out.push_back({e.name, SecurePlayerPrefs::GetString(e.name), e.kind != Kind::Text});
            }
        }
    } catch (...) {
        SecurePlayerPrefs::keyArray = saved_key;
        throw;
    }
    SecurePlayerPrefs::keyArray = saved_key;
    return out;
}

int run_prefs(const PrefsCommand& command, std::ostream& out, std::ostream& err) {
    using engine::storage::StoredSettings;
    const std::filesystem::path file = command.data_dir / "prefs.sqlite";
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        err << "kivra prefs: no store in '" << command.data_dir.string() << "' ("
            << file.filename().string() << " is missing)\n";
        return 1;
    }
    const auto entries = known_entries();
    const Entry* named = nullptr;
    const std::size_t wanted = command.action == "set"                                   ? 2
                               : (command.action == "get" || command.action == "delete") ? 1
                                                                                         : 0;
    if (command.args.size() != wanted) {
        err << "kivra prefs " << command.action << ": expected " << wanted << " argument"
            << (wanted == 1 ? "" : "s") << ", got " << command.args.size() << '\n';
        return 2;
    }
    if (wanted > 0) {
        named = find_entry(entries, command.args[0]);
        if (named == nullptr) {
            err << "kivra prefs: unknown entry name \"" << command.args[0]
                << "\" (see `kivra prefs dump` for the names)\n";
            return 2;
        }
    }
    std::string stored_value;
    if (command.action == "set" && !parse_value(*named, command.args[1], stored_value, err))
        return 2;

    const std::string saved_key = SecurePlayerPrefs::keyArray;
    int code = 0;
    try {
        StoredSettings::Install(engine::storage::Settings::open(
            file, engine::storage::OpenMode::MustExist,
            [&err](const std::string& line) { err << "kivra prefs: " << line << '\n'; }));
        Keys keys = derive_keys();

        if (command.action == "dump") {
            std::size_t recognised = 0;
            for (const auto& e : entries) {
                if (e.under == Under::Installation && keys.installation.empty()) continue;
                SecurePlayerPrefs::keyArray =
                    e.under == Under::Bootstrap ? keys.bootstrap : keys.installation;
                if (!SecurePlayerPrefs::HasKey(e.name)) continue;
                ++recognised;
                try {
                    out << e.name << '=' << SecurePlayerPrefs::GetString(e.name) << '\n';
                } catch (const engine::storage::StoreError& x) {
                    err << "kivra prefs: \"" << e.name << "\" cannot be read: " << x.what() << '\n';
                    code = 1;
                }
            }
            const std::size_t total = StoredSettings::Entries().size();
            if (keys.installation.empty()) {
                err << "kivra prefs: the store has no installation key yet (no \"VersionCore\")\n";
            }
            if (total > recognised) {
                err << "kivra prefs: " << (total - recognised)
                    << " other setting(s) are not entries of this installation\n";
            }
        } else if (command.action == "get") {
            if (!use_key(keys, *named, err)) {
                code = 1;
            } else if (!SecurePlayerPrefs::HasKey(named->name)) {
                err << "kivra prefs: \"" << named->name << "\" is not stored\n";
                code = 1;
            } else {
                out << SecurePlayerPrefs::GetString(named->name) << '\n';
            }
        } else if (command.action == "set") {
            if (!use_key(keys, *named, err)) {
                code = 1;
            } else {
                SecurePlayerPrefs::SetString(named->name, stored_value);
                StoredSettings::Save();
            }
        } else if (command.action == "delete") {
            if (!use_key(keys, *named, err)) {
                code = 1;
            } else {
                SecurePlayerPrefs::DeleteKey(named->name);
                StoredSettings::Save();
            }
        } else if (command.action == "reset") {
            StoredSettings::DeleteAll();
            StoredSettings::Save();
            out << "store cleared; the next start is a first start\n";
        } else {
            err << "kivra prefs: unknown action '" << command.action << "'\n";
            code = 2;
        }
        StoredSettings::Close();
    } catch (const engine::storage::StoreError& e) {
        err << "kivra prefs: " << e.what() << '\n';
        code = 1;
        try {
            StoredSettings::Close();
        } catch (...) {
        }
    }
    SecurePlayerPrefs::keyArray = saved_key;
    return code;
}

}  // namespace kivra::app
