#pragma once

#include <string>

namespace engine::net {

// gzip of `in` (the gzip header, not zlib's) into `out`, or false.
bool gzip(const std::string& in, std::string& out);

}  // namespace engine::net
