#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine::storage {

enum class OpenMode {
    CreateIfMissing,  // the game: a missing store is created, a damaged one is replaced
    MustExist,        // the store inspector's edits: never creates, moves or replaces anything
    ReadOnly,         // the store inspector's reads: as MustExist, and the file is never written
};

// Receives one line for each problem the store deals with by itself: a damaged file moved aside,
// or pending writes that could not be committed when the store was closed. Lines name files and
// say what went wrong; they never hold a setting's name or value.
using StoreNotice = std::function<void(const std::string& line)>;

// What keeps writes in memory instead of in the file. Lock: another connection holds the write
// lock. DiskFull: the disk has no room for them. WriteFailed: the file or its folder cannot be
// written (an I/O error, a folder made read-only). Moved: the file was removed or renamed while
// open, so nothing written through this connection would reach the store's path again.
enum class Holdup { None, Lock, DiskFull, WriteFailed, Moved };

// A few words for the log: "is locked by another program", "is on a full disk", ...
const char* describe(Holdup holdup);

// How long a write waits for another connection to let go of the store's write lock before it
// is kept in memory instead: short, because the game writes in the middle of a frame.
inline constexpr std::chrono::milliseconds kWriteLockWait{2};

// Text values by name, kept in one SQLite file (the game's is <data dir>/prefs.sqlite) with the
// single table `settings(name TEXT PRIMARY KEY, value TEXT NOT NULL)`.
//
// Writes go into a transaction that the first write opens and save() commits; the destructor
// commits whatever is still pending. Until then the writes are seen by this object only, and a
// crash loses at most them. When another connection (another program holding the file) has the
// write lock, a write waits for it at most kWriteLockWait and is then kept in memory: reads of
// this object see it, and a later save() writes everything kept in one transaction once the lock
// is free. A write or commit that fails because the disk is full or the file cannot be written
// (see Holdup) is kept the same way, with every unsaved write of its transaction: nothing is
// dropped, and a later save() tries again. Every other failure throws StoreError. One thread at a
// time.
class Settings {
  public:
    // Opens the store at `file`.
    //
    // With CreateIfMissing a missing file is created. A file that is not a SQLite database holding
    // exactly this table is moved aside to `<file>.corrupt-<UTC YYYYMMDDTHHMMSSZ>` (with -1, -2,
    // ... when that name is taken), its -wal, -shm and -journal files with it, a fresh store is
    // made in its place and `on_error` gets one line naming both paths. Log, journal or
    // shared-memory files left beside a missing store are moved aside the same way.
    //
    // With MustExist a missing file throws StoreError "no store at <file>" and creates nothing, and
    // a damaged file throws and is left where it is. ReadOnly is the same, opens the file for
    // reading only (so a file or folder without write permission can still be read) and refuses
    // every write.
    //
    // Without `on_error` the lines go to standard error.
    static std::unique_ptr<Settings> open(const std::filesystem::path& file, OpenMode mode,
                                          StoreNotice on_error = {});

    ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // Stores `value` under `name`, replacing any earlier value.
    void set(std::string_view name, std::string_view value);
    // The value under `name`, or empty text when there is none.
    std::string get(std::string_view name) const;
    // The same into `value` (reusing its buffer); false, with `value` empty, when there is none.
    bool read(std::string_view name, std::string& value) const;
    bool has(std::string_view name) const;
    // Removing a name that is not there is no error.
    void remove(std::string_view name);
    void remove_all();

    // Commits the pending writes; does nothing when none are pending. Returns false when another
    // connection holds the write lock for longer than `wait` (at least kWriteLockWait), or the
    // disk is full or the file cannot be written: the writes stay pending (holdup() says why) and
    // a later call commits them. A commit that finds the disk full first gives back the room the
    // store's own write-ahead log holds (copying it into the file and cutting it to nothing) and
    // is tried once more.
    bool save(std::chrono::milliseconds wait = kWriteLockWait);
    bool has_pending() const;
    // Why the last write or save kept writes in memory; None once a save has committed them.
    Holdup holdup() const;
    // SQLite's own words for the last holdup (empty for none).
    const std::string& holdup_detail() const;
    // True when the file at file() is no longer the one this object has open (removed, renamed
    // or replaced since it was opened).
    bool moved() const;
    // Forgets the pending writes (for a close that has given up on them).
    void discard();

    // All names and values, sorted by name (byte order).
    std::vector<std::pair<std::string, std::string>> entries() const;

    // The rows of a damaged file that open() moved aside, as far as they could still be read
    // (each row read from the table itself, past the name index); empty when nothing was moved
    // aside. Handed out once.
    std::vector<std::pair<std::string, std::string>> take_salvage();
    // The value under `name` found by reading every row instead of looking the name up in the
    // index: a damaged index can hide a row that is there.
    std::optional<std::string> find_unindexed(std::string_view name) const;
    // Whether the table holds any row; whether its first row (the first value ever written to
    // it since it was last emptied) is gone while later ones are there.
    bool has_rows() const;
    // What SQLite's full check (every page, and the name index against the rows) finds wrong,
    // whatever the file's size; empty when nothing.
    std::string check_integrity() const;
    bool first_row_missing() const;
    // Moves this store's file aside as open() does with a damaged one (`problem` says what is
    // wrong, for the error line), starts a fresh store in its place and returns the rows read
    // from the old one, past its index. Pending writes are dropped.
    std::vector<std::pair<std::string, std::string>> set_aside(const std::string& problem);

    const std::filesystem::path& file() const;

  private:
    bool save_once(std::chrono::milliseconds wait);
    static std::unique_ptr<Settings> open_unchecked(const std::filesystem::path& file,
                                                    OpenMode mode, StoreNotice on_error);
    struct Impl;
    explicit Settings(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace engine::storage
