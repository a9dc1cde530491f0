#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace kivra::app {

// The data folder: the --data-dir value, else KIVRA_DATA_DIR, else $XDG_DATA_HOME/kivra, else
// ~/.local/share/kivra. With `create`, the folder is made if missing. Throws std::runtime_error
// naming the folder if none can be found or created, and std::invalid_argument for an empty
// --data-dir value (which names no folder; it never means the default).
std::filesystem::path resolve_data_dir(const std::optional<std::string>& from_command_line,
                                       bool create = true);

// Throws std::invalid_argument when the --data-dir value given is empty.
void check_data_dir_option(const std::optional<std::string>& from_command_line);

// The lock file in a data folder.
inline constexpr const char* kLockFileName = "kivra.lock";

// The files the game keeps in a data folder, each a regular file or absent.
inline constexpr const char* kDataFileNames[] = {"prefs.sqlite",
                                                 "prefs.sqlite-wal",
                                                 "prefs.sqlite-shm",
                                                 "prefs.sqlite-journal",
                                                 "kivra.lock",
                                                 "analytics.jsonl",
                                                 "remote-settings.json",
                                                 "analytics-queue.sqlite",
                                                 "analytics-queue.sqlite-wal",
                                                 "analytics-queue.sqlite-shm"};

// What is wrong with the data folder's files: the first that is there and is not a regular file
// (a FIFO, a device, a folder), named with what it is ("the data folder's file <path> is a FIFO,
// not a regular file"); empty when all are fine. The headless commands refuse such a folder at
// once (exit 2), since every one of these files is opened without a user to tell.
std::string check_data_files(const std::filesystem::path& dir);

// A file of the data folder is not a regular file (a FIFO, a device or a folder in its place).
class DataFileNotRegular : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Another process holds the data folder's lock: a game is running on it.
class DataFolderInUse : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A running game's claim on its data folder: an advisory lock (flock) on <dir>/kivra.lock and
// one on the folder itself, held for as long as this object lives (the second holds when the
// lock file is deleted under a running game). The kernel lets go of it when the process ends, however it
// ends, so a killed game never blocks the next start. The file stays in the folder and holds
// nothing.
class DataFolderLock {
  public:
    // Takes the lock. Throws DataFolderInUse naming the folder when another process holds it, and
    // DataFileNotRegular when something other than a regular file is in the lock file's place
    // (never waited on), and std::runtime_error when the lock file can be neither made nor
    // opened.
    explicit DataFolderLock(const std::filesystem::path& dir);
    ~DataFolderLock();
    DataFolderLock(DataFolderLock&& other) noexcept;
    DataFolderLock& operator=(DataFolderLock&&) = delete;
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

  private:
    int fd_ = -1;
    int folder_fd_ = -1;
};

}  // namespace kivra::app
