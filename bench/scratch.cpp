/*
 * Gives the benchmarks a throwing check and a temporary folder that lives exactly as long as its
 * object.
 */
#include "scratch.h"

#include <stdlib.h>

#include <stdexcept>
#include <string>
#include <system_error>

namespace bench_support {

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(what);
}

Folder::Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kivra-bench-XXXXXX").string();
    // mkdtemp replaces the trailing X's in place, so `pattern` names the real folder only after
    // this call.
    check(mkdtemp(pattern.data()) != nullptr, "mkdtemp failed");
    path = pattern;
}

Folder::~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

}  // namespace bench_support
