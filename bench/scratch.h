#pragma once

#include <chrono>
#include <filesystem>

namespace bench_support {

// Seconds on the steady clock since `start`.
inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Throws std::runtime_error(what) unless `ok`: a benchmark whose setup failed measures nothing.
void check(bool ok, const char* what);

// A scratch folder under the system's temporary folder, removed with all it holds at the end.
struct Folder {
    Folder();
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    std::filesystem::path path;
};

}  // namespace bench_support
