#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace engine {

// How a bounded read ended.
enum class FileRead {
    Read,     // `text` holds the whole file
    Missing,  // no file at the path
    Refused,  // not a regular file, too large, or unreadable: `problem` says which
};

// Reads a whole regular file of at most `cap` bytes into `text`. A FIFO, a device or a folder is
// refused at once, never waited on (the file is opened without blocking and looked at before a
// byte is read); so is a file larger than `cap`, found from its size before reading and checked
// again while reading, since it may grow. `problem` gets a few words without the file's name
// ("is a FIFO, not a regular file", "is larger than 1048576 bytes", "cannot be read: Too many
// levels of symbolic links"); the caller names the file.
FileRead read_bounded_file(const std::filesystem::path& path, std::size_t cap, std::string& text,
                           std::string& problem);

// Why what is at `path` (links followed) is not a regular file: the same few words, or empty when
// it is a regular file or nothing is there. For files that another library opens by name.
std::string not_a_regular_file(const std::filesystem::path& path);

// Opens `path` for appending, creating it (mode 0644) when missing, without ever waiting on it,
// and keeps it open only when it is a regular file. Returns the descriptor, or -1 with `problem`
// set as above ("is a FIFO, not a regular file", "cannot be opened: ...").
int open_regular_for_append(const std::filesystem::path& path, std::string& problem);

}  // namespace engine
