#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>
#include <cstdint>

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

// Bounds an event must keep to be stored: the database's timestamps and the game's texts.
constexpr std::int64_t kMaxEventMs = 253402300799999;  // 9999-12-31 23:59:59.999 UTC
constexpr std::int64_t kMaxSeq = (std::int64_t{1} << 53) - 1;
constexpr std::size_t kMaxTextBytes = 4096;

// Checks one event's name and parameters against the game's catalogue of events: the name is
// one the game sends (a fixed name, or a fixed prefix and its context: a scene's name, a build
// index, a reward type), and each parameter is one that event carries, of its kind (a whole
// number or a text); "App Version" (a text) may go with any. Texts hold no NUL and at most
// kMaxTextBytes. Returns an empty text when it is good, else what is wrong.
std::string CheckEventSchema(const std::string& name, const nlohmann::json& params);

// Checks a batch as the game sends it:
//   {"install": ID, "batch": "ID-FIRST-LAST", "sent_ms": N,
//    "events": [{"seq": N, "t": MS, "name": TEXT, "params": {KEY: number or text}}, ...]}
// ID is 8 to 64 lower-case hex digits; every seq lies within FIRST..LAST, each once, in
// rising order; at most 1,000 events; `seq` at most kMaxSeq, `t` and `sent_ms` from 0 to
// kMaxEventMs. With `check_events` (always, but in the loader's own tests), every event must
// also pass CheckEventSchema and its `t` lie in range. Returns an
// empty text when it is good (and fills `info`), else what is wrong, naming the first bad event
// by its place in the list and its seq.
std::string CheckBatch(std::string_view json, BatchInfo& info, bool check_events = true);

// Checks a remote settings file before it is served: a JSON object whose every key is a
// setting the game reads, with a value of its kind in the game's range. Returns an empty text
// when it is good, else what is wrong.
std::string CheckSettings(std::string_view json);

}  // namespace kivra::backend
