#include "persistence/secure_player_prefs.h"

#include <locale.h>
#include <stdlib.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "persistence/persistence_settings.h"
#include "platform/storage/crypto.h"
#include "platform/storage/store_error.h"
#include "platform/storage/stored_settings.h"

namespace kivra {

using engine::storage::StoreDataError;
using engine::storage::StoredSettings;
using engine::storage::StoreError;

std::string SecurePlayerPrefs::keyArray = PersistenceSettings::Defaults().default_key;

void SecurePlayerPrefs::Initialize(const std::string& key) {
    keyArray = key;
}

namespace {

// Buffers that the gets and sets reuse, so that a warm operation allocates (almost) nothing.
struct Scratch {
    std::string bytes;  // cipher text or plaintext bytes
    std::string text;   // Base64 text or plaintext
    std::string value;  // a stored value as read
};

Scratch& scratch() {
    static Scratch buffers;
    return buffers;
}

void encrypt_into(std::string_view text, std::string& out) {
    std::string& bytes = scratch().bytes;
    engine::storage::aes_ecb_pkcs7_encrypt(SecurePlayerPrefs::keyArray, text, bytes);
    engine::storage::base64_encode(bytes, out);
}

void decrypt_into(std::string_view text, std::string& out) {
    std::string& bytes = scratch().bytes;
    engine::storage::base64_decode(text, bytes);
    engine::storage::aes_ecb_pkcs7_decrypt(SecurePlayerPrefs::keyArray, bytes, out);
}

// The setting names of the entries used so far. ECB makes the same key and name give the same
// text every time, so each name is encrypted once per key; the cache empties when the key
// changes (it is compared on every use, as keyArray may be assigned directly).
class NameCache {
  public:
    const std::string& find_or_add(const std::string& name) {
        if (key_ != SecurePlayerPrefs::keyArray) {
            names_.clear();
            key_ = SecurePlayerPrefs::keyArray;
        }
        if (auto it = names_.find(name); it != names_.end()) return it->second;
        std::string encrypted;
        encrypt_into(name, encrypted);  // throws for a bad key: nothing is cached then
        if (names_.size() >= kMaxNames) names_.clear();
        return names_.emplace(name, std::move(encrypted)).first->second;
    }

  private:
    static constexpr std::size_t kMaxNames = 256;  // far more than the game's entries
    std::string key_;
    std::unordered_map<std::string, std::string> names_;
};

const std::string& stored_name(const std::string& name) {
    static NameCache cache;
    return cache.find_or_add(name);
}

// The classic locale's white space; the C library's test would follow the process's locale.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// The stored value of an entry, decrypted into the scratch text; false when it is missing.
bool read_plain(const std::string& key) {
    Scratch& s = scratch();
    if (!StoredSettings::Read(stored_name(key), s.value) || s.value.empty()) return false;
    decrypt_into(s.value, s.text);
    return true;
}

void write_plain(const std::string& key, std::string_view plain) {
    std::string& text = scratch().text;
    encrypt_into(plain, text);
    StoredSettings::SetString(stored_name(key), text);
}

}  // namespace

std::string SecurePlayerPrefs::Encrypt(const std::string& text) {
    std::string out;
    encrypt_into(text, out);
    return out;
}

std::string SecurePlayerPrefs::Decrypt(const std::string& text) {
    std::string out;
    decrypt_into(text, out);
    return out;
}

std::string SecurePlayerPrefs::IntText(int value) {
    return std::to_string(value);
}

std::string SecurePlayerPrefs::FloatText(float value) {
    // General form with up to 7 significant digits (printf's %.7G in the classic locale), so
    // the decimal point is '.' whatever the process's locale says.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    char buffer[32];
#if defined(__EMSCRIPTEN__)
    // The browser's standard library has no floating to_chars; its printf is in the classic
    // locale always (nothing there sets another), and %.7G is the same text.
    const int n = std::snprintf(buffer, sizeof buffer, "%.7G", static_cast<double>(value));
    if (n <= 0 || n >= static_cast<int>(sizeof buffer))
        throw StoreError("a number could not be written as text");
    std::string text(buffer, static_cast<std::size_t>(n));
#else
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                         std::chars_format::general, 7);
    if (ec != std::errc()) throw StoreError("a number could not be written as text");
    std::string text(buffer, end);
#endif
    for (char& c : text) {
        if (c == 'e') c = 'E';
    }
    return text;
}

int SecurePlayerPrefs::ParseInt(const std::string& text) {
    return ParseIntText(text);
}

int SecurePlayerPrefs::ParseIntText(std::string_view text) {
    std::string_view t = trim(text);
    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    if (i == t.size()) throw StoreDataError("stored value is not an integer");
    long long value = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') throw StoreDataError("stored value is not an integer");
        value = value * 10 + (t[i] - '0');
        if (value > static_cast<long long>(std::numeric_limits<int>::max()) + 1) {
            throw StoreDataError("stored integer is out of range");
        }
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min()) {
        throw StoreDataError("stored integer is out of range");
    }
    return static_cast<int>(value);
}

float SecurePlayerPrefs::ParseFloat(const std::string& text) {
    const std::string t(trim(text));
    if (t == "NaN") return std::numeric_limits<float>::quiet_NaN();
    if (t == "Infinity") return std::numeric_limits<float>::infinity();
    if (t == "-Infinity") return -std::numeric_limits<float>::infinity();
    if (t.empty()) throw StoreDataError("stored value is not a number");
    // The classic locale's number conventions, as FloatText writes them: the process's own
    // locale might take ',' for the decimal point.
    static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (classic == static_cast<locale_t>(nullptr)) throw StoreError("no classic locale");
    char* end = nullptr;
    errno = 0;
    float value = strtof_l(t.c_str(), &end, classic);
    if (end != t.c_str() + t.size() || errno == ERANGE) {
        throw StoreDataError("stored value is not a number");
    }
    return value;
}

bool SecurePlayerPrefs::ParseBool(const std::string& text) {
    std::string t(trim(text));
    for (char& c : t) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');  // ASCII, any locale
    }
    if (t == "true") return true;
    if (t == "false") return false;
    throw StoreDataError("stored value is not a boolean");
}

void SecurePlayerPrefs::SetInt(const std::string& key, int value) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    write_plain(key, std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void SecurePlayerPrefs::SetFloat(const std::string& key, float value) {
    write_plain(key, FloatText(value));
}

void SecurePlayerPrefs::SetBool(const std::string& key, bool value) {
    write_plain(key, value ? "True" : "False");
}

void SecurePlayerPrefs::SetString(const std::string& key, const std::string& value) {
    write_plain(key, value);
}

std::string SecurePlayerPrefs::GetString(const std::string& key) {
    return read_plain(key) ? scratch().text : std::string();
}

int SecurePlayerPrefs::GetInt(const std::string& key) {
    return read_plain(key) ? ParseIntText(scratch().text) : 0;
}

float SecurePlayerPrefs::GetFloat(const std::string& key) {
    return read_plain(key) ? ParseFloat(scratch().text) : 0.0f;
}

bool SecurePlayerPrefs::GetBool(const std::string& key) {
    return read_plain(key) && ParseBool(scratch().text);
}

bool SecurePlayerPrefs::HasKey(const std::string& key) {
    return StoredSettings::HasKey(stored_name(key));
}

void SecurePlayerPrefs::DeleteKey(const std::string& key) {
    StoredSettings::DeleteKey(stored_name(key));
}

void SecurePlayerPrefs::DeleteAll() {
    StoredSettings::DeleteAll();
}

void SecurePlayerPrefs::Save() {
    StoredSettings::Save();
}

}  // namespace kivra
