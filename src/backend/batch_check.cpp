/*
 * Turns the raw bytes of a request body into a batch that is fit to publish. Gunzip inflates the
 * body under a size cap, and CheckBatch parses the resulting text and tests it field by field,
 * stopping at the first problem and returning its wording for the client. The helpers judge the
 * two parts of a batch id: the hex install id and the decimal bounds. Nothing is shared between
 * calls, so several threads may check batches at once. CheckBatch fills its result while it goes,
 * so that result counts only when the returned text is empty.
 */
#include "backend/batch_check.h"

#include <zlib.h>

#include <charconv>
#include <nlohmann/json.hpp>

namespace kivra::backend {

Unpack Gunzip(std::string_view in, std::size_t cap, std::string& out) {
    out.clear();
    z_stream z{};
    // 15 allows the largest window (32 KiB), and the added 16 makes zlib accept a gzip header
    // only, so a bare zlib stream ends as Corrupt.
    if (inflateInit2(&z, 15 + 16) != Z_OK) return Unpack::Corrupt;
    // The cast is there because zlib's input pointer is not const by default; inflate only reads
    // through it.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    char chunk[16384];
    // Starts as Corrupt so that each break below that sets nothing reports a bad stream.
    Unpack result = Unpack::Corrupt;
    while (true) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        const int rc = inflate(&z, Z_NO_FLUSH);
        const std::size_t produced = sizeof chunk - z.avail_out;
        // Tested before the append, so `out` never grows past the cap. With a cap of 8 MiB, 512
        // full chunks of 16 KiB fit exactly, and one byte more is TooLarge.
        if (out.size() + produced > cap) {
            result = Unpack::TooLarge;
            break;
        }
        out.append(chunk, produced);
        if (rc == Z_STREAM_END) {
            // Bytes left after the end of the stream make the body Corrupt, and so does a second
            // gzip member.
            result = z.avail_in == 0 ? Unpack::Ok : Unpack::Corrupt;
            break;
        }
        if (rc != Z_OK) break;  // a data error, or the input ended before the stream did
        if (produced == 0 && z.avail_in == 0) break;
    }
    inflateEnd(&z);
    // Drops what was unpacked before the failure, so the caller never sees part of a body.
    if (result != Unpack::Ok) out.clear();
    return result;
}

namespace {

bool is_id(const std::string& s) {
    if (s.size() < 8 || s.size() > 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// At most 18 digits always fit in 64 bits, so no overflow can occur. Refusing a leading zero gives
// each number one spelling, which matters because the batch id is compared as text later. "12x"
// fails because parsing stops before the end, and "-5" because the value must be positive.
bool parse_count(std::string_view text, std::int64_t& value) {
    if (text.empty() || text.size() > 18 || text[0] == '0') return false;
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && p == text.data() + text.size() && value > 0;
}

}  // namespace

std::string CheckBatch(std::string_view text, BatchInfo& info) {
    using nlohmann::json;
    // With exceptions off, bad JSON comes back as a discarded value instead of a throw. Below,
    // each field's type is tested before get, which would throw on a mismatch.
    const json root = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (root.is_discarded()) return "the body is not valid JSON";
    if (!root.is_object()) return "the body must be a JSON object";
    const auto install = root.find("install");
    const auto batch = root.find("batch");
    const auto events = root.find("events");
    if (install == root.end() || !install->is_string() || !is_id(install->get<std::string>()))
        return "\"install\" must be 8 to 64 lower-case hex digits";
    if (batch == root.end() || !batch->is_string()) return "\"batch\" must be a text";
    info.install = install->get<std::string>();
    info.batch = batch->get<std::string>();
    const std::string prefix = info.install + "-";
    if (info.batch.rfind(prefix, 0) != 0) return "\"batch\" must start with the install id";
    // For install "0123abcd" and batch "0123abcd-1-40" the prefix is 9 characters long, the bounds
    // are "1-40", and first and last become 1 and 40. The view points into info.batch, which must
    // not change while it is in use.
    const std::string_view bounds = std::string_view(info.batch).substr(prefix.size());
    const auto dash = bounds.find('-');
    std::int64_t first = 0;
    std::int64_t last = 0;
    if (dash == std::string_view::npos || !parse_count(bounds.substr(0, dash), first) ||
        !parse_count(bounds.substr(dash + 1), last) || first > last)
        return "\"batch\" must be INSTALL-FIRST-LAST with 0 < FIRST <= LAST";
    if (events == root.end() || !events->is_array() || events->empty())
        return "\"events\" must be a list of at least one event";
    if (events->size() > 1000) return "a batch holds at most 1000 events";
    std::int64_t previous = 0;
    for (const json& e : *events) {
        if (!e.is_object()) return "every event must be an object";
        const auto seq = e.find("seq");
        const auto t = e.find("t");
        const auto name = e.find("name");
        const auto params = e.find("params");
        if (seq == e.end() || !seq->is_number_integer()) return "an event has no whole \"seq\"";
        const auto n = seq->get<std::int64_t>();
        // For bounds 5 to 9, the numbers 5, 7, 9 pass, since gaps are allowed, but 5, 5 fails. An
        // unsigned number too large for 64 signed bits turns negative in the conversion and is
        // refused here as below `first`.
        if (n < first || n > last || n <= previous)
            return "the events' \"seq\" must rise within the batch's bounds";
        previous = n;
        if (t == e.end() || !t->is_number_integer()) return "an event has no whole \"t\"";
        if (name == e.end() || !name->is_string() || name->get<std::string>().empty() ||
            name->get<std::string>().size() > 200)
            return "an event's \"name\" must be a text of 1 to 200 bytes";
        if (params == e.end() || !params->is_object())
            return "an event's \"params\" must be an object";
        for (const auto& [key, value] : params->items()) {
            if (key.size() > 200) return "a parameter's name is longer than 200 bytes";
            // Fractions, booleans, nulls and nested values are all refused; an empty params object
            // passes.
            if (!value.is_number_integer() && !value.is_string())
                return "a parameter must be a whole number or a text";
        }
    }
    info.events = static_cast<int>(events->size());
    return {};
}

}  // namespace kivra::backend
