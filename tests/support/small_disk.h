#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

struct sqlite3;

namespace testing_support {

// A small filesystem of its own (a tmpfs of `bytes`) mounted on a fresh temporary folder, for
// tests of a disk that fills up or turns read-only. The mount lives in a mount namespace private
// to this test process and the programs it starts: nothing else on the machine sees it, and it
// goes when the process ends. Making it needs root, or the right to make namespaces; where that
// is refused, mounted() is false and why_not() says what failed (the test skips itself with it).
class SmallDisk {
  public:
    explicit SmallDisk(std::size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why_not() const { return why_not_; }
    const std::filesystem::path& path() const { return path_; }

    // Takes every free byte with a filler file; free_space() removes it again.
    void fill();
    void free_space();
    // Remounts the disk read-only, or writable again.
    void set_read_only(bool read_only);

  private:
    TempDir dir_;
    std::filesystem::path path_;
    std::size_t bytes_;
    bool mounted_ = false;
    std::string why_not_;
};

// Whether the file system keeps `file`'s birth time (which the store uses to find a lost
// installation time stamp again).
bool has_birth_time(const std::filesystem::path& file);

// A reader of an SQLite store that keeps one read transaction open for as long as it lives, as
// another program reading the store would. While it reads, the store's write-ahead log cannot be
// copied back and cut: a full disk then stays full for the store too (the game gives back the
// room its own log holds when it can).
class LogHolder {
  public:
    explicit LogHolder(const std::filesystem::path& store);
    ~LogHolder();
    LogHolder(const LogHolder&) = delete;
    LogHolder& operator=(const LogHolder&) = delete;

  private:
    sqlite3* db_ = nullptr;
};

}  // namespace testing_support
