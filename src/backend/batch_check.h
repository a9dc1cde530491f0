#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kivra::backend {

enum class Unpack { Ok, TooLarge, Corrupt };

// Unpacks a gzip body into `out`, a piece at a time, and stops as soon as more than `cap` bytes
// would come out (TooLarge), so that a small body that unpacks to gigabytes costs no more
// than `cap`. Corrupt: not gzip, cut short, or followed by other bytes.
Unpack Gunzip(std::string_view in, std::size_t cap, std::string& out);

struct BatchInfo {
    std::string install;
    std::string batch;
    int events = 0;
};

// Checks a batch as the game sends it:
//   {"install": ID, "batch": "ID-FIRST-LAST", "sent_ms": N,
//    "events": [{"seq": N, "t": MS, "name": TEXT, "params": {KEY: number or text}}, ...]}
// ID is 8 to 64 lower-case hex digits; every seq lies within FIRST..LAST, each once, in
// rising order; at most 1,000 events. Returns an empty text when it is good (and fills
// `info`), else what is wrong.
std::string CheckBatch(std::string_view json, BatchInfo& info);

}  // namespace kivra::backend
