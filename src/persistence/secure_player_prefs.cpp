#include "persistence/secure_player_prefs.h"

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "persistence/persistence_settings.h"
#include "platform/storage/crypto.h"
#include "platform/storage/store_error.h"
#include "platform/storage/stored_settings.h"

namespace kivra {

using engine::storage::StoredSettings;
using engine::storage::StoreError;

std::string SecurePlayerPrefs::keyArray = PersistenceSettings::Defaults().default_key;

void SecurePlayerPrefs::Initialize(const std::string& key) {
    keyArray = key;
}

std::string SecurePlayerPrefs::Encrypt(const std::string& text) {
    return engine::storage::base64_encode(engine::storage::aes_ecb_pkcs7_encrypt(keyArray, text));
}

std::string SecurePlayerPrefs::Decrypt(const std::string& text) {
    return engine::storage::aes_ecb_pkcs7_decrypt(keyArray, engine::storage::base64_decode(text));
}

namespace {
std::string trim(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}
}  // namespace

std::string SecurePlayerPrefs::IntText(int value) {
    return std::to_string(value);
}

std::string SecurePlayerPrefs::FloatText(float value) {
    // General form with up to 7 significant digits, with '.' as the decimal point.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.7G", static_cast<double>(value));
    std::string text(buffer);
    for (char& c : text) {
        if (c == ',') c = '.';
    }
    return text;
}

int SecurePlayerPrefs::ParseInt(const std::string& text) {
    std::string t = trim(text);
    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    if (i == t.size()) throw StoreError("stored value is not an integer");
    long long value = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') throw StoreError("stored value is not an integer");
        value = value * 10 + (t[i] - '0');
        if (value > static_cast<long long>(std::numeric_limits<int>::max()) + 1) {
            throw StoreError("stored integer is out of range");
        }
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min()) {
        throw StoreError("stored integer is out of range");
    }
    return static_cast<int>(value);
}

float SecurePlayerPrefs::ParseFloat(const std::string& text) {
    std::string t = trim(text);
    if (t == "NaN") return std::numeric_limits<float>::quiet_NaN();
    if (t == "Infinity") return std::numeric_limits<float>::infinity();
    if (t == "-Infinity") return -std::numeric_limits<float>::infinity();
    if (t.empty()) throw StoreError("stored value is not a number");
    char* end = nullptr;
    errno = 0;
    float value = std::strtof(t.c_str(), &end);
    if (end != t.c_str() + t.size() || errno == ERANGE) {
        throw StoreError("stored value is not a number");
    }
    return value;
}

bool SecurePlayerPrefs::ParseBool(const std::string& text) {
    std::string t = trim(text);
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (t == "true") return true;
    if (t == "false") return false;
    throw StoreError("stored value is not a boolean");
}

void SecurePlayerPrefs::SetInt(const std::string& key, int value) {
    StoredSettings::SetString(Encrypt(key), Encrypt(IntText(value)));
}

void SecurePlayerPrefs::SetFloat(const std::string& key, float value) {
    StoredSettings::SetString(Encrypt(key), Encrypt(FloatText(value)));
}

void SecurePlayerPrefs::SetBool(const std::string& key, bool value) {
    StoredSettings::SetString(Encrypt(key), Encrypt(value ? "True" : "False"));
}

void SecurePlayerPrefs::SetString(const std::string& key, const std::string& value) {
    StoredSettings::SetString(Encrypt(key), Encrypt(value));
}

std::string SecurePlayerPrefs::GetString(const std::string& key) {
    std::string stored = StoredSettings::GetString(Encrypt(key));
    if (stored.empty()) return {};
    return Decrypt(stored);
}

int SecurePlayerPrefs::GetInt(const std::string& key) {
    std::string stored = StoredSettings::GetString(Encrypt(key));
    if (stored.empty()) return 0;
    return ParseInt(Decrypt(stored));
}

float SecurePlayerPrefs::GetFloat(const std::string& key) {
    std::string stored = StoredSettings::GetString(Encrypt(key));
    if (stored.empty()) return 0.0f;
    return ParseFloat(Decrypt(stored));
}

bool SecurePlayerPrefs::GetBool(const std::string& key) {
    std::string stored = StoredSettings::GetString(Encrypt(key));
    if (stored.empty()) return false;
    return ParseBool(Decrypt(stored));
}

bool SecurePlayerPrefs::HasKey(const std::string& key) {
    return StoredSettings::HasKey(Encrypt(key));
}

void SecurePlayerPrefs::DeleteKey(const std::string& key) {
    StoredSettings::DeleteKey(Encrypt(key));
}

void SecurePlayerPrefs::DeleteAll() {
    StoredSettings::DeleteAll();
}

void SecurePlayerPrefs::Save() {
    StoredSettings::Save();
}

}  // namespace kivra
