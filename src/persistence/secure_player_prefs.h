#pragma once

#include <string>
#include <string_view>

namespace kivra {

// The game's only access to durable storage: every entry is stored encrypted. The entry's name
// and its value's text are each encrypted with AES-ECB-PKCS#7 under the current key and
// Base64-encoded, and the pair is kept as one text setting of the platform's stored settings.
// Failures (bad Base64, bad length or padding, a text that is not a number, a key of the wrong
// length) throw engine::storage::StoreError.
class SecurePlayerPrefs {
  public:
    SecurePlayerPrefs() = delete;

    // The current cipher key (16, 24 or 32 bytes). Starts as the configured default key.
    static std::string keyArray;

    static void Initialize(const std::string& key);

    static void SetInt(const std::string& key, int value);
    static void SetFloat(const std::string& key, float value);
    static void SetBool(const std::string& key, bool value);
    static void SetString(const std::string& key, const std::string& value);

    // Missing entries read as the empty text, 0, 0.0 and false.
    static std::string GetString(const std::string& key);
    static int GetInt(const std::string& key);
    static float GetFloat(const std::string& key);
    static bool GetBool(const std::string& key);

    static bool HasKey(const std::string& key);
    static void DeleteKey(const std::string& key);
    // Removes every setting of the application, encrypted or not.
    static void DeleteAll();
    static void Save();

    // The text forms of the typed values.
    static std::string IntText(int value);
    static std::string FloatText(float value);
    static int ParseInt(const std::string& text);
    static int ParseIntText(std::string_view text);
    static float ParseFloat(const std::string& text);
    static bool ParseBool(const std::string& text);

    // The setting name under which `key` is stored with the current key, or a value's stored
    // text. (The gets and sets keep the names they have encrypted, per key.)
    static std::string Encrypt(const std::string& text);
    static std::string Decrypt(const std::string& text);
};

}  // namespace kivra
