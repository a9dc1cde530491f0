// The store's read path on any stored text: a setting's name and value as they lie in the store,
// through Base64, AES and the typed parsers, as the game reads them.
//
// Input: the stored name, a newline, the stored value. The first byte picks the key length.
// Besides "no crash, no sanitizer report, no exception but StoreError", it checks that every text
// that reads back is the only one that gives those bytes (Base64 and AES with its padding admit
// one text per value) and that every integer that reads back is written back as it was read.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "persistence/secure_player_prefs.h"
#include "platform/storage/crypto.h"
#include "platform/storage/store_error.h"
#include "platform/storage/stored_settings.h"

namespace {

using engine::storage::StoredSettings;
using engine::storage::StoreError;
using kivra::SecurePlayerPrefs;

void require(bool condition) {
    if (!condition) std::abort();
}

// Decodes and decrypts `text` as the store's reader does; checks that it is the one text of the
// bytes it gives.
void read_stored_text(std::string_view key, const std::string& text) {
    std::string bytes;
    try {
        bytes = engine::storage::base64_decode(text);
    } catch (const StoreError&) {
        return;
    }
    require(engine::storage::base64_encode(bytes) == text);
    try {
        const std::string plain = engine::storage::aes_ecb_pkcs7_decrypt(key, bytes);
        require(engine::storage::aes_ecb_pkcs7_encrypt(key, plain) == bytes);
    } catch (const StoreError&) {
    }
}

// Every typed read of the entry "Probe"; a value that cannot be read throws StoreError only.
void read_typed(const std::string& stored_value) {
    StoredSettings::SetString(SecurePlayerPrefs::Encrypt("Probe"), stored_value);
    try {
        (void)SecurePlayerPrefs::GetString("Probe");
    } catch (const StoreError&) {
    }
    try {
        const int value = SecurePlayerPrefs::GetInt("Probe");
        require(SecurePlayerPrefs::ParseInt(SecurePlayerPrefs::IntText(value)) == value);
    } catch (const StoreError&) {
    }
    try {
        (void)SecurePlayerPrefs::FloatText(SecurePlayerPrefs::GetFloat("Probe"));
    } catch (const StoreError&) {
    }
    try {
        (void)SecurePlayerPrefs::GetBool("Probe");
    } catch (const StoreError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool installed = [] {
        StoredSettings::InstallInMemory();
        return true;
    }();
    (void)installed;
    if (size == 0) return 0;
    static const std::size_t kKeyLengths[] = {16, 24, 32};
    const std::string key(kKeyLengths[data[0] % 3], 'k');
    SecurePlayerPrefs::Initialize(key);

    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t newline = input.find('\n');
    const std::string name(input.substr(0, newline));
    const std::string value(newline == std::string_view::npos ? std::string_view()
                                                              : input.substr(newline + 1));
    read_stored_text(key, name);
    read_stored_text(key, value);
    // The value as it lies in the store, and the value as the game would have stored that text.
    read_typed(value);
    read_typed(SecurePlayerPrefs::Encrypt(value));
    StoredSettings::DeleteAll();
    return 0;
}
