// A damaged profile through the executable: an entry that no longer decodes is one damaged entry
// (named once, read as its default, written again) and the level is still won; a store whose
// name index is damaged, or whose first row is gone, is moved aside with an error line and what
// can still be read of it comes along into the fresh store. Never a silent first start.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "persistence/persistence.h"
#include "persistence/persistence_settings.h"
#include "persistence/secure_player_prefs.h"
#include "platform/storage/crypto.h"
#include "platform/storage/settings.h"
#include "sim_fixture.h"
#include "support/process.h"
#include "support/small_disk.h"

namespace {

namespace fs = std::filesystem;
using testing_support::run_process;
using testing_support::TempDir;

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::map<std::string, std::string> dump(const fs::path& data, int expected_exit = 0) {
    auto r = run_process(KIVRA_BINARY, {"prefs", "dump", "--data-dir", data.string()});
    EXPECT_EQ(r.exit_code, expected_exit) << r.err;
    std::map<std::string, std::string> out;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (auto eq = line.find('='); eq != std::string::npos)
            out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

void prefs_set(const fs::path& data, const std::string& name, const std::string& value) {
    auto r = run_process(KIVRA_BINARY, {"prefs", "set", name, value, "--data-dir", data.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
}

// A data folder after one start, with some progress.
fs::path played(const TempDir& dir) {
    const fs::path data = dir / "data";
    auto r = run_process(KIVRA_BINARY,
                         {"play", "--headless", "--frames", "2", "--data-dir", data.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    prefs_set(data, "CurrentCoins", "350");
    prefs_set(data, "UnlockedLevel", "3");
    return data;
}

// The setting name of an entry under the default secrets, as the game stores it.
std::string setting_name(engine::storage::Settings& store, const std::string& entry) {
    const auto secrets = kivra::PersistenceSettings::Defaults();
    const std::string saved = kivra::SecurePlayerPrefs::keyArray;
    kivra::SecurePlayerPrefs::keyArray = secrets.tag + secrets.salt1;
    if (entry != "VersionCore") {
        const std::string core = kivra::SecurePlayerPrefs::Decrypt(
            store.get(kivra::SecurePlayerPrefs::Encrypt("VersionCore")));
        kivra::SecurePlayerPrefs::keyArray = kivra::Persistence::InstallationKey(secrets.tag, core);
    }
    const std::string name = kivra::SecurePlayerPrefs::Encrypt(entry);
    kivra::SecurePlayerPrefs::keyArray = saved;
    return name;
}

// Flips one bit of the last cipher block of an entry's stored value: its padding no longer
// checks, as after a single flipped bit on the disk.
void flip_value_bit(const fs::path& data, const std::string& entry) {
    auto store = engine::storage::Settings::open(data / "prefs.sqlite",
                                                 engine::storage::OpenMode::MustExist);
    const std::string name = setting_name(*store, entry);
    std::string bytes = engine::storage::base64_decode(store->get(name));
    ASSERT_FALSE(bytes.empty());
    bytes.back() = static_cast<char>(bytes.back() ^ 0x01);
    store->set(name, engine::storage::base64_encode(bytes));
}

void sql(const fs::path& file, const std::string& statement) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

// One bit flipped in a cell of the name index's page, straight in the file.
void damage_index_page(const fs::path& file) {
    int page = 0;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE type = 'index'", -1, &stmt,
                           nullptr);
        ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
        page = sqlite3_column_int(stmt, 0);
        sqlite3_finalize(stmt);
        sqlite3_close(db);
    }
    ASSERT_GT(page, 1);
    std::string bytes = read_text(file);
    const std::size_t page_size = 4096;
    ASSERT_GE(bytes.size(), page * page_size);
    // The cells fill the page from its end: a byte near the end is a name's text.
    bytes[page * page_size - 30] ^= 0x02;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<fs::path> set_aside_files(const fs::path& data) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(data)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("prefs.sqlite.corrupt-", 0) == 0 && name.find("-wal") == std::string::npos &&
            name.find("-shm") == std::string::npos) {
            found.push_back(entry.path());
        }
    }
    return found;
}

std::vector<std::string> error_lines(const std::string& err) {
    std::vector<std::string> out;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("[error]", 0) == 0 || line.find("\"log\": \"error\"") != std::string::npos)
            out.push_back(line);
    return out;
}

TEST(DamagedStore, OneFlippedEntryIsRepairedAndLevel1IsWonWithAWorkingGun) {
    TempDir dir;
    const fs::path data = played(dir);
    flip_value_bit(data, "Ammo");  // read by the hero's set-up at every level start
    ASSERT_EQ(dump(data, 1).count("Ammo"), 0u) << "the inspector cannot read it either";

    const std::string script = read_text(KIVRA_SCRIPTS "/level1_win.sim");
    const auto trace = sim_fixture::sim(dir, script, "data");
    EXPECT_EQ(trace.exit_code, 0) << trace.err;
    EXPECT_EQ(trace.events("LevelEnd_Level1"), 1) << trace.out;
    int named = 0;
    for (const auto& line : trace.lines) {
        if (line.contains("log") && line["log"] == "error") {
            const std::string text = line["text"];
            EXPECT_NE(text.find("\"Ammo\" could not be read"), std::string::npos) << text;
            ++named;
        }
    }
    EXPECT_EQ(named, 1) << "reported once, by name: " << trace.out;
    ASSERT_TRUE(trace.lines.back().contains("profile")) << trace.out;
    EXPECT_EQ(trace.lines.back()["profile"]["Ammo"], 0);

    const auto after = dump(data);  // every entry reads again
    EXPECT_EQ(after.at("Ammo"), "0");
    const int coins = trace.lines.back()["profile"]["CurrentCoins"];
    EXPECT_GT(coins, 350) << "the coins of the level came on top";
    EXPECT_EQ(after.at("CurrentCoins"), std::to_string(coins));
    EXPECT_EQ(after.at("UnlockedLevel"), "3");
    EXPECT_TRUE(set_aside_files(data).empty());
}

TEST(DamagedStore, ADamagedIndexOrALostFirstRowIsMovedAsideAndTheReadableEntriesComeAlong) {
    const struct {
        const char* what;
        void (*damage)(const fs::path& file);
        const char* said;
    } cases[] = {
        {"a flipped bit in the name index's page", damage_index_page, "could not be read"},
        {"the first row deleted",
         [](const fs::path& file) { sql(file, "DELETE FROM settings WHERE rowid = 1"); },
         "its first entry, is gone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path data = played(dir);
        const fs::path file = data / "prefs.sqlite";
        const auto before = dump(data);
        c.damage(file);
        const std::string damaged = read_text(file);

        auto r = run_process(KIVRA_BINARY,
                             {"play", "--headless", "--frames", "2", "--data-dir", data.string()});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        const auto errors = error_lines(r.err);
        ASSERT_EQ(errors.size(), 1u) << r.err;
        EXPECT_NE(errors[0].find(c.said), std::string::npos) << errors[0];
        const auto aside = set_aside_files(data);
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_NE(errors[0].find(file.string()), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find(aside[0].string()), std::string::npos) << errors[0];
        EXPECT_EQ(read_text(aside[0]), damaged) << "moved aside as it was found";

        // Not a first start: the progress came along and the start was counted on it. Without
        // its first row the time stamp is found again from the file's birth time, where the file
        // system keeps one.
        if (std::string(c.what) == "the first row deleted" &&
            !testing_support::has_birth_time(file)) {
            EXPECT_EQ(dump(data).at("CurrentCoins"), "0");
            continue;
        }
        const auto after = dump(data);
        EXPECT_EQ(after.at("CurrentCoins"), "350");
        EXPECT_EQ(after.at("UnlockedLevel"), "3");
        EXPECT_EQ(after.at("ApplicationStartedCounter"), "2");
        EXPECT_EQ(after.at("IsFirstDataInitialized"), "1");
        EXPECT_EQ(after.at("VersionCore").substr(0, 10), before.at("VersionCore").substr(0, 10));
    }
}

// Another configuration's secrets find none of the entries: said with a warning, and the rows
// are left as they are (the first configuration still finds its profile).
TEST(DamagedStore, AStoreMadeWithOtherSecretsIsLeftAloneWithAWarning) {
    TempDir dir;
    const fs::path data = played(dir);
    const fs::path config = dir / "config.json";
    std::ofstream(config) << R"({"persistence": {"tag": "ABCDEFGHIJKLMNOPQRST",
        "salt1": "123456789012", "salt2": "abcdefghi", "fillers": "zz",
        "default_key": "0123456789abcdef0123456789abcdef"}})";
    auto r = run_process(KIVRA_BINARY, {"play", "--headless", "--frames", "2", "--data-dir",
                                        data.string(), "--config", config.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(error_lines(r.err).empty()) << r.err;
    EXPECT_NE(r.err.find("[warning] The profile in settings store " +
                         (data / "prefs.sqlite").string() + " belongs to other settings"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(set_aside_files(data).empty());
    EXPECT_EQ(dump(data).at("CurrentCoins"), "350");
}

// A store from a newer version of the game (SQLite's file format, or the game's own store version
// in the header) is refused with a line that says so, and never opened over, moved or rewritten.
TEST(DamagedStore, ANewerStoreIsRefusedAndLeftByteForByte) {
    const struct {
        const char* what;
        std::size_t at;
        char value;
    } cases[] = {
        {"a newer write format", 18, 3},
        {"a newer read format", 19, 3},
        {"a newer store version", 63, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path data = played(dir);
        const fs::path file = data / "prefs.sqlite";
        std::string bytes = read_text(file);
        bytes[c.at] = c.value;
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"play", "--headless", "--frames", "2"},
              std::vector<std::string>{"prefs", "dump"},
              std::vector<std::string>{"prefs", "set", "CurrentCoins", "1"}}) {
            std::vector<std::string> with_folder = args;
            with_folder.insert(with_folder.end(), {"--data-dir", data.string()});
            auto r = run_process(KIVRA_BINARY, with_folder);
            EXPECT_EQ(r.exit_code, 1) << args[0] << ": " << r.err;
            EXPECT_NE(r.err.find("this profile was written by a newer version of the game"),
                      std::string::npos)
                << args[0] << ": " << r.err;
            EXPECT_EQ(read_text(file), bytes) << args[0];
        }
        EXPECT_TRUE(set_aside_files(data).empty());
    }
}

// `prefs check` reads the whole store as the game's start does, and writes nothing.
TEST(DamagedStore, PrefsCheckNamesWhatIsDamagedAndChangesNothing) {
    const struct {
        const char* what;
        void (*damage)(const fs::path& data);
        int code;
        const char* said;
    } cases[] = {
        {"a sound store", [](const fs::path&) {}, 0, "the store is sound"},
        {"one entry flipped", [](const fs::path& data) { flip_value_bit(data, "Ammo"); }, 1,
         "\"Ammo\" cannot be read"},
        {"its index damaged",
         [](const fs::path& data) { damage_index_page(data / "prefs.sqlite"); }, 1,
         "integrity check failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path data = played(dir);
        c.damage(data);
        const std::string before = read_text(data / "prefs.sqlite");
        auto r = run_process(KIVRA_BINARY, {"prefs", "check", "--data-dir", data.string()});
        EXPECT_EQ(r.exit_code, c.code) << r.err;
        EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << r.out << r.err;
        EXPECT_EQ(read_text(data / "prefs.sqlite"), before);
    }
}

}  // namespace
