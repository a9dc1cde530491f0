#include "platform/storage/crypto.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstddef>
#include <memory>

#include "platform/storage/store_error.h"

namespace engine::storage {

namespace {

constexpr std::size_t kBlock = 16;

// The OpenSSL calls take int lengths, so long inputs are fed in pieces. The piece length is a
// multiple of 3 (whole Base64 groups in), of 4 (whole groups out) and of the AES block.
constexpr std::size_t kPiece = 3 * 4 * kBlock * 4096;

const unsigned char* bytes_of(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

unsigned char* bytes_of(std::string& s) {
    return reinterpret_cast<unsigned char*>(s.data());
}

// The three ciphers, fetched from the provider once and kept for the life of the process: an
// implicit fetch (EVP_aes_256_ecb() handed to an init call) looks the cipher up again on every
// use, which costs more than encrypting a short text.
const EVP_CIPHER* fetch(const char* name) {
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
    if (cipher == nullptr) {
        ERR_clear_error();
        throw StoreError(std::string("AES: the cipher ") + name + " is not available");
    }
    return cipher;
}

const EVP_CIPHER* cipher_for(std::string_view key) {
    switch (key.size()) {
        case 16: {
            static const EVP_CIPHER* const aes128 = fetch("AES-128-ECB");
            return aes128;
        }
        case 24: {
            static const EVP_CIPHER* const aes192 = fetch("AES-192-ECB");
            return aes192;
        }
        case 32: {
            static const EVP_CIPHER* const aes256 = fetch("AES-256-ECB");
            return aes256;
        }
        default:
            throw StoreError("key of wrong length: " + std::to_string(key.size()) +
                             " bytes (AES takes 16, 24 or 32)");
    }
}

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

// Throws for a failed OpenSSL call. OpenSSL's own error queue is emptied so that a failure here
// does not show up later as the reason for an unrelated call.
[[noreturn]] void fail(const std::string& what) {
    ERR_clear_error();
    throw StoreError(what);
}

// One cipher context per thread and direction, kept with the key it was last set up with: a
// following operation under the same key and cipher only resets it (the key's schedule is kept;
// making it anew costs more than encrypting a short text). Another key sets it up afresh. The
// contexts' key schedules and the kept key are wiped when the thread ends.
struct KeptContext {
    CipherContext ctx{EVP_CIPHER_CTX_new()};
    const EVP_CIPHER* cipher = nullptr;  // null: not set up yet
    unsigned char key[32] = {};
    std::size_t key_size = 0;

    KeptContext() = default;
    KeptContext(const KeptContext&) = delete;
    KeptContext& operator=(const KeptContext&) = delete;
    ~KeptContext() { OPENSSL_cleanse(key, sizeof key); }

    bool holds(const EVP_CIPHER* c, std::string_view k) const {
        return cipher == c && key_size == k.size() && CRYPTO_memcmp(key, k.data(), k.size()) == 0;
    }
};

KeptContext& kept_context(int enc, const char* verb) {
    thread_local KeptContext contexts[2];
    KeptContext& kept = contexts[enc];
    if (!kept.ctx) fail(std::string(verb) + ": could not allocate a cipher context");
    return kept;
}

enum class Direction { Encrypt, Decrypt };

// Runs the whole input through the thread's cipher context into `out`. On failure the partial
// output is wiped, since it may hold plaintext.
void run_cipher(Direction direction, std::string_view key, std::string_view input,
                std::string& out) {
    const EVP_CIPHER* cipher = cipher_for(key);
    const char* verb = direction == Direction::Encrypt ? "AES encryption" : "AES decryption";
    const int enc = direction == Direction::Encrypt ? 1 : 0;
    KeptContext& kept = kept_context(enc, verb);
    EVP_CIPHER_CTX* ctx = kept.ctx.get();
    if (kept.holds(cipher, key)) {
        if (EVP_CipherInit_ex2(ctx, nullptr, nullptr, nullptr, -1, nullptr) != 1) {
            kept.cipher = nullptr;
            fail(std::string(verb) + ": could not set up the cipher");
        }
    } else {
        kept.cipher = nullptr;  // set again only once the new key is in
        if (EVP_CipherInit_ex2(ctx, cipher, bytes_of(key), nullptr, enc, nullptr) != 1) {
            fail(std::string(verb) + ": could not set up the cipher");
        }
        OPENSSL_cleanse(kept.key, sizeof kept.key);
        std::copy(key.begin(), key.end(), kept.key);
        kept.key_size = key.size();
        kept.cipher = cipher;
    }
    EVP_CIPHER_CTX_set_padding(ctx, 1);

    OPENSSL_cleanse(out.data(), out.size());  // what the buffer held before is not left behind
    out.resize(input.size() + kBlock);
    auto wipe_and_fail = [&](const std::string& what) {
        OPENSSL_cleanse(out.data(), out.size());
        out.clear();
        fail(what);
    };
    std::size_t written = 0;
    for (std::size_t at = 0; at < input.size(); at += kPiece) {
        const std::size_t n = std::min(kPiece, input.size() - at);
        int produced = 0;
        if (EVP_CipherUpdate(ctx, bytes_of(out) + written, &produced, bytes_of(input) + at,
                             static_cast<int>(n)) != 1) {
            wipe_and_fail(std::string(verb) + " failed");
        }
        written += static_cast<std::size_t>(produced);
    }
    int produced = 0;
    if (EVP_CipherFinal_ex(ctx, bytes_of(out) + written, &produced) != 1) {
        if (direction == Direction::Encrypt) wipe_and_fail(std::string(verb) + " failed");
        OPENSSL_cleanse(out.data(), out.size());
        out.clear();
        ERR_clear_error();
        throw StoreDataError(std::string(verb) + ": bad padding (wrong key or damaged data)");
    }
    written += static_cast<std::size_t>(produced);
    // Shrinking keeps the buffer, so the bytes past the end are wiped by hand.
    OPENSSL_cleanse(out.data() + written, out.size() - written);
    out.resize(written);
}

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Checks everything the strict rules ask for and returns the number of '=' at the end.
// EVP_DecodeBlock alone would skip surrounding whitespace and read '=' as zero bits anywhere.
std::size_t check_base64(std::string_view text) {
    if (text.size() % 4 != 0) {
        throw StoreDataError("Base64 text of bad length: " + std::to_string(text.size()) +
                             " characters (not a multiple of 4)");
    }
    std::size_t padding = 0;
    while (padding < text.size() && padding < 3 && text[text.size() - 1 - padding] == '=') {
        ++padding;
    }
    if (padding > 2) throw StoreDataError("Base64 text with bad padding: more than two '='");
    const std::size_t data_end = text.size() - padding;
    for (std::size_t i = 0; i < data_end; ++i) {
        if (text[i] == '=') {
            throw StoreDataError("Base64 text with bad padding: '=' at position " +
                                 std::to_string(i));
        }
        if (base64_value(text[i]) < 0) {
            throw StoreDataError("Base64 text with a bad character at position " +
                                 std::to_string(i));
        }
    }
    if (padding > 0) {
        // The last data character carries 4 (one byte left) or 2 (two bytes left) unused bits.
        const int unused_mask = padding == 2 ? 0x0f : 0x03;
        if ((base64_value(text[data_end - 1]) & unused_mask) != 0) {
            throw StoreDataError("Base64 text with bad padding: unused bits are not zero");
        }
    }
    return padding;
}

}  // namespace

void aes_ecb_pkcs7_encrypt(std::string_view key, std::string_view plaintext, std::string& out) {
    run_cipher(Direction::Encrypt, key, plaintext, out);
}

std::string aes_ecb_pkcs7_encrypt(std::string_view key, std::string_view plaintext) {
    std::string out;
    aes_ecb_pkcs7_encrypt(key, plaintext, out);
    return out;
}

void aes_ecb_pkcs7_decrypt(std::string_view key, std::string_view ciphertext, std::string& out) {
    cipher_for(key);  // a wrong key length is reported before anything about the data
    if (ciphertext.empty()) throw StoreDataError("AES decryption: empty ciphertext");
    if (ciphertext.size() % kBlock != 0) {
        throw StoreDataError("AES decryption: ciphertext of " + std::to_string(ciphertext.size()) +
                             " bytes is not a whole number of 16-byte blocks");
    }
    run_cipher(Direction::Decrypt, key, ciphertext, out);
}

std::string aes_ecb_pkcs7_decrypt(std::string_view key, std::string_view ciphertext) {
    std::string out;
    aes_ecb_pkcs7_decrypt(key, ciphertext, out);
    return out;
}

void base64_encode(std::string_view bytes, std::string& out) {
    // EVP_EncodeBlock writes four characters per started group of three bytes and a final NUL.
    out.resize(4 * ((bytes.size() + 2) / 3) + 1);
    std::size_t written = 0;
    for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
        const std::size_t n = std::min(kPiece, bytes.size() - at);
        const int produced =
            EVP_EncodeBlock(bytes_of(out) + written, bytes_of(bytes) + at, static_cast<int>(n));
        if (produced < 0) fail("Base64 encoding failed");
        written += static_cast<std::size_t>(produced);
    }
    out.resize(written);
}

std::string base64_encode(std::string_view bytes) {
    std::string out;
    base64_encode(bytes, out);
    return out;
}

void base64_decode(std::string_view text, std::string& out) {
    const std::size_t padding = check_base64(text);
    out.resize(text.size() / 4 * 3);
    std::size_t written = 0;
    for (std::size_t at = 0; at < text.size(); at += kPiece) {
        const std::size_t n = std::min(kPiece, text.size() - at);
        // EVP_DecodeBlock counts the zero bytes that stand for '=' padding as output; they are
        // cut off below.
        const int produced =
            EVP_DecodeBlock(bytes_of(out) + written, bytes_of(text) + at, static_cast<int>(n));
        if (produced < 0 || static_cast<std::size_t>(produced) != n / 4 * 3) {
            ERR_clear_error();
            throw StoreDataError("Base64 decoding failed");
        }
        written += static_cast<std::size_t>(produced);
    }
    out.resize(written - padding);
}

std::string base64_decode(std::string_view text) {
    std::string out;
    base64_decode(text, out);
    return out;
}

}  // namespace engine::storage
