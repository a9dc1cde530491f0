// The encrypted store's GetInt and SetInt, each set against the least work it must do, timed in
// the same run.
//
// The floor holds what no store of this format can leave out: the value encrypted (SetInt) or
// decrypted (GetInt) with AES-ECB, one operation on a cipher context that is kept initialised
// with the key (reset between operations, never made anew), Base64 one way, and one SQLite point
// upsert or read through a prepared statement inside an open transaction, on a second database
// file of the same shape and settings. The entry's encrypted name is made once and kept, as the
// store keeps the names it has encrypted: a name's text never changes under one key. Nothing else
// (no lookups of names, no checks, no strings on the heap) is in it.
//
//   cmake --preset release && cmake --build --preset release
//   build/release/bench/store_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only
//
// The reported time is that of a batch of 64 store operations. Counters: `ratio` = store time /
// floor time for the same operations (goal: 1.5 at most); `store_ns` and `bare_ns`: one
// operation of each; `allocs_per_op`: heap allocations of one store operation.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <sqlite3.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>

#include "alloc_counter.h"
#include "persistence/secure_player_prefs.h"
#include "platform/storage/stored_settings.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench_support::check;
using bench_support::Folder;
using bench_support::seconds_since;
using engine::storage::StoredSettings;
using kivra::SecurePlayerPrefs;

constexpr int kBatch = 64;  // operations per timed stretch, so that reading the clock costs little
constexpr const char* kKey = "0123456789abcdef0123456789abcdef";
constexpr const char* kName = "CurrentCoins";  // 12 bytes: one block, as most entry names

// The floor: its own database (the store's table, WAL, synchronous NORMAL) with an open
// transaction, prepared statements, a cipher fetched once, a context for each direction kept
// with the key, and the entry's encrypted name made once.
class Bare {
  public:
    explicit Bare(const fs::path& file) {
        check(sqlite3_open(file.c_str(), &db_) == SQLITE_OK, "open");
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=NORMAL");
        exec("CREATE TABLE settings(name TEXT PRIMARY KEY, value TEXT NOT NULL)");
        check(sqlite3_prepare_v3(db_, "SELECT value FROM settings WHERE name = ?1", -1,
                                 SQLITE_PREPARE_PERSISTENT, &read_, nullptr) == SQLITE_OK,
              "prepare read");
        check(sqlite3_prepare_v3(db_,
                                 "INSERT INTO settings(name, value) VALUES(?1, ?2) "
                                 "ON CONFLICT(name) DO UPDATE SET value = excluded.value",
                                 -1, SQLITE_PREPARE_PERSISTENT, &upsert_, nullptr) == SQLITE_OK,
              "prepare upsert");
        cipher_ = EVP_CIPHER_fetch(nullptr, "AES-256-ECB", nullptr);
        check(cipher_ != nullptr, "fetch");
        const auto* key = reinterpret_cast<const unsigned char*>(kKey);
        for (int encrypt = 0; encrypt < 2; ++encrypt) {
            contexts_[encrypt] = EVP_CIPHER_CTX_new();
            check(contexts_[encrypt] != nullptr &&
                      EVP_CipherInit_ex2(contexts_[encrypt], cipher_, key, nullptr, encrypt,
                                         nullptr) == 1,
                  "context");
        }
        name_length_ = seal(kName, name_text_);
        exec("BEGIN IMMEDIATE");
    }
    ~Bare() {
        exec("COMMIT");
        sqlite3_finalize(read_);
        sqlite3_finalize(upsert_);
        sqlite3_close(db_);
        for (EVP_CIPHER_CTX* ctx : contexts_) EVP_CIPHER_CTX_free(ctx);
        EVP_CIPHER_free(cipher_);
    }

    // Encrypts or decrypts `in` with the kept context of that direction (reset for a new
    // operation under the same key); returns the output length.
    int cipher(bool encrypt, std::string_view in, unsigned char* out) {
        EVP_CIPHER_CTX* ctx = contexts_[encrypt ? 1 : 0];
        int n = 0, last = 0;
        check(EVP_CipherInit_ex2(ctx, nullptr, nullptr, nullptr, -1, nullptr) == 1 &&
                  EVP_CipherUpdate(ctx, out, &n, reinterpret_cast<const unsigned char*>(in.data()),
                                   static_cast<int>(in.size())) == 1 &&
                  EVP_CipherFinal_ex(ctx, out + n, &last) == 1,
              "cipher");
        return n + last;
    }

    // Encrypted and Base64-encoded into `text`; returns its length.
    int seal(std::string_view plain, char* text) {
        unsigned char bytes[64];
        const int n = cipher(true, plain, bytes);
        return EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text), bytes, n);
    }

    // The entry `kName`, whose encrypted name is kept.
    void put(int value) {
        char digits[16], value_text[96];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        const int value_length = seal(std::string_view(digits, end - digits), value_text);
        sqlite3_bind_text(upsert_, 1, name_text_, name_length_, SQLITE_STATIC);
        sqlite3_bind_text(upsert_, 2, value_text, value_length, SQLITE_STATIC);
        check(sqlite3_step(upsert_) == SQLITE_DONE, "upsert");
        sqlite3_reset(upsert_);
    }

    int read() {
        sqlite3_bind_text(read_, 1, name_text_, name_length_, SQLITE_STATIC);
        check(sqlite3_step(read_) == SQLITE_ROW, "read");
        const auto* text = sqlite3_column_text(read_, 0);
        const int text_length = sqlite3_column_bytes(read_, 0);
        unsigned char bytes[96], plain[96];
        const int padded = EVP_DecodeBlock(bytes, text, text_length);
        const int padding = (text[text_length - 1] == '=') + (text[text_length - 2] == '=');
        const int n = cipher(false,
                             std::string_view(reinterpret_cast<char*>(bytes),
                                              static_cast<std::size_t>(padded - padding)),
                             plain);
        sqlite3_reset(read_);
        int value = 0;
        std::from_chars(reinterpret_cast<char*>(plain), reinterpret_cast<char*>(plain) + n, value);
        return value;
    }

  private:
    void exec(const char* sql) {
        check(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql);
    }
    sqlite3* db_ = nullptr;
    sqlite3_stmt* read_ = nullptr;
    sqlite3_stmt* upsert_ = nullptr;
    EVP_CIPHER* cipher_ = nullptr;
    EVP_CIPHER_CTX* contexts_[2] = {nullptr, nullptr};  // decrypt, encrypt
    char name_text_[96] = {};
    int name_length_ = 0;
};

// The store of a data folder under a 32-byte key, with `kName` stored and a write transaction
// open (the first write of a frame opens it; it stays open until the end of the frame).
struct Store {
    explicit Store(const fs::path& dir) {
        StoredSettings::OpenFolder(dir);
        SecurePlayerPrefs::Initialize(kKey);
        SecurePlayerPrefs::SetInt(kName, 350);
        StoredSettings::Save();
        SecurePlayerPrefs::SetInt("HelpShown", 1);  // opens the transaction
    }
    ~Store() { StoredSettings::Close(); }
};

// Times a batch of the bare work and a batch of the store's operation in every iteration (the
// reported time is the store's batch) and reports their ratio and the store's allocations.
template <class BareOp, class StoreOp>
void measure(benchmark::State& state, BareOp bare_op, StoreOp store_op) {
    for (int i = 0; i < kBatch; ++i) {  // warm: caches filled, buffers grown
        bare_op(i);
        store_op(i);
    }
    double bare_time = 0, store_time = 0;
    std::size_t allocations = 0;
    int i = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int k = 0; k < kBatch; ++k) bare_op(i + k);
        bare_time += seconds_since(t0);

        const std::size_t before = bench_support::allocations();
        auto t1 = Clock::now();
        for (int k = 0; k < kBatch; ++k) store_op(i + k);
        const double elapsed = seconds_since(t1);
        allocations += bench_support::allocations() - before;
        store_time += elapsed;
        state.SetIterationTime(elapsed);
        i += kBatch;
    }
    const double operations = static_cast<double>(state.iterations()) * kBatch;
    state.counters["store_ns"] = 1e9 * store_time / operations;
    state.counters["bare_ns"] = 1e9 * bare_time / operations;
    state.counters["ratio"] = store_time / bare_time;
    state.counters["allocs_per_op"] = static_cast<double>(allocations) / operations;
}

void BM_GetInt(benchmark::State& state) {
    Folder folder;
    Store store(folder.path);
    Bare bare(folder.path / "bare.sqlite");
    bare.put(350);
    int sum = 0;
    measure(
        state, [&](int) { sum += bare.read(); },
        [&](int) { sum += SecurePlayerPrefs::GetInt(kName); });
    benchmark::DoNotOptimize(sum);
    if (SecurePlayerPrefs::GetInt(kName) != 350) state.SkipWithError("read the wrong value");
}
BENCHMARK(BM_GetInt)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_SetInt(benchmark::State& state) {
    Folder folder;
    Store store(folder.path);
    Bare bare(folder.path / "bare.sqlite");
    measure(
        state, [&](int i) { bare.put(i % 1000); },
        [&](int i) { SecurePlayerPrefs::SetInt(kName, i % 1000); });
}
BENCHMARK(BM_SetInt)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
