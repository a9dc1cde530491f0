// The store inspector on awkward stores: unreadable and multi-line entries, a read-only store, a
// damaged installation time stamp, bad names and values, and the catalogue of entry names.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/prefs_tool.h"
#include "persistence/persistence.h"
#include "persistence/persistence_audio.h"
#include "persistence/persistence_manager.h"
#include "persistence/persistence_player.h"
#include "persistence/persistence_settings.h"
#include "persistence/secure_player_prefs.h"
#include "platform/storage/settings.h"
#include "support/process.h"
#include "support/small_disk.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::ProcessResult;
using testing_support::run_process;
using testing_support::TempDir;

// Drives the `prefs` inspector against real stores, mostly by running the game binary on a
// temporary data folder. `played` starts the game for two frames so that a profile exists, `prefs`
// runs one inspector command on it, and `put_raw` damages an entry directly in the database, going
// round the inspector's own checks. The tests then compare exit codes, output and error text: 0
// for success, 1 when an entry or the store fails, 2 for a refused command. `put_raw` changes the
// process-wide key in `SecurePlayerPrefs` while it works and puts the old one back at its end.
ProcessResult prefs(const std::string& data, std::vector<std::string> args) {
    args.insert(args.begin(), "prefs");
    args.insert(args.end(), {"--data-dir", data});
    return run_process(KIVRA_BINARY, args);
}

// Returns the data folder for the later commands. It uses EXPECT because GoogleTest's fatal
// assertions work only in functions that return void.
std::string played(const TempDir& dir) {
    const std::string data = dir.path() + "/data";
    EXPECT_EQ(
        run_process(KIVRA_BINARY, {"--headless", "--frames", "2", "--data-dir", data}).exit_code,
        0);
    return data;
}

// Replaces the stored (encrypted, Base64) value of an entry by `raw`, straight in the file.
void put_raw(const std::string& data, const std::string& name, const std::string& raw) {
    // MustExist, because the entry to damage has to come from an earlier start of the game.
    auto store = engine::storage::Settings::open(fs::path(data) / "prefs.sqlite",
                                                 engine::storage::OpenMode::MustExist);
    const auto settings = kivra::PersistenceSettings::Defaults();
    const std::string saved = kivra::SecurePlayerPrefs::keyArray;
    // Entries are found under two keys. "VersionCore" uses this fixed one; the others use the
    // installation key, which is derived from the decrypted value of "VersionCore", so that has to
    // be read first.
    kivra::SecurePlayerPrefs::keyArray = settings.tag + settings.salt1;
    if (name != "VersionCore") {
        const std::string core = kivra::SecurePlayerPrefs::Decrypt(
            store->get(kivra::SecurePlayerPrefs::Encrypt("VersionCore")));
        kivra::SecurePlayerPrefs::keyArray =
            kivra::Persistence::InstallationKey(settings.tag, core);
    }
    // Names are stored encrypted too, so the lookup works only once the key for this entry is in
    // place.
    const std::string setting = kivra::SecurePlayerPrefs::Encrypt(name);
    ASSERT_TRUE(store->has(setting)) << name;
    // Written without Encrypt, so that a later read meets text it cannot decode.
    store->set(setting, raw);
    kivra::SecurePlayerPrefs::keyArray = saved;
}

// A final newline adds no empty line: "a\nb\n" gives two lines, so a size of 1 below means exactly
// one line of output.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(Prefs, DumpReadsFirstPrintsOneLinePerEntryAndNamesAnUnreadableOne) {
    TempDir dir;
    const std::string data = played(dir);
    // A newline, a backslash, a tab and a control byte, each of which the text dump has to escape
    // to keep the entry on one line.
    const std::string awkward = "two\nlines\\and\ttab\x01";
    ASSERT_EQ(prefs(data, {"set", "PersistenceInitialize", awkward}).exit_code, 0);
    put_raw(data, "CurrentCoins", "*not Base64*");

    auto text = prefs(data, {"dump"});
    // One unreadable entry makes the exit code 1, yet the readable ones are still printed.
    EXPECT_EQ(text.exit_code, 1);
    EXPECT_NE(text.err.find("\"CurrentCoins\" cannot be read"), std::string::npos) << text.err;
    const auto lines = lines_of(text.out);
    // The owners declare 25 entries; "Version" is never written, which leaves 24, and
    // "CurrentCoins" is unreadable, which leaves 23.
    EXPECT_EQ(lines.size(), 23u);  // every entry but the unreadable one
    for (const auto& line : lines) {
        EXPECT_NE(line.find('='), std::string::npos) << line;
        // rfind with position 0 looks only at the start of the line, so this is a prefix test.
        EXPECT_NE(line.rfind("CurrentCoins=", 0), 0u) << line;
    }
    // The newlines at both ends of the pattern make it match a whole line, not a part of one.
    EXPECT_NE(text.out.find("\nPersistenceInitialize=two\\nlines\\\\and\\ttab\\x01\n"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("\nSelectedCharacterModel=0\n"), std::string::npos) << text.out;

    auto as_json = prefs(data, {"dump", "--json"});
    EXPECT_EQ(as_json.exit_code, 1);
    EXPECT_NE(as_json.err.find("\"CurrentCoins\" cannot be read"), std::string::npos);
    ASSERT_EQ(lines_of(as_json.out).size(), 1u);
    const json object = json::parse(as_json.out);
    EXPECT_EQ(object.size(), 23u);
    // Parsing undoes the JSON escapes, so the original value is compared here and not the escaped
    // form of the text dump.
    EXPECT_EQ(object["PersistenceInitialize"], awkward);
    EXPECT_EQ(object["UnlockedLevel"], 1);
    EXPECT_EQ(object["IsSoundEnabled"], 1);
    // Unlike the counters, this value is a JSON string; `get` would throw on a number.
    EXPECT_EQ(object["VersionCore"].get<std::string>().size(), 18u);
    EXPECT_FALSE(object.contains("CurrentCoins"));

    // `get` escapes a value as the text dump does, but prints it without the name.
    auto one = prefs(data, {"get", "PersistenceInitialize"});
    EXPECT_EQ(one.exit_code, 0);
    EXPECT_EQ(one.out, "two\\nlines\\\\and\\ttab\\x01\n");
}

TEST(Prefs, DumpAndGetReadAStoreThatCannotBeWritten) {
    TempDir dir;
    const std::string data = played(dir);
    // As root every file can be written: the inspector then runs as an unprivileged user.
    std::vector<std::string> as_user;
    // Permission bits do not hold root back, so without another user the write at the end would
    // succeed and prove nothing.
    if (geteuid() == 0) {
        if (run_process("/bin/sh", {"-c", "command -v setpriv >/dev/null"}).exit_code != 0) {
            GTEST_SKIP() << "running as root without setpriv";
        }
        as_user = {"--reuid=65534", "--regid=65534", "--clear-groups", KIVRA_BINARY};
    }
    // The other user has to pass through this folder to reach the store.
    chmod(dir.path().c_str(), 0755);
    chmod((data + "/prefs.sqlite").c_str(), 0444);
    // The folder is made read-only as well as the file, since SQLite creates its journal beside
    // the database.
    chmod(data.c_str(), 0555);
    if (!as_user.empty()) {
        // Drops the program's path, the last element, and keeps the setpriv options; the probe
        // puts a shell in its place to test that the user can run the program and read the store.
        std::vector<std::string> probe(as_user.begin(), as_user.end() - 1);
        probe.insert(probe.end(), {"/bin/sh", "-c",
                                   "test -x '" + std::string(KIVRA_BINARY) + "' && test -r '" +
                                       data + "/prefs.sqlite'"});
        if (run_process("/usr/bin/setpriv", probe).exit_code != 0) {
            // GTEST_SKIP leaves the test at once, so write permission is given back first; files
            // cannot be deleted from a read-only folder.
            chmod(data.c_str(), 0755);
            GTEST_SKIP() << "the unprivileged user cannot reach the program or the folder";
        }
    }
    // The arguments are built from the inside out: `prefs` and the data folder go round the
    // command, then the setpriv options and the program's path go in front.
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "prefs");
        args.insert(args.end(), {"--data-dir", data});
        if (as_user.empty()) return run_process(KIVRA_BINARY, args);
        args.insert(args.begin(), as_user.begin(), as_user.end());
        return run_process("/usr/bin/setpriv", args);
    };
    auto dump = run({"dump"});
    EXPECT_EQ(dump.exit_code, 0) << dump.err;
    // Still 1 after the dump: only the start in `played` counts, and the inspector does not add to
    // it.
    EXPECT_NE(dump.out.find("ApplicationStartedCounter=1\n"), std::string::npos) << dump.out;
    auto get = run({"get", "UnlockedLevel"});
    EXPECT_EQ(get.exit_code, 0) << get.err;
    EXPECT_EQ(get.out, "1\n");
    auto set = run({"set", "CurrentCoins", "5"});
    EXPECT_EQ(set.exit_code, 1);
    EXPECT_NE(set.err.find("prefs.sqlite"), std::string::npos) << set.err;
    chmod(data.c_str(), 0755);
    chmod((data + "/prefs.sqlite").c_str(), 0644);
    // With the permissions restored, the old value shows that the failed `set` changed nothing.
    EXPECT_EQ(prefs(data, {"get", "CurrentCoins"}).out, "0\n");
}

TEST(Prefs, EchoedNamesAndValuesAreCutAndEscaped) {
    TempDir dir;
    const std::string data = played(dir);
    // Each case is refused and echoes its input. 300 bytes are cut to 48 with the full length
    // after them, and control characters come out as visible escapes.
    const struct {
        std::vector<std::string> args;
        std::string shown;
    } cases[] = {
        {{"get", std::string(300, 'N')}, std::string(48, 'N') + "... (300 bytes)"},
        {{"get", "Current\nCoins\x1b[2J"}, "Current\\nCoins\\x1b[2J"},
        {{"set", "CurrentCoins", "1\n2"}, "'1\\n2'"},
        {{"set", "HelpShown", std::string(100, '7') + "\r"}, std::string(48, '7') + "..."},
    };
    for (const auto& c : cases) {
        auto r = prefs(data, c.args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_NE(r.err.find(c.shown), std::string::npos) << r.err;
        EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
        // A full echo of the 300-byte name would break this limit.
        EXPECT_LT(r.err.size(), 200u) << r.err;
        // Unsigned, so that a byte from 0x80 up does not turn negative and fail the comparison.
        for (unsigned char ch : r.err) {
            if (ch != '\n') {
                EXPECT_GE(ch, 0x20) << r.err;
            }
        }
    }
}

TEST(Prefs, ADamagedTimeStampIsNamedByTheInspectorAndTheGameMovesTheStoreAside) {
    TempDir dir;
    const std::string data = played(dir);
    ASSERT_EQ(prefs(data, {"set", "CurrentCoins", "350"}).exit_code, 0);
    put_raw(data, "VersionCore", "*damaged*");
    const auto secrets = kivra::PersistenceSettings::Defaults();

    // The inspector cannot derive the installation key either, and says why.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"dump"}, std::vector<std::string>{"dump", "--json"}}) {
        auto dump = prefs(data, args);
        EXPECT_EQ(dump.exit_code, 1);  // "VersionCore" itself cannot be read
        EXPECT_NE(dump.err.find("installation key cannot be derived"), std::string::npos)
            << dump.err;
        EXPECT_NE(dump.err.find("\"VersionCore\" cannot be read"), std::string::npos) << dump.err;
        EXPECT_EQ(dump.err.find(secrets.salt1), std::string::npos);
    }

    // Without its time stamp no entry of the profile can be found: the game moves the store
    // aside whole, with one error line naming both files, and starts a fresh profile.
    auto game = run_process(KIVRA_BINARY, {"--headless", "--frames", "2", "--data-dir", data});
    EXPECT_EQ(game.exit_code, 0);
    std::size_t errors = 0;
    for (const auto& line : lines_of(game.err)) {
        if (line.rfind("[error]", 0) != 0) continue;
        ++errors;
        EXPECT_NE(line.find("the installation's time stamp cannot be read"), std::string::npos)
            << line;
        EXPECT_NE(line.find("moved it aside to " + data + "/prefs.sqlite.corrupt-"),
                  std::string::npos)
            << line;
    }
    EXPECT_EQ(errors, 1u) << game.err;
    for (const std::string& secret : {secrets.tag, secrets.salt1, secrets.salt2,
                                      secrets.default_key, secrets.tag + secrets.salt1}) {
        EXPECT_EQ(game.err.find(secret), std::string::npos);
    }
    // Where the file system keeps the store's birth time, the time stamp is found again from it
    // (the key takes only its first ten digits) and the profile comes along; elsewhere a fresh
    // profile starts.
    const bool found_again = testing_support::has_birth_time(fs::path(data) / "prefs.sqlite");
    const json after = json::parse(prefs(data, {"dump", "--json"}).out);
    EXPECT_EQ(after["CurrentCoins"], found_again ? 350 : 0);
    EXPECT_EQ(after["ApplicationStartedCounter"], found_again ? 2 : 1);
    EXPECT_EQ(prefs(data, {"get", "CurrentCoins"}).out, found_again ? "350\n" : "0\n");

    // Changing the time stamp orphans every entry: only with --force.
    const struct {
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {{"set", "VersionCore", "639000000000000000"}, 2},
        {{"delete", "VersionCore"}, 2},
        {{"set", "VersionCore", "639000000000000000", "--force"}, 0},
        {{"delete", "VersionCore", "--force"}, 0},
    };
    for (const auto& c : cases) {
        auto r = prefs(data, c.args);
        EXPECT_EQ(r.exit_code, c.code) << r.err;
        if (c.code == 2) {
            EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
        }
    }
    EXPECT_EQ(prefs(data, {"get", "VersionCore"}).exit_code, 1);  // deleted
}

TEST(Prefs, EveryEntryTheOwnersDeclareCanBeReached) {
    TempDir dir;
    const std::string data = played(dir);
    std::vector<kivra::StoredEntry> all;
    for (auto table :
         {kivra::Persistence::StoredEntries(), kivra::PersistenceManager::StoredEntries(),
          kivra::PersistencePlayer::StoredEntries(), kivra::PersistenceAudio::StoredEntries()}) {
        all.insert(all.end(), table.begin(), table.end());
    }
    EXPECT_EQ(all.size(), 25u);
    for (const auto& entry : all) {
        std::ostringstream out, err;
        // Called directly in this process, with its output caught in the two streams, instead of
        // starting the binary for each entry.
        const int code = kivra::app::run_prefs({"get", {entry.name}, data}, out, err);
        // "Version" is never written; every other entry is there after a first start.
        EXPECT_EQ(code, entry.name == "Version" ? 1 : 0) << entry.name << ": " << err.str();
        // Exit code 1 alone could also mean a name missing from the catalogue; the message tells
        // that apart from an entry without a stored value.
        EXPECT_EQ(err.str().find("unknown entry"), std::string::npos) << err.str();
    }
}

TEST(Cli, AnEmptyDataDirIsAUsageErrorForEveryCommand) {
    TempDir dir;
    const std::string home = dir.path() + "/home";
    const std::string script = dir.path() + "/script.sim";
    run_process("/bin/sh", {"-c", "echo 'frames 1' > '" + script + "'"});
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"play", "--headless", "--frames", "1"},
          std::vector<std::string>{"sim", script}, std::vector<std::string>{"prefs", "dump"},
          std::vector<std::string>{"prefs", "get", "CurrentCoins"},
          std::vector<std::string>{"prefs", "reset"}}) {
        std::vector<std::string> with = args;
        with.insert(with.end(), {"--data-dir", ""});
        // HOME points to a folder that does not exist, so a command that fell back to a default
        // place under it would create it and fail the last check.
        auto r =
            run_process(KIVRA_BINARY, with, {"HOME=" + home, "KIVRA_DATA_DIR=", "XDG_DATA_HOME="});
        EXPECT_EQ(r.exit_code, 2) << args[0] << ": " << r.err;
        EXPECT_NE(r.err.find("--data-dir"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(home));  // the default folder was not taken instead
}

}  // namespace
