#include "support/small_disk.h"

#include <fcntl.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace testing_support {

namespace {

constexpr const char* kFiller = "filler";

// Once per process: a mount namespace of its own, whose mounts do not travel back to the
// machine's.
std::string private_mounts() {
    // The static runs the lambda once, so later disks share the namespace and also the first
    // outcome, even a failure.
    static const std::string problem = [] {
        if (::unshare(CLONE_NEWNS) != 0) {
            return std::string("cannot make a private mount namespace: ") + std::strerror(errno);
        }
        // A new namespace starts with copies of the existing mounts, which may still propagate;
        // the recursive private flag cuts that link.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return std::string("cannot make the mounts private: ") + std::strerror(errno);
        }
        return std::string();
    }();
    return problem;
}

std::string size_option(std::size_t bytes) {
    return "size=" + std::to_string(bytes) + ",mode=0755";
}

}  // namespace

SmallDisk::SmallDisk(std::size_t bytes) : path_(dir_.path()), bytes_(bytes) {
    why_not_ = private_mounts();
    if (!why_not_.empty()) return;
    const std::string options = size_option(bytes);
    if (::mount("kivra-test", path_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        why_not_ = std::string("cannot mount a small tmpfs: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

SmallDisk::~SmallDisk() {
    // This body runs before dir_ is destroyed, so the folder is unmounted before its removal.
    // Detaching works even while files on it are open.
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
}

void SmallDisk::fill() {
    const std::filesystem::path file = path_ / kFiller;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot make " + file.string());
    const std::vector<char> block(4096, 'f');
    // Writes go on until one adds nothing or fails, as on a full disk.
    while (::write(fd, block.data(), block.size()) > 0) {  // tmpfs hands out whole pages
    }
    ::close(fd);
}

void SmallDisk::free_space() {
    std::error_code ec;
    std::filesystem::remove(path_ / kFiller, ec);
}

void SmallDisk::set_read_only(bool read_only) {
    const std::string options = size_option(bytes_);
    const unsigned long flags = MS_REMOUNT | (read_only ? MS_RDONLY : 0);
    if (::mount("kivra-test", path_.c_str(), "tmpfs", flags, options.c_str()) != 0) {
        throw std::runtime_error(std::string("cannot remount the small disk: ") +
                                 std::strerror(errno));
    }
}

bool has_birth_time(const std::filesystem::path& file) {
#if defined(STATX_BTIME) && !defined(__EMSCRIPTEN__)
    struct statx info {};
    return ::statx(AT_FDCWD, file.c_str(), 0, STATX_BTIME, &info) == 0 &&
           (info.stx_mask & STATX_BTIME) != 0;
#else
    (void)file;
    return false;
#endif
}

LogHolder::LogHolder(const std::filesystem::path& store) {
    if (sqlite3_open_v2(store.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_exec(db_, "BEGIN; SELECT count(*) FROM sqlite_master;", nullptr, nullptr,
                     nullptr) != SQLITE_OK) {
        throw std::runtime_error("cannot hold a read transaction on " + store.string());
    }
}

LogHolder::~LogHolder() {
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db_);
}

}  // namespace testing_support
