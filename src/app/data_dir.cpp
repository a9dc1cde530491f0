#include "app/data_dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "platform/engine/bounded_file.h"

namespace kivra::app {

namespace {
// A variable set to nothing counts as unset, so an empty KIVRA_DATA_DIR falls through to the next
// source instead of naming an empty path.
std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}
}  // namespace

void check_data_dir_option(const std::optional<std::string>& from_command_line) {
    if (from_command_line && from_command_line->empty()) {
        throw std::invalid_argument("--data-dir: the value is empty; give the data folder's path");
    }
}

std::filesystem::path resolve_data_dir(const std::optional<std::string>& from_command_line,
                                       bool create) {
    check_data_dir_option(from_command_line);
    std::filesystem::path dir;
    if (from_command_line) {
        dir = *from_command_line;
    } else if (auto v = env("KIVRA_DATA_DIR")) {
        dir = *v;
    } else if (auto xdg = env("XDG_DATA_HOME")) {
        dir = std::filesystem::path(*xdg) / "kivra";
    } else if (auto home = env("HOME")) {
        dir = std::filesystem::path(*home) / ".local" / "share" / "kivra";
    } else {
        throw std::runtime_error(
            "no data folder: give --data-dir, or set KIVRA_DATA_DIR, XDG_DATA_HOME or HOME");
    }
    if (!create) return dir;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // create_directories also returns false for a folder that already exists, so its result is not
    // used; the error code and the check on the path decide.
    if (ec || !std::filesystem::is_directory(dir)) {
        throw std::runtime_error("cannot use data folder '" + dir.string() +
                                 "': " + (ec ? ec.message() : std::string("not a folder")));
    }
    return dir;
}

DataFolderLock::DataFolderLock(const std::filesystem::path& dir) {
    const std::filesystem::path file = dir / kLockFileName;
    // Never waited on: a FIFO in the lock file's place is refused below, not opened for ever.
    constexpr int kFlags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | kFlags, 0644);
    // A lock file that cannot be written can still be locked (a shared folder, say).
    if (fd_ < 0 && (errno == EACCES || errno == EROFS))
        fd_ = ::open(file.c_str(), O_RDONLY | kFlags);
    if (fd_ < 0) {
        const int error = errno;
        const std::string kind = engine::not_a_regular_file(file);
        if (!kind.empty()) {
            throw DataFileNotRegular("cannot use data folder '" + dir.string() +
                                     "': its lock file " + file.string() + " " + kind);
        }
        throw std::runtime_error("cannot use data folder '" + dir.string() +
                                 "': cannot open its lock file " + file.string() + ": " +
                                 std::strerror(error));
    }
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        throw DataFileNotRegular("cannot use data folder '" + dir.string() + "': its lock file " +
                                 file.string() + " " + engine::not_a_regular_file(file));
    }
    // The folder itself is locked too: the lock file can be deleted under a running game (and
    // another game would then make and lock a new one), the folder it runs on cannot be swapped
    // without its store going with it. Where the folder cannot be opened for reading, the lock
    // file alone stands.
    folder_fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int rc;
    while ((rc = ::flock(fd_, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc == 0 && folder_fd_ >= 0) {
        while ((rc = ::flock(folder_fd_, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
    }
    if (rc != 0) {
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        if (folder_fd_ >= 0) ::close(folder_fd_);
        folder_fd_ = -1;
        if (error == EWOULDBLOCK) {
            throw DataFolderInUse("the data folder '" + dir.string() +
                                  "' is in use by another kivra process (it holds " +
                                  file.string() + "); only one game at a time can use a folder");
        }
        throw std::runtime_error("cannot use data folder '" + dir.string() + "': cannot lock " +
                                 file.string() + ": " + std::strerror(error));
    }
}

std::string check_data_files(const std::filesystem::path& dir) {
    for (const char* name : kDataFileNames) {
        const std::filesystem::path file = dir / name;
        if (const std::string kind = engine::not_a_regular_file(file); !kind.empty()) {
            return "the data folder's file " + file.string() + " " + kind;
        }
    }
    return {};
}

DataFolderLock::DataFolderLock(DataFolderLock&& other) noexcept
    : fd_(other.fd_), folder_fd_(other.folder_fd_) {
    other.fd_ = -1;
    other.folder_fd_ = -1;
}

DataFolderLock::~DataFolderLock() {
    // Closing the only descriptors lets go of the locks.
    if (fd_ >= 0) ::close(fd_);
    if (folder_fd_ >= 0) ::close(folder_fd_);
}

}  // namespace kivra::app
