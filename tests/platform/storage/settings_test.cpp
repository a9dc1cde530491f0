/*
 * Exercises a settings store kept in one SQLite file through its public calls and, where those
 * cannot show enough, through a raw SQLite connection or the bytes on disk. Writes stay pending in
 * their own connection until a save or until the store is destroyed, so the tests reset or scope a
 * store before reopening its file to see what was committed. Notices are collected in a list,
 * which lets a test show that something was reported once or not at all. Later tests set the mode
 * that creates and replaces files against the modes that must leave them alone.
 */
#include "platform/storage/settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "platform/storage/store_error.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using engine::storage::OpenMode;
using engine::storage::Settings;
using engine::storage::StoreError;
using storage_test::read_bytes;
using storage_test::TempDir;
using storage_test::write_bytes;
using ::testing::HasSubstr;
using ::testing::Not;

using Entries = std::vector<std::pair<std::string, std::string>>;

// A store in a fresh folder, with the notices it reports collected.
class SettingsFile : public ::testing::Test {
  protected:
    // Each store opened here reports to the same list, and nothing clears it between opens, so
    // counts add up over a test. Stores are locals of the test body, so one that reports while
    // closing still finds the list alive.
    std::unique_ptr<Settings> open(OpenMode mode = OpenMode::CreateIfMissing) {
        return Settings::open(file, mode,
                              [this](const std::string& line) { notices.push_back(line); });
    }

    // Must stay declared before the path below, which is built from it: members are initialised in
    // declaration order.
    TempDir dir;
    fs::path file = dir / "prefs.sqlite";
    std::vector<std::string> notices;
};

// Makes a database with the given SQL, straight through SQLite.
void make_database(const fs::path& path, const char* sql) {
    sqlite3* db = nullptr;
    // A failed ASSERT returns from this helper only, not from the test that called it.
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << error;
    // SQLite allocates the message only on failure; freeing the null left by a success does
    // nothing.
    sqlite3_free(error);
    sqlite3_close(db);
}

TEST_F(SettingsFile, SetGetHasRemove) {
    auto s = open();
    s->set("coins", "10");
    s->set("hero", "Rook");
    EXPECT_EQ(s->get("coins"), "10");
    EXPECT_TRUE(s->has("coins"));

    s->set("coins", "25");
    EXPECT_EQ(s->get("coins"), "25");

    s->remove("coins");
    EXPECT_FALSE(s->has("coins"));
    EXPECT_EQ(s->get("coins"), "");
    s->remove("coins");  // already gone: no error
    EXPECT_EQ(s->get("hero"), "Rook");

    // An empty value is a value: the name is there.
    s->set("tag", "");
    EXPECT_TRUE(s->has("tag"));
    EXPECT_EQ(s->get("tag"), "");
}

TEST_F(SettingsFile, MissingNamesReadAsEmptyText) {
    auto s = open();
    EXPECT_FALSE(s->has("never set"));
    // Reading gives the same empty text for a missing name and for an empty value, so only has()
    // tells the two apart.
    EXPECT_EQ(s->get("never set"), "");
    EXPECT_FALSE(s->has(""));
    EXPECT_EQ(s->get(""), "");
}

TEST_F(SettingsFile, RemoveAllEmptiesTheStore) {
    auto s = open();
    s->set("a", "1");
    s->set("b", "2");
    s->save();
    // At this point "a" and "b" are committed and "c" is still pending; the clearing has to take
    // both kinds.
    s->set("c", "3");
    s->remove_all();
    EXPECT_EQ(s->entries(), Entries{});
    EXPECT_FALSE(s->has("a"));
    // Written after the clearing and committed by the reset below, so order matters: if the
    // clearing were applied last, the reopened store would be empty.
    s->set("a", "again");
    s.reset();
    EXPECT_EQ(open()->entries(), (Entries{{"a", "again"}}));
}

TEST_F(SettingsFile, EntriesAreSortedByNameInByteOrder) {
    auto s = open();
    // Names compare as unsigned bytes: "B" is 0x42, "_" 0x5F, "a" 0x61, "b" 0x62, and the two-byte
    // name starts with 0xC3, so it comes last. Compared as signed chars it would land before "B".
    for (const char* name : {"b", "\xc3\xa4", "B", "a", "_", "aa", ""}) s->set(name, name);
    EXPECT_EQ(s->entries(), (Entries{{"", ""},
                                     {"B", "B"},
                                     {"_", "_"},
                                     {"a", "a"},
                                     {"aa", "aa"},
                                     {"b", "b"},
                                     {"\xc3\xa4", "\xc3\xa4"}}));
}

TEST_F(SettingsFile, ValuesOutliveTheStoreWhetherSavedOrClosed) {
    const struct {
        const char* label;
        // Takes the owning pointer by reference so that a way of closing can destroy the store,
        // which is what commits the writes in the second case.
        std::function<void(std::unique_ptr<Settings>&)> close;
    } ways[] = {
        {"saved, then closed",
         [](auto& s) {
             s->save();
             s.reset();
         }},
        {"closed with writes pending", [](auto& s) { s.reset(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.label);
        TempDir folder;
        const fs::path path = folder / "prefs.sqlite";
        std::vector<std::string> lines;
        auto sink = [&](const std::string& line) { lines.push_back(line); };
        auto s = Settings::open(path, OpenMode::CreateIfMissing, sink);
        s->set("coins", "125");
        s->set("hero", "Rook");
        s->set("gone", "x");
        // Set and removed within one uncommitted batch, so no row for it may reach the file.
        s->remove("gone");
        way.close(s);

        // This mode never creates a store, so a successful open shows that the first one left a
        // real file behind.
        auto again = Settings::open(path, OpenMode::MustExist, sink);
        EXPECT_EQ(again->entries(), (Entries{{"coins", "125"}, {"hero", "Rook"}}));
        EXPECT_FALSE(again->has_pending());
        EXPECT_EQ(lines, std::vector<std::string>{});
    }
}

TEST_F(SettingsFile, UnsavedWritesAreSeenOnlyByTheirOwnConnection) {
    auto game = open();
    game->set("coins", "5");
    auto inspector = open(OpenMode::MustExist);
    EXPECT_EQ(game->get("coins"), "5");
    // The inspector reads the last committed state, where the name does not exist yet.
    EXPECT_EQ(inspector->get("coins"), "");

    game->save();
    // The same connection sees the new value without reopening, so its earlier read must not have
    // left it holding an old snapshot.
    EXPECT_EQ(inspector->get("coins"), "5");
    // A store held open by another connection is not mistaken for a damaged one.
    EXPECT_EQ(notices, std::vector<std::string>{});
}

TEST_F(SettingsFile, PendingFollowsWritesAndSaves) {
    auto s = open();
    EXPECT_FALSE(s->has_pending());
    s->save();  // nothing to commit: no error
    s->get("coins");
    EXPECT_FALSE(s->has_pending());  // reading is not writing

    const struct {
        const char* label;
        std::function<void(Settings&)> write;
    } writes[] = {
        {"set", [](Settings& st) { st.set("coins", "1"); }},
        {"remove", [](Settings& st) { st.remove("coins"); }},
        {"remove_all", [](Settings& st) { st.remove_all(); }},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.label);
        // The cases build on each other: "remove" deletes the row that "set" saved, and
        // "remove_all" then runs on an empty store yet still counts as a write to be saved.
        w.write(*s);
        EXPECT_TRUE(s->has_pending());
        s->save();
        EXPECT_FALSE(s->has_pending());
    }
}

// Another program's connection to the same file, holding the write lock while it lives.
class WriteLockHolder {
  public:
    explicit WriteLockHolder(const fs::path& file) {
        EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK);
        // IMMEDIATE takes the write lock at once instead of at the first write. The INSERT needs
        // the settings table, so a store must have been opened on this file before.
        exec("BEGIN IMMEDIATE; INSERT INTO settings VALUES('other', 'theirs')");
    }
    ~WriteLockHolder() { release(); }
    void release() {
        // Makes a second call harmless: a test may release early, and the destructor calls this
        // again.
        if (db_ == nullptr) return;
        // Committing ends the lock but keeps the row, so "other" is in the store from here on.
        exec("COMMIT");
        sqlite3_close(db_);
        db_ = nullptr;
    }

  private:
    void exec(const char* sql) {
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, &error), SQLITE_OK) << error;
        sqlite3_free(error);
    }
    sqlite3* db_ = nullptr;
};

TEST_F(SettingsFile, WritesMadeWhileAnotherProgramHoldsTheLockAreKeptThenSavedInOrder) {
    const struct {
        const char* label;
        std::function<void(Settings&)> writes;
        Entries expected;  // what the store holds afterwards, besides the other program's row
    } cases[] = {
        {"set, overwrite and remove",
         [](Settings& st) {
             st.set("coins", "5");
             st.set("coins", "7");
             st.remove("gone");
         },
         {{"coins", "7"}, {"keep", "1"}}},
        {"remove all, then set",
         [](Settings& st) {
             st.set("coins", "5");
             st.remove_all();
             st.set("hero", "Rook");
         },
         {{"hero", "Rook"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        {
            auto s = open();
            s->set("keep", "1");
            s->set("gone", "1");
            s->save();
        }
        // Opened before the lock is taken, so it is the writes, not the opening, that run into the
        // lock.
        auto game = open();
        WriteLockHolder other(file);
        c.writes(*game);
        EXPECT_TRUE(game->has_pending());
        // The other program's row is not committed yet, so it cannot show up here.
        EXPECT_EQ(game->entries(), c.expected);  // the game reads what it wrote
        for (const auto& [name, value] : c.expected) EXPECT_EQ(game->get(name), value);
        EXPECT_FALSE(game->has("gone"));
        EXPECT_FALSE(game->save());  // still locked: kept
        EXPECT_TRUE(game->has_pending());

        other.release();
        EXPECT_TRUE(game->save());
        EXPECT_FALSE(game->has_pending());
        auto reader = open(OpenMode::ReadOnly);
        Entries stored = reader->entries();
        // Drops the other program's row if it is there, so the comparison holds whether or not the
        // game's own remove_all, saved after that row was committed, deleted it.
        stored.erase(std::remove(stored.begin(), stored.end(),
                                 std::pair<std::string, std::string>{"other", "theirs"}),
                     stored.end());
        EXPECT_EQ(stored, c.expected);
        // Clears the file for the next case; a leftover "other" row would make the lock holder's
        // next INSERT fail on the primary key.
        game->remove_all();
        game->save();
    }
    EXPECT_EQ(notices, std::vector<std::string>{});
}

TEST_F(SettingsFile, ClosingWhileLockedSaysTheChangesAreLostAndDiscardForgetsThem) {
    // The temporary store is closed at once; it is opened to make the file and the table that the
    // lock holder inserts into.
    open();
    {
        auto game = open();
        WriteLockHolder other(file);
        game->set("coins", "5");
        EXPECT_FALSE(game->save(std::chrono::milliseconds(20)));
        // Has to be explicit: locals are destroyed in reverse order, so at the end of the block
        // the lock would be released first and the closing game could still save.
        game.reset();  // the lock is still held
    }
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_THAT(notices[0], HasSubstr(file.string()));
    EXPECT_THAT(notices[0], HasSubstr("locked by another program"));
    // The notice names the file and the reason, but not the settings that were lost.
    EXPECT_THAT(notices[0], Not(HasSubstr("coins")));

    auto game = open();
    game->set("coins", "5");
    game->discard();
    EXPECT_FALSE(game->has_pending());
    // Empty also shows that the "5" given up in the block above never reached the file.
    EXPECT_EQ(game->get("coins"), "");
}

TEST_F(SettingsFile, ReadOnlyReadsAndRefusesToWrite) {
    {
        auto s = open();
        s->set("coins", "5");
    }
    auto reader = open(OpenMode::ReadOnly);
    EXPECT_EQ(reader->get("coins"), "5");
    EXPECT_THROW(reader->set("coins", "6"), StoreError);
    EXPECT_THROW(reader->remove_all(), StoreError);
    // A refused write must not be kept for later either.
    EXPECT_FALSE(reader->has_pending());
}

TEST_F(SettingsFile, AwkwardNamesAndValuesRoundTrip) {
    const std::vector<std::string> texts = {
        "it's",
        "\"quoted\"",
        "x'); DROP TABLE settings; --",
        "' OR '1'='1",
        "%_*?[]",
        "?1 :name @name $name",
        "back\\slash",
        "tab\tand\nnewline\r",
        "ünïcødé ☃ 日本語 🎮",
        "",
        std::string(100000, 'v'),
    };
    {
        auto s = open();
        for (std::size_t i = 0; i < texts.size(); ++i) {
            // Each text both as a name and as the value of another name.
            s->set(texts[i], "value of " + std::to_string(i));
            s->set("name " + std::to_string(i), texts[i]);
        }
    }
    // A new connection, so what is compared below was read back from the file and not from pending
    // writes.
    auto s = open();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(s->has(texts[i]));
        EXPECT_EQ(s->get(texts[i]), "value of " + std::to_string(i));
        EXPECT_EQ(s->get("name " + std::to_string(i)), texts[i]);
    }
    // Eleven texts are names themselves and also values of "name 0" to "name 10", which makes 22
    // rows; fewer would mean that two names were taken for one.
    EXPECT_EQ(s->entries().size(), 2 * texts.size());
    EXPECT_EQ(notices, std::vector<std::string>{});
}

// Ways a file at the store's path can fail to be a store. Each writes the file; the test then
// reads back what was written to compare it with what was moved aside.
struct Damage {
    const char* label;
    // Must leave a single file and no companions, which the test asserts before it opens the
    // store, so a maker closes its own connections before it returns.
    std::function<void(const fs::path&)> make;
};

// A real store with enough rows to span many pages, values the notice must never show.
void make_store_with_secrets(const fs::path& path) {
    // Closed on return, so callers can cut or overwrite the file directly. The values alone take
    // 300 times 107 bytes, 32,100 in all, which keeps the middle of the file well past its header.
    auto s = Settings::open(path, OpenMode::CreateIfMissing);
    for (int i = 0; i < 300; ++i)
        s->set("name " + std::to_string(i), "secret-" + std::string(100, 'z'));
}

const Damage kDamages[] = {
    {"random bytes",
     [](const fs::path& p) {
         // A fixed seed gives the same bytes on each run, so a failure can be repeated.
         std::mt19937 rng(7);
         std::string bytes(4096, '\0');
         for (auto& c : bytes) c = static_cast<char>(rng());
         write_bytes(p, bytes);
     }},
    {"a text file", [](const fs::path& p) { write_bytes(p, "coins=10\nhero=Rook\n"); }},
    {"a store cut inside its header",
     [](const fs::path& p) {
         make_store_with_secrets(p);
         // An SQLite header is 100 bytes long, so 50 leaves half of it.
         fs::resize_file(p, 50);
     }},
    {"a store with its later pages cut off",
     [](const fs::path& p) {
         make_store_with_secrets(p);
         // The header survives whole here, so reading it successfully does not prove that the file
         // is good.
         fs::resize_file(p, fs::file_size(p) / 2);
     }},
    {"a store with a page scribbled over",
     [](const fs::path& p) {
         make_store_with_secrets(p);
         std::string bytes = read_bytes(p);
         // Size and header stay as they were; the damage lies only in the content. The file must
         // be at least 8192 bytes for the fill to stay inside it, and the rows above make it far
         // larger.
         std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2), 4096, '\xa5');
         write_bytes(p, bytes);
     }},
    {"a database without a settings table",
     [](const fs::path& p) { make_database(p, "CREATE TABLE prefs(k TEXT, v TEXT)"); }},
    {"settings as a view",
     [](const fs::path& p) {
         // The view offers the right column names and can be queried, so a check that merely
         // selects from settings would accept it.
         make_database(p,
                       "CREATE TABLE t(name TEXT PRIMARY KEY, value TEXT NOT NULL);"
                       "CREATE VIEW settings AS SELECT * FROM t");
     }},
    {"settings with integer values",
     [](const fs::path& p) {
         // Integer affinity would turn a text such as "007" into 7, so values would not read back
         // as written.
         make_database(p, "CREATE TABLE settings(name TEXT PRIMARY KEY, value INTEGER NOT NULL)");
     }},
    {"settings with an extra column",
     [](const fs::path& p) {
         make_database(p,
                       "CREATE TABLE settings(name TEXT PRIMARY KEY, value TEXT NOT NULL, "
                       "changed INTEGER)");
     }},
    {"settings without a primary key",
     [](const fs::path& p) {
         // Without the key, one name could have several rows.
         make_database(p, "CREATE TABLE settings(name TEXT, value TEXT NOT NULL)");
     }},
    {"only a view, no table",
     [](const fs::path& p) { make_database(p, "CREATE VIEW settings AS SELECT 1 AS name"); }},
    {"settings beside another table",
     [](const fs::path& p) {
         // A correct settings table is not enough; a second table makes the file count as damaged,
         // so adding one to the store's own layout means changing this case.
         make_database(p,
                       "CREATE TABLE settings(name TEXT PRIMARY KEY, value TEXT NOT NULL);"
                       "CREATE TABLE extra(x)");
     }},
};

bool is_companion(const std::string& name) {
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const std::string s = suffix;
        // The size test comes first because the subtraction is unsigned and would wrap for a name
        // shorter than the suffix. A name ending in "Z-wal" is a companion, one ending in the
        // counter "Z-1" is not.
        if (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0) {
            return true;
        }
    }
    return false;
}

TEST(SettingsDamage, DamagedFilesAreMovedAsideIntactAndReplaced) {
    const std::regex aside_name(R"(prefs\.sqlite\.corrupt-\d{8}T\d{6}Z(-\d+)?)");
    for (const auto& damage : kDamages) {
        SCOPED_TRACE(damage.label);
        TempDir dir;
        const fs::path file = dir / "prefs.sqlite";
        damage.make(file);
        ASSERT_EQ(dir.names(), std::vector<std::string>{"prefs.sqlite"});
        // Read before opening, since the open moves the file away.
        const std::string original = read_bytes(file);

        std::vector<std::string> notices;
        auto sink = [&](const std::string& line) { notices.push_back(line); };
        auto s = Settings::open(file, OpenMode::CreateIfMissing, sink);

        std::vector<std::string> asides;
        for (const auto& name : dir.names()) {
            if (name.rfind("prefs.sqlite.corrupt-", 0) == 0 && !is_companion(name)) {
                asides.push_back(name);
            }
        }
        ASSERT_EQ(asides.size(), 1u) << testing::PrintToString(dir.names());
        EXPECT_TRUE(std::regex_match(asides[0], aside_name)) << asides[0];
        // Equal bytes mean that examining the damaged file did not write to it either.
        EXPECT_EQ(read_bytes(dir / asides[0]), original);

        ASSERT_EQ(notices.size(), 1u);
        // The space matters: the moved file's path starts with the store's path, so without it the
        // new name alone would satisfy this check.
        EXPECT_THAT(notices[0], HasSubstr(file.string() + " "));
        EXPECT_THAT(notices[0], HasSubstr((dir / asides[0]).string()));
        EXPECT_THAT(notices[0], Not(HasSubstr("\n")));
        EXPECT_THAT(notices[0], Not(HasSubstr("secret-")));

        // The fresh store is empty, works and is found good the next time.
        EXPECT_EQ(s->entries(), Entries{});
        s->set("coins", "3");
        s.reset();
        EXPECT_EQ(Settings::open(file, OpenMode::CreateIfMissing, sink)->get("coins"), "3");
        // The second open reports to the same list, so a count still at one means that it found
        // nothing wrong.
        EXPECT_EQ(notices.size(), 1u);
    }
}

// What a first start stopped before its table was made leaves behind is a new store, not a
// damaged one: nothing is moved aside or reported, and the table is made.
TEST_F(SettingsFile, AFileWithNoTableAtAllIsANewStore) {
    const std::pair<const char*, std::function<void()>> leftovers[] = {
        {"an empty file", [&] { write_bytes(file, ""); }},
        {"only the header, in WAL mode", [&] { make_database(file, "PRAGMA journal_mode=WAL"); }},
        {"only the header, with a page size",
         [&] { make_database(file, "PRAGMA page_size=1024; VACUUM"); }},
    };
    for (const auto& [label, make] : leftovers) {
        SCOPED_TRACE(label);
        // Removing a file that is not there is no error, so the first round needs no special case.
        fs::remove(file);
        make();
        {
            auto s = open();
            EXPECT_EQ(s->entries(), Entries{});
            s->set("coins", "1");
        }
        EXPECT_EQ(open()->get("coins"), "1");
        EXPECT_EQ(notices, std::vector<std::string>{});
        // With both stores closed, neither a moved file nor a leftover log remains.
        EXPECT_EQ(dir.names(), std::vector<std::string>{"prefs.sqlite"});
    }
    // The inspector still never makes a table in a file it is given.
    fs::remove(file);
    write_bytes(file, "");
    EXPECT_THROW(open(OpenMode::MustExist), StoreError);
    EXPECT_EQ(read_bytes(file), "");
}

TEST_F(SettingsFile, LeftoverJournalFilesBesideAMissingStoreAreMovedAside) {
    write_bytes(dir / "prefs.sqlite-wal", "an old log");
    auto s = open();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_THAT(notices[0], HasSubstr(file.string()));
    const std::regex moved(R"(prefs\.sqlite\.corrupt-\d{8}T\d{6}Z-wal)");
    // Matches are counted instead of comparing the whole listing, because the new store is open
    // and may have companion files of its own in the folder.
    int found = 0;
    for (const auto& name : dir.names()) {
        if (std::regex_match(name, moved)) {
            ++found;
            EXPECT_EQ(read_bytes(dir / name), "an old log");
        }
    }
    EXPECT_EQ(found, 1);
    s->set("coins", "1");
    s->save();
    EXPECT_EQ(s->get("coins"), "1");
}

TEST_F(SettingsFile, MustExistOnAMissingFileThrowsAndCreatesNothing) {
    for (OpenMode mode : {OpenMode::MustExist, OpenMode::ReadOnly}) {
        try {
            open(mode);
            ADD_FAILURE() << "opened a store that is not there";
        } catch (const StoreError& e) {
            EXPECT_THAT(e.what(), HasSubstr("no store at " + file.string()));
        }
        // Opening a missing path through SQLite can create it, so the folder is checked after each
        // mode.
        EXPECT_EQ(dir.names(), std::vector<std::string>{});
    }
}

TEST_F(SettingsFile, MustExistLeavesADamagedFileWhereItIs) {
    write_bytes(file, "coins=10\n");
    EXPECT_THROW(open(OpenMode::MustExist), StoreError);
    EXPECT_THROW(open(OpenMode::ReadOnly), StoreError);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"prefs.sqlite"});
    EXPECT_EQ(read_bytes(file), "coins=10\n");
    // These modes report through the exception alone; the notice belongs to a file that is moved
    // aside.
    EXPECT_EQ(notices, std::vector<std::string>{});
}

TEST_F(SettingsFile, FailuresNameTheFileAndSqlitesReason) {
    const fs::path nowhere = dir / "no such folder" / "prefs.sqlite";
    try {
        // This mode creates a missing file but not a missing folder, so the open has to fail.
        Settings::open(nowhere, OpenMode::CreateIfMissing);
        ADD_FAILURE() << "opened a store in a folder that is not there";
    } catch (const StoreError& e) {
        EXPECT_THAT(e.what(), HasSubstr(nowhere.string()));
        EXPECT_THAT(e.what(), HasSubstr("unable to open database file"));
    }
    EXPECT_EQ(dir.names(), std::vector<std::string>{});
}

}  // namespace
