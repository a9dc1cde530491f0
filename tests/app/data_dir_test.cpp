/*
 * Checks how the data folder is chosen: the option first, then KIVRA_DATA_DIR, XDG_DATA_HOME and
 * HOME, with the chosen folder created on the way. A path that cannot become a folder, or no
 * source at all, ends in a runtime_error. The environment belongs to the whole process, so tests
 * that change it hold a guard.
 */
#include "app/data_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/process.h"

namespace {

// Sets or clears environment variables for one test and puts them back afterwards.
class EnvGuard {
  public:
    // List each name once: a second entry would be saved as unset, and the destructor, which
    // restores in order, would then clear the variable.
    explicit EnvGuard(std::initializer_list<const char*> names) {
        for (const char* n : names) {
            const char* v = std::getenv(n);
            // The value is copied before unsetenv, as the pointer from getenv may not outlive the
            // change. An empty optional marks a variable that was unset, which is different from
            // one set to an empty text.
            saved_.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
            unsetenv(n);
        }
    }
    ~EnvGuard() {
        for (auto& [name, value] : saved_) {
            if (value) {
                // The final 1 allows overwriting, needed because the test may have set the
                // variable meanwhile.
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(DataDir, OptionThenKivraDataDirThenXdgThenHome) {
    EnvGuard guard{"KIVRA_DATA_DIR", "XDG_DATA_HOME", "HOME"};
    testing_support::TempDir dir;
    const std::string base = dir.path();
    // Sources are added from weakest to strongest while the earlier ones stay set, so each step
    // shows the new one taking over. HOME and XDG_DATA_HOME get a subfolder appended; the other
    // two are used as they are.
    setenv("HOME", (base + "/home").c_str(), 1);
    EXPECT_EQ(kivra::app::resolve_data_dir(std::nullopt), base + "/home/.local/share/kivra");
    setenv("XDG_DATA_HOME", (base + "/xdg").c_str(), 1);
    EXPECT_EQ(kivra::app::resolve_data_dir(std::nullopt), base + "/xdg/kivra");
    setenv("KIVRA_DATA_DIR", (base + "/env").c_str(), 1);
    EXPECT_EQ(kivra::app::resolve_data_dir(std::nullopt), base + "/env");
    EXPECT_EQ(kivra::app::resolve_data_dir(base + "/opt"), base + "/opt");
    for (const char* made : {"/home/.local/share/kivra", "/xdg/kivra", "/env", "/opt"}) {
        EXPECT_TRUE(std::filesystem::is_directory(base + made)) << made;
    }
}

TEST(DataDir, AFileInTheWayIsAClearError) {
    testing_support::TempDir dir;
    const std::string file = dir.path() + "/file";
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    try {
        // A regular file already has this path, so no folder can be made there; the message must
        // name it.
        kivra::app::resolve_data_dir(file);
        FAIL() << "expected an error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(file), std::string::npos);
    }
}

TEST(DataDir, NoHintAtAllIsAClearError) {
    // HOME is cleared as well, because alone it would be enough for a result.
    EnvGuard guard{"KIVRA_DATA_DIR", "XDG_DATA_HOME", "HOME"};
    EXPECT_THROW(kivra::app::resolve_data_dir(std::nullopt), std::runtime_error);
}

}  // namespace
