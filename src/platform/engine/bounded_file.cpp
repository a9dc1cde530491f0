#include "platform/engine/bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace engine {

namespace {

const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "is a directory, not a regular file";
    if (S_ISFIFO(mode)) return "is a FIFO, not a regular file";
    if (S_ISCHR(mode)) return "is a character device, not a regular file";
    if (S_ISBLK(mode)) return "is a block device, not a regular file";
    if (S_ISSOCK(mode)) return "is a socket, not a regular file";
    return "is not a regular file";
}

// Closes the descriptor however the read ends.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

FileRead read_bounded_file(const std::filesystem::path& path, std::size_t cap, std::string& text,
                           std::string& problem) {
    text.clear();
    problem.clear();
    const std::string too_large = "is larger than " + std::to_string(cap) + " bytes";
    // Without O_NONBLOCK, opening a FIFO that has no writer would wait here, before its kind could
    // be looked at.
    Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (file.fd < 0) {
        if (errno == ENOENT) return FileRead::Missing;
        problem = std::string("cannot be read: ") + std::strerror(errno);
        return FileRead::Refused;
    }
    // Asked of the descriptor and not of the path, so the file judged is the one read, even if the
    // path is replaced meanwhile.
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) {
        problem = std::string("cannot be read: ") + std::strerror(errno);
        return FileRead::Refused;
    }
    if (!S_ISREG(info.st_mode)) {
        problem = kind_of(info.st_mode);
        return FileRead::Refused;
    }
    if (static_cast<std::uintmax_t>(info.st_size) > cap) {
        problem = too_large;
        return FileRead::Refused;
    }
    text.resize(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    char extra = 0;
    for (;;) {
        // Room for one byte past the cap, so that a file that grew is found out.
        const bool at_end = got == text.size();
        // With a cap and size of 10, the eleventh byte is tried into `extra`: end of file there
        // means success, a byte means the file grew past the cap. Below the cap the byte is
        // appended and reading goes on.
        void* into = at_end ? static_cast<void*>(&extra) : text.data() + got;
        const ssize_t n = ::read(file.fd, into, at_end ? 1 : text.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            problem = std::string("cannot be read: ") + std::strerror(errno);
            text.clear();
            return FileRead::Refused;
        }
        if (n == 0) break;
        if (at_end) {
            if (text.size() >= cap) {
                problem = too_large;
                text.clear();
                return FileRead::Refused;
            }
            text.push_back(extra);
        }
        got += static_cast<std::size_t>(n);
    }
    // Trims the zero bytes left at the end when the file shrank after fstat.
    text.resize(got);
    return FileRead::Read;
}

std::string not_a_regular_file(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return {};
        return std::string("cannot be looked at: ") + std::strerror(errno);
    }
    return S_ISREG(info.st_mode) ? std::string() : std::string(kind_of(info.st_mode));
}

int open_regular_for_append(const std::filesystem::path& path, std::string& problem) {
    problem.clear();
    const int fd = ::open(path.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) {
        // A FIFO without a reader refuses a non-blocking writer, a folder any writer: say what
        // it is.
        const int error = errno;
        const std::string kind = not_a_regular_file(path);
        problem = !kind.empty() ? kind : std::string("cannot be opened: ") + std::strerror(error);
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        problem = std::string("cannot be opened: ") + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        problem = kind_of(info.st_mode);
        ::close(fd);
        return -1;
    }
    // Writes to a regular file never wait anyway; the flag only kept the open from hanging.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace engine
