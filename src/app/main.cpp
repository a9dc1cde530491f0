// kivra: the game's executable. `kivra play` (the default) runs the game; `--headless` runs it
// without a window.
//
// On the desktop this file is built twice. `kivra` (KIVRA_WINDOW_PROGRAM defined) links no window,
// sound or display library, so the headless commands start without loading them; for a command
// that needs the window it runs the full program beside it, KIVRA_WINDOW_PROGRAM, with the same
// arguments in the same process. That full program (`kivra-window`) has every command in itself.

#include <CLI/CLI.hpp>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/autoplay.h"
#include "app/config.h"
#include "app/data_dir.h"
#include "app/headless.h"
#include "app/prefs_tool.h"
#include "app/shown_text.h"
#include "app/sim.h"
#include "foundation/version.h"

#ifdef KIVRA_WINDOW_PROGRAM
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#else
#include "app/window_run.h"
#endif

namespace {

// Exit codes: 0 done, 1 failure at run time, 2 bad command line.
constexpr int kUsageError = 2;

// Text from the command line as it may be echoed in a message.
std::string shown(const std::string& text, std::size_t limit = 80) {
    return kivra::app::shown_text(text, limit);
}

// Accepts digits only: no sign, space or decimal point. The limit of 18 characters keeps the
// largest result at 999999999999999999, which fits both a uint64_t and an int64_t, so the loop
// needs no overflow check. Leading zeros are allowed but count towards the 18.
std::optional<std::uint64_t> parse_count(const std::string& text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // Shifts the digits so far one place left and adds the next: "42" gives 4, then 4 * 10 + 2
        // = 42.
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// What the command line gave, for every subcommand.
struct Options {
    std::optional<std::string> data_dir;
    std::optional<std::string> config_file;
    std::optional<std::string> collector;
    // The command line as given, handed on whole to the window's program.
    char** argv = nullptr;
    // play
    bool headless = false;
    bool bench = false;
    std::optional<std::string> frames_text;
    std::optional<std::string> scene;
    std::optional<std::string> script;
    // record (with scene)
    std::optional<std::string> record_frames_text;
    // prefs
    std::vector<std::string> prefs_args;
    std::string prefs_action;
    bool prefs_force = false;
    bool prefs_json = false;
    // sim
    std::string sim_script;
    std::optional<std::string> seed_text;
    // autoplay (with seed_text)
    std::string levels_text = "1-5";
    std::string skill_text = "perfect";
    std::optional<std::string> seeds_text;
    bool autoplay_json = false;
};

const char* const kDataDirHelp =
    "Data folder (default: $KIVRA_DATA_DIR, else $XDG_DATA_HOME/kivra, else "
    "~/.local/share/kivra)";
const char* const kConfigHelp = "Configuration file (JSON)";

// Binds the same fields of `o` for each subcommand it is called on. The prefs command and its
// actions both get them, so --data-dir may stand before or after the action's name.
void add_common_options(CLI::App* sub, Options& o) {
    sub->add_option("--data-dir", o.data_dir, kDataDirHelp);
    sub->add_option("--config", o.config_file, kConfigHelp);
    sub->add_option("--collector", o.collector,
                    "The collector's address (http://HOST:PORT): analytics are sent there and "
                    "remote settings fetched from there, over the configuration's addresses");
}

CLI::App* add_play(CLI::App& app, Options& o) {
    CLI::App* play = app.add_subcommand("play", "Play the game (the default)");
    play->add_flag("--headless", o.headless, "Run without a window");
    play->add_flag("--bench", o.bench,
                   "Frame-time benchmark in the window: N frames of the scene and N bare frames, "
                   "then their percentiles (ms) and ratio");
    play->add_option("--frames", o.frames_text,
                     "Number of frames of 1/60 s to run (headless), or to time (bench; "
                     "default 600)")
        ->allow_extra_args(false);
    play->add_option("--scene", o.scene,
                     "Scene to start in, by its build-list name (window only; default: the "
                     "main menu)");
    play->add_option("--script", o.script,
                     "Play a `kivra sim` script in the window as real keyboard and mouse input, "
                     "with frames of 1/60 s");
    play->add_option("--seed", o.seed_text,
                     "Seed of the game's random source, for --script and --bench (default 1)");
    add_common_options(play, o);
    return play;
}

CLI::App* add_record(CLI::App& app, Options& o) {
    CLI::App* record = app.add_subcommand(
        "record", "Record a scene in the window: one PNG a frame at one frame a second");
    // Being required, --scene and --frames are present whenever this command parses; run_record
    // relies on that when it dereferences the frame text.
    record->add_option("--scene", o.scene, "The scene, by its build-list name")->required();
    record
        ->add_option("--frames", o.record_frames_text,
                     "Number of the last image: N + 1 images, shot0.png to shotN.png, in "
                     "Screenshots/video next to the data folder (negative: none)")
        ->required();
    add_common_options(record, o);
    record->footer("F12 stops the recording at once.");
    return record;
}

CLI::App* add_prefs(CLI::App& app, Options& o) {
    CLI::App* prefs = app.add_subcommand("prefs", "Inspect or edit the stored profile");
    prefs->require_subcommand(1, 1);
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
        {"check", "Check the whole store: every page, the name index and every entry", 0},
    };
    for (const ActionSpec& a : actions) {
        CLI::App* sub = prefs->add_subcommand(a.name, a.help);
        if (a.args > 0) sub->add_option("args", o.prefs_args, "NAME [VALUE]")->expected(a.args);
        if (a.args > 0 && std::string(a.name) != "get") {
            sub->add_flag("--force", o.prefs_force,
                          "Change VersionCore too (that orphans every entry of the profile)");
        }
        if (std::string(a.name) == "dump") {
            sub->add_flag("--json", o.prefs_json,
                          "Print one JSON object instead of NAME=VALUE lines");
        }
        add_common_options(sub, o);
        sub->callback(
            [&prefs_action = o.prefs_action, name = std::string(a.name)] { prefs_action = name; });
    }
    add_common_options(prefs, o);
    return prefs;
}

CLI::App* add_sim(CLI::App& app, Options& o) {
    CLI::App* sim = app.add_subcommand("sim", "Run a script headless and print a JSON-lines trace");
    sim->add_option("SCRIPT", o.sim_script, "Script file: one command per line, '#' for comments")
        ->required();
    add_common_options(sim, o);
    sim->add_option("--seed", o.seed_text, "Seed of the game's random source (default 1)");
    sim->footer("Commands:\n" + kivra::app::sim_command_usage());
    return sim;
}

CLI::App* add_autoplay(CLI::App& app, Options& o) {
    CLI::App* autoplay =
        app.add_subcommand("autoplay", "A bot plays the levels headless and prints the results");
    autoplay->add_option("--levels", o.levels_text,
                         "Levels to play: A-B, from 1 to 5 (default 1-5)");
    autoplay->add_option("--seed", o.seed_text, "Seed of the game's random source (default 1)");
    autoplay->add_option("--skill", o.skill_text,
                         "How the bot plays: perfect, expert, average or novice (default perfect)");
    autoplay->add_option("--seeds", o.seeds_text,
                         "Play each level once per seed A-B from a fresh profile and print a "
                         "table of figures per level");
    autoplay->add_flag("--json", o.autoplay_json, "With --seeds: the table as JSON lines");
    add_common_options(autoplay, o);
    return autoplay;
}

// The arguments after the program's name; `kivra` with no subcommand means `kivra play`.
std::vector<std::string> arguments_with_default_subcommand(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Any first word without a leading dash counts as a subcommand, even a misspelt one, so that
    // is_known_subcommand can refuse it by name. Thus `kivra` and `kivra --headless` both get
    // "play" put in front, while `kivra paly` is passed on unchanged.
    const bool names_subcommand = !args.empty() && !args.front().empty() && args.front()[0] != '-';
    // These are left to the top-level parser; with "play" in front, --help would describe that
    // subcommand only.
    const bool asks_help_or_version =
        !args.empty() &&
        (args.front() == "-h" || args.front() == "--help" || args.front() == "--version");
    if (!names_subcommand && !asks_help_or_version) args.insert(args.begin(), "play");
    return args;
}

// False, after saying so, when `name` is no subcommand of `app`.
bool is_known_subcommand(const CLI::App& app, const std::string& name) {
    std::string known;
    bool is_known = false;
    // Given a filter, get_subcommands looks through the registered subcommands; without one it
    // returns those already parsed, and nothing has been parsed yet.
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
        known += (known.empty() ? "" : ", ") + sub->get_name();
        is_known = is_known || sub->get_name() == name;
    }
    if (!is_known)
        std::cerr << "kivra: unknown command '" << shown(name) << "' (commands: " << known << ")\n";
    return is_known;
}

// The exit code when the command line has been dealt with (help, version, an error), else none.
std::optional<int> parse(CLI::App& app, const std::vector<std::string>& args) {
    const bool names_subcommand = !args.empty() && !args.front().empty() && args.front()[0] != '-';
    // Checked ahead of the parser so that an unknown command is answered with the list of
    // commands.
    if (names_subcommand && !is_known_subcommand(app, args.front())) return kUsageError;
    try {
        // CLI11 wants the arguments in reverse order when given as a vector.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
    } catch (const CLI::CallForHelp& e) {
        // The help and version exceptions derive from CLI::ParseError, so they have to be caught
        // before it, or asking for help would end as a usage error. app.exit prints the text and
        // returns the exit code, 0 for these.
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // The parser's messages quote the arguments as given.
        std::cerr << "kivra: " << shown(e.what(), 400) << '\n';
        return kUsageError;
    }
    return std::nullopt;
}

// Installs the configuration, for every command; false after saying what was wrong.
bool apply_config(const Options& o) {
    try {
        std::optional<std::filesystem::path> file;
        if (o.config_file) file = *o.config_file;
        // The file is read even when --collector is given, so a faulty one still stops the
        // command.
        kivra::app::Config config = kivra::app::LoadConfigOrDefaults(file);
        if (o.collector) {
            // Checked before it replaces both addresses, under the option's name, so that a
            // message points at the command line and not at the file.
            kivra::app::ValidateBackendUrl("--collector", *o.collector);
            config.backend.analytics_url = *o.collector;
            config.backend.remote_url = *o.collector;
        }
        // Reached only when the file and the option have both passed; a faulty configuration is
        // never installed in part.
        kivra::app::ApplyConfig(config);
        return true;
    } catch (const kivra::ConfigError& e) {
        std::cerr << "kivra: " << e.what() << '\n';
        return false;
    }
}

// The data folder, or none after saying why.
std::optional<std::filesystem::path> data_folder(const Options& o, bool create) {
    try {
        // With `create` false the path returned may not exist yet, and the command that receives
        // it has to cope with that.
        return kivra::app::resolve_data_dir(o.data_dir, create);
    } catch (const std::exception& e) {
        std::cerr << "kivra: " << e.what() << '\n';
        return std::nullopt;
    }
}

// The --seed option's value (1 when not given), or none after saying what was wrong.
std::optional<std::uint32_t> seed_of(const Options& o) {
    if (!o.seed_text) return 1;
    auto value = parse_count(*o.seed_text);
    // Tested before the narrowing cast below: 4294967295 is accepted, while 4294967296 would wrap
    // to 0 and is refused.
    if (!value || *value > 0xffffffffULL) {
        std::cerr << "kivra: --seed: '" << shown(*o.seed_text)
                  << "' is not a whole number from 0 to 4294967295\n";
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*value);
}

// The headless commands refuse at once a data folder where one of the game's files is not a
// regular file (a FIFO would otherwise be waited on): false after saying which.
bool data_files_usable(const std::filesystem::path& dir) {
    if (const std::string problem = kivra::app::check_data_files(dir); !problem.empty()) {
        std::cerr << "kivra: " << problem << "; move it out of the way\n";
        return false;
    }
    return true;
}

int run_autoplay_command(const Options& o) {
    constexpr int kLevels = 5;
    auto levels = kivra::app::parse_level_range(o.levels_text, kLevels);
    if (!levels) {
        std::cerr << "kivra: --levels: '" << shown(o.levels_text)
                  << "' is not a range A-B of levels from 1 to " << kLevels
                  << " with A not after B\n";
        return kUsageError;
    }
    auto seed = seed_of(o);
    if (!seed) return kUsageError;
    const auto skill = kivra::app::parse_skill(o.skill_text);
    if (!skill) {
        std::cerr << "kivra: --skill: '" << shown(o.skill_text)
                  << "' is not one of perfect, expert, average, novice\n";
        return kUsageError;
    }
    std::optional<std::pair<std::uint32_t, std::uint32_t>> seeds;
    if (o.seeds_text) {
        seeds = kivra::app::parse_seed_range(*o.seeds_text);
        if (!seeds) {
            std::cerr << "kivra: --seeds: '" << shown(*o.seeds_text)
                      << "' is not a range A-B of at most 1000 seeds from 0 to 4294967295 with "
                         "A not after B\n";
            return kUsageError;
        }
        if (o.seed_text) {
            std::cerr << "kivra: --seed and --seeds cannot be given together\n";
            return kUsageError;
        }
    } else if (o.autoplay_json) {
        std::cerr << "kivra: --json needs --seeds\n";
        return kUsageError;
    }
    auto dir = data_folder(o, /*create=*/false);
    if (!dir) return 1;
    if (!data_files_usable(*dir)) return kUsageError;
    kivra::app::AutoplayOptions options;
    options.first_level = levels->first;
    options.last_level = levels->second;
    options.seed = *seed;
    options.skill = *skill;
    options.seeds = seeds;
    options.json = o.autoplay_json;
    options.data_dir = *dir;
    return kivra::app::run_autoplay(options, std::cout, std::cerr);
}

int run_sim_command(const Options& o) {
    auto checked_seed = seed_of(o);
    if (!checked_seed) return kUsageError;
    const std::uint32_t seed = *checked_seed;
    // The folder is made only once the script has been checked: a bad script writes nothing.
    auto dir = data_folder(o, /*create=*/false);
    if (!dir) return 1;
    if (!data_files_usable(*dir)) return kUsageError;
    return kivra::app::run_sim({o.sim_script, *dir, seed}, std::cout, std::cerr);
}

int run_prefs_command(const Options& o) {
    auto dir = data_folder(o, /*create=*/false);  // the inspector never makes one
    if (!dir) return 1;
    if (!data_files_usable(*dir)) return kUsageError;
    return kivra::app::run_prefs({o.prefs_action, o.prefs_args, *dir, o.prefs_force, o.prefs_json},
                                 std::cout, std::cerr);
}

#ifdef KIVRA_WINDOW_PROGRAM
// This program has no window: the full program beside it (found through /proc/self/exe, so a
// link or another working folder finds the same one) takes over this process with the same
// arguments, keeping its pid, its standard streams and its exit code. Returns only when it cannot
// be started, with 1 after saying why.
int run_window_program(char** argv) {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        std::cerr << "kivra: the window's program cannot be found: this program's own path "
                     "(/proc/self/exe) cannot be read: "
                  << error.message() << '\n';
        return 1;
    }
    const std::filesystem::path window = self.parent_path() / KIVRA_WINDOW_PROGRAM;
    std::cout.flush();
    std::cerr.flush();
    ::execv(window.c_str(), argv);
    const int code = errno;
    std::cerr << "kivra: the window's program '" << shown(window.string(), 400)
              << "' could not be started: " << std::strerror(code)
              << " (it is built beside kivra, in the same folder)\n";
    return 1;
}

int run_play_window(const Options& o, std::optional<std::uint64_t>, std::uint32_t) {
    return run_window_program(o.argv);
}

int run_record(const Options& o) { return run_window_program(o.argv); }
#else
int run_play_window(const Options& o, std::optional<std::uint64_t> frames, std::uint32_t seed) {
    kivra::app::WindowRunOptions window;
    window.scene = o.scene;
    window.bench = o.bench;
    window.seed = seed;
    if (frames) window.bench_frames = *frames;
    if (o.script) {
        // The script, and the level files, are checked as `kivra sim` checks them, before any
        // folder is made or window opened.
        window.script = *o.script;
        kivra::app::SimScript script;
        if (std::string problem;
            !kivra::app::read_checked_script(*window.script, script, problem)) {
            std::cerr << "kivra play: " << problem << '\n';
            return kUsageError;
        }
    }
    // Checked before the data folder is made: a bad option writes nothing.
    if (const std::string problem = kivra::app::check_window_options(window); !problem.empty()) {
        std::cerr << "kivra: " << problem << '\n';
        return kUsageError;
    }
    auto dir = data_folder(o, /*create=*/true);
    if (!dir) return 1;
    window.data_dir = *dir;
    return kivra::app::run_window(window, std::cout, std::cerr);
}

// A whole number that fits 32 bits with a sign, or none.
std::optional<std::int32_t> parse_signed(const std::string& text) {
    const bool negative = !text.empty() && text[0] == '-';
    // The sign is taken off and the digits go through parse_count, so "-" alone leaves an empty
    // string and "--5" leaves "-5", and both are refused.
    auto magnitude = parse_count(negative ? text.substr(1) : text);
    // The negative range reaches one further than the positive: "-2147483648" is accepted,
    // "2147483648" is not.
    if (!magnitude || *magnitude > (negative ? 2147483648ULL : 2147483647ULL)) return std::nullopt;
    // Negated in 64 bits, because the magnitude 2147483648 does not fit an int32_t until it has
    // its sign.
    return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(*magnitude)
                                              : static_cast<std::int64_t>(*magnitude));
}

int run_record(const Options& o) {
    auto frames = parse_signed(*o.record_frames_text);
    if (!frames) {
        std::cerr << "kivra: --frames: '" << shown(*o.record_frames_text)
                  << "' is not a whole number from -2147483648 to 2147483647\n";
        return kUsageError;
    }
    kivra::app::WindowRunOptions window;
    window.scene = o.scene;
    window.record_frames = *frames;
    // Checked before the data folder is made: a bad option writes nothing.
    if (const std::string problem = kivra::app::check_window_options(window); !problem.empty()) {
        std::cerr << "kivra: " << problem << '\n';
        return kUsageError;
    }
    auto dir = data_folder(o, /*create=*/true);
    if (!dir) return 1;
    window.data_dir = *dir;
    return kivra::app::run_window(window, std::cout, std::cerr);
}
#endif

int run_play(const Options& o) {
    std::optional<std::uint64_t> frames;
    if (o.frames_text) {
        frames = parse_count(*o.frames_text);
        if (!frames) {
            std::cerr << "kivra: --frames: '" << shown(*o.frames_text)
                      << "' is not a whole number of frames (0 or more)\n";
            return kUsageError;
        }
    }
    if (o.headless && o.bench) {
        std::cerr << "kivra: --bench needs the window; it cannot run with --headless\n";
        return kUsageError;
    }
    if (frames && !o.headless && !o.bench) {
        std::cerr << "kivra: --frames needs --headless or --bench\n";
        return kUsageError;
    }
    if (o.scene && o.headless) {
        std::cerr << "kivra: --scene needs the window; it cannot run with --headless\n";
        return kUsageError;
    }
    if (o.script && (o.headless || o.bench || o.scene)) {
        std::cerr << "kivra: --script runs in the window from the main menu; it cannot run with "
                  << (o.headless ? "--headless (use `kivra sim`)"
                      : o.bench  ? "--bench"
                                 : "--scene")
                  << '\n';
        return kUsageError;
    }
    if (o.seed_text && !o.script && !o.bench) {
        std::cerr << "kivra: --seed needs --script or --bench\n";
        return kUsageError;
    }
    auto seed = seed_of(o);
    if (!seed) return kUsageError;
    if (!o.headless) return run_play_window(o, frames, *seed);
    auto dir = data_folder(o, /*create=*/true);
    if (!dir) return 1;
    if (!data_files_usable(*dir)) return kUsageError;
    return kivra::app::run_headless({frames, *dir});
}

int run(int argc, char** argv) {
    CLI::App app{"kivra: a third-person cover shooter", "kivra"};
    app.set_version_flag("--version", std::string(kivra::kAppVersion));
    app.require_subcommand(1, 1);
    Options o;
    o.argv = argv;
    CLI::App* play = add_play(app, o);
    CLI::App* prefs = add_prefs(app, o);
    CLI::App* sim = add_sim(app, o);
    CLI::App* autoplay = add_autoplay(app, o);
    CLI::App* record = add_record(app, o);

    if (auto code = parse(app, arguments_with_default_subcommand(argc, argv))) return *code;
    if (!apply_config(o)) return kUsageError;
    try {
        kivra::app::check_data_dir_option(o.data_dir);
    } catch (const std::invalid_argument& e) {
        std::cerr << "kivra: " << e.what() << '\n';
        return kUsageError;
    }
    if (sim->parsed()) return run_sim_command(o);
    if (autoplay->parsed()) return run_autoplay_command(o);
    if (prefs->parsed()) return run_prefs_command(o);
    if (play->parsed()) return run_play(o);
    if (record->parsed()) return run_record(o);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // Whatever the commands do not handle ends up here as one line and exit code 1, for
        // example DataFolderInUse from a headless run, which itself catches only StoreError.
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "kivra: " << e.what() << '\n';
        return 1;
    }
}
