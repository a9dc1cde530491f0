// kivra: the game's executable. `kivra play` (the default) runs the game; `--headless` runs it
// without a window.

#include <CLI/CLI.hpp>
#include <cstdint>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/data_dir.h"
#include "app/headless.h"
#include "app/prefs_tool.h"
#include "app/sim.h"
#include "foundation/version.h"

namespace {

// Exit codes: 0 done, 1 failure at run time, 2 bad command line.
constexpr int kUsageError = 2;

std::optional<std::uint64_t> parse_count(const std::string& text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

int run(int argc, char** argv) {
    // `kivra` with no subcommand means `kivra play`.
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool names_subcommand = !args.empty() && !args.front().empty() && args.front()[0] != '-';
    const bool asks_help_or_version =
        !args.empty() &&
        (args.front() == "-h" || args.front() == "--help" || args.front() == "--version");
    if (!names_subcommand && !asks_help_or_version) args.insert(args.begin(), "play");

    CLI::App app{"kivra: a third-person cover shooter"};
    app.set_version_flag("--version", std::string(kivra::kAppVersion));
    app.require_subcommand(1, 1);

    CLI::App* play = app.add_subcommand("play", "Play the game (the default)");
    bool headless = false;
    std::optional<std::string> frames_text;
    std::optional<std::string> data_dir;
    std::optional<std::string> config_file;
    const std::string data_dir_help =
        "Data folder (default: $KIVRA_DATA_DIR, else $XDG_DATA_HOME/kivra, else "
        "~/.local/share/kivra)";
    const std::string config_help = "Configuration file (JSON)";
    play->add_flag("--headless", headless, "Run without a window");
    play->add_option("--frames", frames_text, "Number of frames of 1/60 s to run (headless)")
        ->allow_extra_args(false);
    play->add_option("--data-dir", data_dir, data_dir_help);
    play->add_option("--config", config_file, config_help);

    CLI::App* prefs = app.add_subcommand("prefs", "Inspect or edit the stored profile");
    prefs->require_subcommand(1, 1);
    std::vector<std::string> prefs_args;
    std::string prefs_action;
    struct ActionSpec {
        const char* name;
        const char* help;
        int args;
    };
    const ActionSpec actions[] = {
        {"dump", "Print every entry by its plain name", 0},
        {"get", "Print one entry: get NAME", 1},
        {"set", "Store one entry: set NAME VALUE", 2},
        {"delete", "Remove one entry: delete NAME", 1},
        {"reset", "Remove every setting (the next start is a first start)", 0},
    };
    bool prefs_force = false;
    bool prefs_json = false;
    for (const ActionSpec& a : actions) {
        CLI::App* sub = prefs->add_subcommand(a.name, a.help);
        if (a.args > 0) sub->add_option("args", prefs_args, "NAME [VALUE]")->expected(a.args);
        if (a.args > 0 && std::string(a.name) != "get") {
            sub->add_flag("--force", prefs_force,
                          "Change VersionCore too (that orphans every entry of the profile)");
        }
        if (std::string(a.name) == "dump") {
            sub->add_flag("--json", prefs_json,
                          "Print one JSON object instead of NAME=VALUE lines");
        }
        sub->add_option("--data-dir", data_dir, data_dir_help);
        sub->add_option("--config", config_file, config_help);
        sub->callback([&prefs_action, name = std::string(a.name)] { prefs_action = name; });
    }
    prefs->add_option("--data-dir", data_dir, data_dir_help);
    prefs->add_option("--config", config_file, config_help);

    CLI::App* sim = app.add_subcommand("sim", "Run a script headless and print a JSON-lines trace");
    std::string sim_script;
    std::optional<std::string> seed_text;
    sim->add_option("SCRIPT", sim_script, "Script file: one command per line, '#' for comments")
        ->required();
    sim->add_option("--data-dir", data_dir, data_dir_help);
    sim->add_option("--config", config_file, config_help);
    sim->add_option("--seed", seed_text, "Seed of the game's random source (default 1)");
    sim->footer("Commands:\n" + kivra::app::sim_command_usage());

    std::string known;
    bool is_known = false;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
        known += (known.empty() ? "" : ", ") + sub->get_name();
        is_known = is_known || (names_subcommand && sub->get_name() == args.front());
    }
    if (names_subcommand && !is_known) {
        std::cerr << "kivra: unknown command '" << args.front() << "' (commands: " << known
                  << ")\n";
        return kUsageError;
    }
    try {
        // CLI11 wants the arguments in reverse order when given as a vector.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "kivra: " << e.what() << '\n';
        return kUsageError;
    }

    // The configuration, for every command, and the rating page's host.
    try {
        std::optional<std::filesystem::path> file;
        if (config_file) file = *config_file;
        kivra::app::ApplyConfig(kivra::app::LoadConfigOrDefaults(file));
    } catch (const kivra::ConfigError& e) {
        std::cerr << "kivra: " << e.what() << '\n';
        return kUsageError;
    }

    try {
        kivra::app::check_data_dir_option(data_dir);
    } catch (const std::invalid_argument& e) {
        std::cerr << "kivra: " << e.what() << '\n';
        return kUsageError;
    }

    // The data folder, or none after saying why.
    auto data_folder = [&data_dir](bool create) -> std::optional<std::filesystem::path> {
        try {
            return kivra::app::resolve_data_dir(data_dir, create);
        } catch (const std::exception& e) {
            std::cerr << "kivra: " << e.what() << '\n';
            return std::nullopt;
        }
    };

    if (sim->parsed()) {
        std::uint32_t seed = 1;
        if (seed_text) {
            auto value = parse_count(*seed_text);
            if (!value || *value > 0xffffffffULL) {
                std::cerr << "kivra: --seed: '" << *seed_text
                          << "' is not a whole number from 0 to 4294967295\n";
                return kUsageError;
            }
            seed = static_cast<std::uint32_t>(*value);
        }
        // The folder is made only once the script has been checked: a bad script writes nothing.
        auto dir = data_folder(/*create=*/false);
        if (!dir) return 1;
        return kivra::app::run_sim({sim_script, *dir, seed}, std::cout, std::cerr);
    }

    if (prefs->parsed()) {
        auto dir = data_folder(/*create=*/false);  // the inspector never makes one
        if (!dir) return 1;
        return kivra::app::run_prefs({prefs_action, prefs_args, *dir, prefs_force, prefs_json},
                                     std::cout, std::cerr);
    }

    if (play->parsed()) {
        std::optional<std::uint64_t> frames;
        if (frames_text) {
            frames = parse_count(*frames_text);
            if (!frames) {
                std::cerr << "kivra: --frames: '" << *frames_text
                          << "' is not a whole number of frames (0 or more)\n";
                return kUsageError;
            }
        }
        if (frames && !headless) {
            std::cerr << "kivra: --frames needs --headless\n";
            return kUsageError;
        }
        auto dir = data_folder(/*create=*/true);
        if (!dir) return 1;
        if (!headless) {
            std::cerr << "kivra: the windowed mode is not built yet; run `kivra play --headless`\n";
            return 1;
        }
        return kivra::app::run_headless({frames, *dir});
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "kivra: " << e.what() << '\n';
        return 1;
    }
}
