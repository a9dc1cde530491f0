#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kivra::app {

// The data folder: the --data-dir value, else KIVRA_DATA_DIR, else $XDG_DATA_HOME/kivra, else
// ~/.local/share/kivra. With `create`, the folder is made if missing. Throws std::runtime_error
// naming the folder if none can be found or created.
std::filesystem::path resolve_data_dir(const std::optional<std::string>& from_command_line,
                                       bool create = true);

}  // namespace kivra::app
