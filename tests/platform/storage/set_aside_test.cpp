/*
 * Checks how a store file is moved out of the way under its own path plus ".corrupt-" and a UTC
 * stamp, with its SQLite companion files following under that new name plus their own suffix. The
 * moves are all given one fixed moment, so the expected names can be written out in full and a
 * clash can be staged by planting files first.
 */
#include "platform/storage/set_aside.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace {

using engine::storage::set_aside;
using engine::storage::utc_stamp;
using storage_test::read_bytes;
using storage_test::TempDir;
using storage_test::write_bytes;

// 2024-01-02 03:04:05 UTC.
const auto kWhen = std::chrono::system_clock::from_time_t(1704164645);

TEST(StorageSetAside, StampIsUtcWithoutSeparators) {
    EXPECT_EQ(utc_stamp(kWhen), "20240102T030405Z");
    // Zero fields keep their padding, so the epoch also gives eight digits, T, six digits and Z.
    EXPECT_EQ(utc_stamp(std::chrono::system_clock::from_time_t(0)), "19700101T000000Z");
}

TEST(StorageSetAside, MovesTheFileAndItsCompanionsUnderOneName) {
    TempDir dir;
    write_bytes(dir / "prefs.sqlite", "main");
    write_bytes(dir / "prefs.sqlite-wal", "log");
    write_bytes(dir / "prefs.sqlite-shm", "index");
    const auto aside = set_aside(dir / "prefs.sqlite", kWhen);
    EXPECT_EQ(aside, dir / "prefs.sqlite.corrupt-20240102T030405Z");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"prefs.sqlite.corrupt-20240102T030405Z",
                                                     "prefs.sqlite.corrupt-20240102T030405Z-shm",
                                                     "prefs.sqlite.corrupt-20240102T030405Z-wal"}));
    EXPECT_EQ(read_bytes(aside), "main");
    EXPECT_EQ(read_bytes(dir / "prefs.sqlite.corrupt-20240102T030405Z-wal"), "log");
    EXPECT_EQ(read_bytes(dir / "prefs.sqlite.corrupt-20240102T030405Z-shm"), "index");
}

TEST(StorageSetAside, TakenNamesGetACounterAndAreLeftAlone) {
    TempDir dir;
    write_bytes(dir / "prefs.sqlite", "third");
    write_bytes(dir / "prefs.sqlite-journal", "third's journal");
    // The plain name is taken by an earlier damaged file, the first counter by a stray log alone.
    write_bytes(dir / "prefs.sqlite.corrupt-20240102T030405Z", "first");
    write_bytes(dir / "prefs.sqlite.corrupt-20240102T030405Z-1-wal", "second's log");

    const auto aside = set_aside(dir / "prefs.sqlite", kWhen);
    // A candidate name counts as taken when the file or one of its companions exists: the plain
    // name has a file, "-1" has only a "-wal", so the counter stops at 2.
    EXPECT_EQ(aside, dir / "prefs.sqlite.corrupt-20240102T030405Z-2");
    EXPECT_EQ(read_bytes(aside), "third");
    EXPECT_EQ(read_bytes(dir / "prefs.sqlite.corrupt-20240102T030405Z-2-journal"),
              "third's journal");
    EXPECT_EQ(read_bytes(dir / "prefs.sqlite.corrupt-20240102T030405Z"), "first");
    EXPECT_EQ(read_bytes(dir / "prefs.sqlite.corrupt-20240102T030405Z-1-wal"), "second's log");
    // Two planted files and two moved ones: nothing was overwritten and nothing stays behind under
    // the old name.
    EXPECT_EQ(dir.names().size(), 4u);
}

TEST(StorageSetAside, MovesLeftoverCompanionsWhenTheFileIsGone) {
    TempDir dir;
    write_bytes(dir / "prefs.sqlite-wal", "log");
    // The returned path is the base of the new names; no file exists there, only the one with
    // "-wal" added.
    const auto aside = set_aside(dir / "prefs.sqlite", kWhen);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"prefs.sqlite.corrupt-20240102T030405Z-wal"}));
    EXPECT_EQ(read_bytes(aside.string() + "-wal"), "log");
}

}  // namespace
