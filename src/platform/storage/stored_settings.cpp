#include "platform/storage/stored_settings.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <thread>

#include "platform/engine/engine.h"
#include "platform/storage/store_error.h"

namespace engine::storage {

namespace {

class Backend {
  public:
    virtual ~Backend() = default;
    virtual void set(const std::string& name, const std::string& value) = 0;
    virtual bool read(const std::string& name, std::string& value) const = 0;
    virtual bool has(const std::string& name) const = 0;
    virtual void remove(const std::string& name) = 0;
    virtual void remove_all() = 0;
    virtual bool save(std::chrono::milliseconds wait) = 0;
    virtual bool has_pending() const = 0;
    virtual void discard() = 0;
    virtual std::string where() const = 0;
    virtual Holdup holdup() const = 0;
    virtual std::string holdup_detail() const = 0;
    virtual bool moved() const = 0;
    virtual std::vector<std::pair<std::string, std::string>> entries() const = 0;
    virtual std::vector<std::pair<std::string, std::string>> take_salvage() { return {}; }
    virtual std::optional<std::string> find_unindexed(const std::string& name) const {
        std::string value;
        if (!read(name, value)) return std::nullopt;
        return value;
    }
    virtual bool has_rows() const { return !entries().empty(); }
    virtual std::string check_integrity() const { return {}; }
    virtual bool first_row_missing() const { return false; }
    virtual bool can_set_aside() const { return false; }
    virtual std::optional<std::chrono::system_clock::time_point> created_at() const {
        return std::nullopt;
    }
    virtual std::vector<std::pair<std::string, std::string>> set_aside(const std::string&) {
        return {};
    }
};

class SqliteBackend final : public Backend {
  public:
    explicit SqliteBackend(std::unique_ptr<Settings> store) : store_(std::move(store)) {}
    void set(const std::string& n, const std::string& v) override { store_->set(n, v); }
    bool read(const std::string& n, std::string& v) const override { return store_->read(n, v); }
    bool has(const std::string& n) const override { return store_->has(n); }
    void remove(const std::string& n) override { store_->remove(n); }
    void remove_all() override { store_->remove_all(); }
    bool save(std::chrono::milliseconds wait) override { return store_->save(wait); }
    bool has_pending() const override { return store_->has_pending(); }
    void discard() override { store_->discard(); }
    std::string where() const override { return "settings store " + store_->file().string(); }
    Holdup holdup() const override { return store_->holdup(); }
    std::string holdup_detail() const override { return store_->holdup_detail(); }
    bool moved() const override { return store_->moved(); }
    std::vector<std::pair<std::string, std::string>> entries() const override {
        return store_->entries();
    }
    std::vector<std::pair<std::string, std::string>> take_salvage() override {
        return store_->take_salvage();
    }
    std::optional<std::string> find_unindexed(const std::string& name) const override {
        return store_->find_unindexed(name);
    }
    bool has_rows() const override { return store_->has_rows(); }
    std::string check_integrity() const override { return store_->check_integrity(); }
    bool first_row_missing() const override { return store_->first_row_missing(); }
    bool can_set_aside() const override { return true; }
    std::optional<std::chrono::system_clock::time_point> created_at() const override {
#if defined(STATX_BTIME) && !defined(__EMSCRIPTEN__)
        struct statx info {};
        if (::statx(AT_FDCWD, store_->file().c_str(), 0, STATX_BTIME, &info) == 0 &&
            (info.stx_mask & STATX_BTIME) != 0) {
            return std::chrono::system_clock::time_point(
                std::chrono::duration_cast<std::chrono::system_clock::duration>(
                    std::chrono::seconds(info.stx_btime.tv_sec) +
                    std::chrono::nanoseconds(info.stx_btime.tv_nsec)));
        }
#endif
        return std::nullopt;
    }
    std::vector<std::pair<std::string, std::string>> set_aside(const std::string& p) override {
        return store_->set_aside(p);
    }

  private:
    std::unique_ptr<Settings> store_;
};

// Keeps settings only as long as the backend itself lives. Its save cannot be held up, so Close
// finishes at the first try.
class MemoryBackend final : public Backend {
  public:
    void set(const std::string& n, const std::string& v) override {
        values_[n] = v;
        pending_ = true;
    }
    bool read(const std::string& n, std::string& v) const override {
        auto it = values_.find(n);
        if (it == values_.end()) {
            // Callers reuse the buffer, so it must not keep the value of an earlier read when the
            // name is missing.
            v.clear();
            return false;
        }
        v = it->second;
        return true;
    }
    bool has(const std::string& n) const override { return values_.count(n) != 0; }
    // The erase stands first in the condition: with pending_ in front, a removal after an earlier
    // write would be short-circuited and never happen. Removing a missing name leaves pending_ as
    // it was.
    void remove(const std::string& n) override { pending_ = values_.erase(n) != 0 || pending_; }
    void remove_all() override {
        values_.clear();
        pending_ = true;
    }
    bool save(std::chrono::milliseconds) override {
        pending_ = false;
        return true;
    }
    bool has_pending() const override { return pending_; }
    // Writes go into values_ at once, so this only clears the flag and the values stay readable.
    void discard() override { pending_ = false; }
    std::string where() const override { return "settings in memory"; }
    Holdup holdup() const override { return Holdup::None; }
    std::string holdup_detail() const override { return {}; }
    bool moved() const override { return false; }
    std::vector<std::pair<std::string, std::string>> entries() const override {
        return {values_.begin(), values_.end()};
    }

  private:
    std::map<std::string, std::string> values_;
    bool pending_ = false;
};

// Null means that no store is open. Code that must not create one looks here instead of calling
// require().
std::unique_ptr<Backend>& backend() {
    static std::unique_ptr<Backend> current;
    return current;
}

// Separate from the backend, so an observer stays set when the store is closed or replaced.
std::function<void(const std::string&)>& write_observer() {
    static std::function<void(const std::string&)> observer;
    return observer;
}

// Raised by Save alone and zeroed by Close, so the commit that Close makes is not counted.
std::size_t& commits() {
    static std::size_t count = 0;
    return count;
}

// What held up the last save, logged once when it began.
Holdup& held_up() {
    static Holdup holdup = Holdup::None;
    return holdup;
}

// The log line for a store that has just been held up.
void log_holdup(const Backend& b) {
    switch (b.holdup()) {
        case Holdup::None:
            return;
        case Holdup::Lock:
            log().warning("Stored settings: " + b.where() +
                          " is locked by another program; the game's changes are kept and saved "
                          "once it lets go");
            return;
        case Holdup::DiskFull:
            log().error("Stored settings: " + b.where() +
                        " cannot be written: the disk is full; progress is kept in memory and "
                        "saved once there is room");
            return;
        case Holdup::WriteFailed:
            log().error("Stored settings: " + b.where() + " cannot be written (" +
                        b.holdup_detail() +
                        "); progress is kept in memory and saved once it can be written");
            return;
        case Holdup::Moved:
            log().error("Stored settings: " + b.where() +
                        " was removed or moved while the game ran; progress made since is kept "
                        "in memory only and is not saved");
            return;
    }
}

// Even a read creates the memory backend here, so after one GetString with nothing installed
// IsOpen() returns true.
Backend& require() {
    auto& b = backend();
    if (!b) b = std::make_unique<MemoryBackend>();  // no data folder: settings live in memory
    return *b;
}

}  // namespace

void StoredSettings::OpenFolder(const std::filesystem::path& data_dir, StoreNotice on_error) {
    // The new store is opened before Install closes the current one, so if opening throws, the
    // current store stays in place.
    Install(
        Settings::open(data_dir / "prefs.sqlite", OpenMode::CreateIfMissing, std::move(on_error)));
}

void StoredSettings::Install(std::unique_ptr<Settings> store) {
    // Closes with no wait, so a held-up store gets a single try. If this throws, the new store is
    // not installed and the facility is left without one.
    Close();
    backend() = std::make_unique<SqliteBackend>(std::move(store));
}

void StoredSettings::InstallInMemory() {
    Close();
    backend() = std::make_unique<MemoryBackend>();
}

void StoredSettings::Close(std::chrono::milliseconds wait) {
    using Steady = std::chrono::steady_clock;
    // Taken out of the facility before anything can throw: from here on IsOpen() is false, and the
    // local pointer destroys the store on every way out.
    std::unique_ptr<Backend> closing = std::move(backend());
    commits() = 0;
    held_up() = Holdup::None;
    if (!closing) return;
    const auto deadline = Steady::now() + wait;
    // Time left until the deadline, never negative. The cast drops fractions, so 0.4 ms left
    // counts as 0 and ends the retries.
    auto left = [&] {
        return std::max(
            std::chrono::milliseconds(0),
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()));
    };
    bool saved = false;
    try {
        // A lock is waited for inside save; a full disk or a failing write is tried again now
        // and then, since nothing else would free it sooner.
        while (!(saved = closing->save(left())) && closing->holdup() != Holdup::Lock &&
               closing->holdup() != Holdup::Moved && left().count() > 0) {
            // The last pause is cut to the time left. With a wait of 250 ms and writes that fail
            // at once, the tries come at about 0, 100, 200 and 250 ms.
            std::this_thread::sleep_for(std::min(left(), std::chrono::milliseconds(100)));
        }
    } catch (...) {
        closing->discard();  // reported here, not once more when the store closes
        throw;
    }
    const std::string where = closing->where();
    if (!saved) {
        // Cause and detail are copied before discard(), so the message does not depend on what
        // discard() leaves of them.
        const Holdup why = closing->holdup();
        const std::string detail = closing->holdup_detail();
        closing->discard();
        if (why == Holdup::Lock) {
            throw StoreLockedError(
                where + " is locked by another program, which did not let go of it " + "in " +
                std::to_string(wait.count()) + " ms; the unsaved changes are lost");
        }
        std::string message = where + " " + describe(why);
        if (why == Holdup::WriteFailed && !detail.empty()) message += " (" + detail + ")";
        // A moved file ends the loop without using up the wait, so only the other causes mention
        // the time.
        if (why != Holdup::Moved) {
            message += ", still after " + std::to_string(wait.count()) + " ms";
        }
        throw StoreNotSavedError(message + "; the unsaved changes are lost");
    }
    // A save that succeeded is not enough: the file may no longer be where the next run looks for
    // it, so this is checked after success too.
    if (closing->moved()) {
        throw StoreNotSavedError(where + " " + describe(Holdup::Moved) +
                                 "; what the game saved since is not in it");
    }
}

bool StoredSettings::IsOpen() {
    // Asks backend() directly, because require() would create the store being asked about.
    return backend() != nullptr;
}

void StoredSettings::SetString(const std::string& name, const std::string& value) {
    // Stored before the observer is told, so an observer that reads the setting gets the new
    // value, and a write that throws is not reported. Deletions are not reported at all.
    require().set(name, value);
    if (auto& observer = write_observer()) {
        const std::string written =
            name;  // the caller's text may not outlive what the observer does
        observer(written);
    }
}

// A missing name and a stored empty text look the same here; Read and HasKey tell them apart.
std::string StoredSettings::GetString(const std::string& name) {
    std::string value;
    require().read(name, value);
    return value;
}

bool StoredSettings::Read(const std::string& name, std::string& value) {
    return require().read(name, value);
}

bool StoredSettings::HasKey(const std::string& name) {
    return require().has(name);
}

void StoredSettings::DeleteKey(const std::string& name) {
    require().remove(name);
}

void StoredSettings::DeleteAll() {
    require().remove_all();
}

bool StoredSettings::Save() {
    Backend& b = require();
    // With nothing to write there is no commit, so the count stays as it is.
    if (!b.has_pending()) return true;
    if (!b.save(kWriteLockWait)) {
        // Logs only when the cause differs from the last one: saves held up by Lock, Lock, then
        // DiskFull give two lines, not three.
        if (held_up() != b.holdup()) log_holdup(b);
        held_up() = b.holdup();
        return false;
    }
    ++commits();
    // Still holds the cause from the previous Save, which tells a recovery from an ordinary
    // commit; it is reset only after this check.
    if (held_up() != Holdup::None) {
        log().info("Stored settings: " + b.where() +
                   " can be written again; the changes kept meanwhile are saved");
    }
    held_up() = Holdup::None;
    return true;
}

bool StoredSettings::HasPending() {
    return require().has_pending();
}

Holdup StoredSettings::CurrentHoldup() {
    return backend() ? held_up() : Holdup::None;
}

std::vector<std::pair<std::string, std::string>> StoredSettings::Entries() {
    return require().entries();
}

std::vector<std::pair<std::string, std::string>> StoredSettings::TakeSalvage() {
    return require().take_salvage();
}

std::optional<std::string> StoredSettings::FindUnindexed(const std::string& name) {
    return require().find_unindexed(name);
}

std::string StoredSettings::CheckIntegrity() {
    return require().check_integrity();
}

bool StoredSettings::HasRows() {
    return require().has_rows();
}

bool StoredSettings::FirstRowMissing() {
    return require().first_row_missing();
}

std::vector<std::pair<std::string, std::string>> StoredSettings::SetAside(
    const std::string& problem) {
    return require().set_aside(problem);
}

std::optional<std::chrono::system_clock::time_point> StoredSettings::CreatedAt() {
    return require().created_at();
}

bool StoredSettings::CanSetAside() {
    return require().can_set_aside();
}

std::string StoredSettings::Where() {
    return require().where();
}

std::size_t StoredSettings::CommitCount() {
    return commits();
}

void StoredSettings::SetWriteObserver(std::function<void(const std::string&)> observer) {
    write_observer() = std::move(observer);
}

void AttachAutosave(Engine& engine) {
    auto save = [] {
        // IsOpen() has to come first, since HasPending() goes through require() and would create a
        // memory store.
        if (!StoredSettings::IsOpen() || !StoredSettings::HasPending()) return;
        try {
            // The result can be ignored: a held-up Save has done its own logging and keeps the
            // writes pending, so a later hook tries again.
            StoredSettings::Save();
        } catch (const StoreError& e) {
            // A store failure ends here as a log line, so it does not propagate into the engine's
            // hook call.
            log().error(std::string("Stored settings could not be saved: ") + e.what());
        }
    };
    engine.add_hook(Hook::EndOfFrame, save);
    engine.add_hook(Hook::ApplicationPause, save);
    engine.add_hook(Hook::ApplicationQuit, save);
}

}  // namespace engine::storage
