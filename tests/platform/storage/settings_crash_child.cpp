// Stands in for the game in the crash test. Opens the store named on the command line and, until
// it is killed, counts on from the stored "coins": stores the next number, saves, and only then
// prints it, so every number printed has been committed.

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>

#include "platform/storage/settings.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: settings_crash_child STORE\n");
        return 2;
    }
    try {
        auto store =
            engine::storage::Settings::open(argv[1], engine::storage::OpenMode::CreateIfMissing);
        const std::string stored = store->get("coins");
        long long n = stored.empty() ? 0 : std::stoll(stored);
        for (;;) {
            ++n;
            store->set("coins", std::to_string(n));
            store->save();
            // One write per line: a short write to a pipe arrives whole or not at all.
            const std::string line = std::to_string(n) + "\n";
            if (::write(STDOUT_FILENO, line.data(), line.size()) !=
                static_cast<ssize_t>(line.size())) {
                return 1;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "settings_crash_child: %s\n", e.what());
        return 1;
    }
}
