#pragma once

#include <chrono>
#include <filesystem>
#include <string>

// Moving a damaged store out of the way without losing it. Used by Settings when it finds a file
// it cannot read; kept apart so that the naming can be checked with a chosen time.
namespace engine::storage {

// The UTC time as YYYYMMDDTHHMMSSZ, e.g. 20240102T030405Z.
std::string utc_stamp(std::chrono::system_clock::time_point when);

// The files SQLite keeps beside a database: write-ahead log, its shared-memory index and the
// rollback journal. A journal or log left beside a new database would be replayed into it, so they
// travel with the database they belong to.
inline constexpr const char* kCompanionSuffixes[] = {"-wal", "-shm", "-journal"};

// Renames `file` to `<file>.corrupt-<utc_stamp(when)>`, or to that name with -1, -2, ... added
// when it is taken, and moves each companion that exists to the new name plus its suffix. Works
// when only some of the files exist. Never replaces an existing file. Returns the new path of the
// main file (which does not exist when only companions were moved). Throws StoreError if a move
// fails.
std::filesystem::path set_aside(const std::filesystem::path& file,
                                std::chrono::system_clock::time_point when);

}  // namespace engine::storage
