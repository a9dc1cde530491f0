// The collector's handling of a request body from anyone: unpacked as gzip under a small cap,
// then checked as a batch, and the body itself checked as a batch too, and as a settings file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "backend/batch_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    kivra::backend::BatchInfo info;
    (void)kivra::backend::CheckBatch(body, info);
    (void)kivra::backend::CheckSettings(body);
    std::string unpacked;
    if (kivra::backend::Gunzip(body, 1u << 16, unpacked) == kivra::backend::Unpack::Ok) {
        kivra::backend::BatchInfo packed;
        (void)kivra::backend::CheckBatch(unpacked, packed);
    }
    return 0;
}
