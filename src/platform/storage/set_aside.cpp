#include "platform/storage/set_aside.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <system_error>
#include <vector>

#include "platform/storage/store_error.h"

namespace engine::storage {

namespace {

namespace fs = std::filesystem;

fs::path with_suffix(const fs::path& file, const std::string& suffix) {
    fs::path p = file;
    p += suffix;
    return p;
}

// Anything at the path, a dangling link included.
bool taken(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}

// Renames without ever replacing the target: 0 on success, else errno (EEXIST when taken).
// Filesystems without the no-replace rename get a hard link and an unlink, which also refuses
// an existing target.
int rename_no_replace(const fs::path& from, const fs::path& to) {
#if defined(__EMSCRIPTEN__)
    // The browser has neither call. Its file system belongs to this one page (a lock keeps every
    // other tab off the profile) and nothing runs between the look and the rename.
    if (taken(to)) return EEXIST;
    if (::rename(from.c_str(), to.c_str()) != 0) return errno;
    return 0;
#else
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    if (::unlink(from.c_str()) != 0) return errno;
    return 0;
#endif
}

}  // namespace

std::string utc_stamp(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    if (::gmtime_r(&t, &utc) == nullptr) throw StoreError("could not convert the time to UTC");
    char text[32];
    const std::size_t n = std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return std::string(text, n);
}

fs::path set_aside(const fs::path& file, std::chrono::system_clock::time_point when) {
    std::vector<std::string> present;  // suffixes of the files to move; "" is the main file
    if (taken(file)) present.push_back("");
    for (const char* suffix : kCompanionSuffixes) {
        if (taken(with_suffix(file, suffix))) present.push_back(suffix);
    }
    const fs::path base = with_suffix(file, ".corrupt-" + utc_stamp(when));
    if (present.empty()) return base;

    constexpr int kMaxTries = 10000;
    for (int counter = 0; counter < kMaxTries; ++counter) {
        const fs::path target =
            counter == 0 ? base : with_suffix(base, "-" + std::to_string(counter));
        bool free = !taken(target);
        for (const char* suffix : kCompanionSuffixes)
            free = free && !taken(with_suffix(target, suffix));
        if (!free) continue;

        // The first move claims the name; if someone took it meanwhile, try the next one.
        bool first = true;
        for (const std::string& suffix : present) {
            const fs::path from = with_suffix(file, suffix);
            const fs::path to = with_suffix(target, suffix);
            const int err = rename_no_replace(from, to);
            if (err == EEXIST && first) break;
            if (err != 0) {
                throw StoreError("could not move " + from.string() + " aside to " + to.string() +
                                 ": " + std::strerror(err));
            }
            first = false;
        }
        if (!first) return target;
    }
    throw StoreError("could not find a free name to move " + file.string() + " aside");
}

}  // namespace engine::storage
