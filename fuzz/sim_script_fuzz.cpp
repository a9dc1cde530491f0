// The sim script checker on any text: it accepts the script or names the first bad line, and
// nothing else happens (no crash, no sanitizer report, no exception). Every accepted command
// steps at most one hour of frames.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "app/sim.h"
#include "scenes/build_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const engine::BuildList scenes = kivra::scenes::make_build_list();
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    const kivra::app::SimScript script = kivra::app::parse_sim_script(in, scenes);
    if (script.error_line == 0) {
        if (!script.error.empty()) std::abort();
        for (const kivra::app::SimCommand& c : script.commands) {
            if (c.line <= 0 || c.name.empty()) std::abort();
            const long long frames = kivra::app::frames_of(c);
            if (frames < 0 || frames > 216000) std::abort();
        }
    } else {
        const std::string prefix = "line " + std::to_string(script.error_line) + ": ";
        if (script.error.rfind(prefix, 0) != 0) std::abort();
    }
    return 0;
}
