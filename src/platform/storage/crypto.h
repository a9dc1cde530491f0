#pragma once

#include <string>
#include <string_view>

// Byte-level crypto for stored values. Every function takes and returns raw bytes held in
// std::string and throws StoreError (platform/storage/store_error.h) on failure. The forms with an
// `out` parameter write the result there, reusing its buffer (for callers that run many short
// operations); `out` must not overlap the input.
namespace engine::storage {

// AES in ECB mode with PKCS#7 padding. The key length picks the variant: 16, 24 or 32 bytes for
// AES-128, -192 or -256; any other length is refused. The ciphertext is always a whole number of
// 16-byte blocks, one block longer than the plaintext when the plaintext fills its last block.
std::string aes_ecb_pkcs7_encrypt(std::string_view key, std::string_view plaintext);
void aes_ecb_pkcs7_encrypt(std::string_view key, std::string_view plaintext, std::string& out);

// Reverses aes_ecb_pkcs7_encrypt. Refuses an empty ciphertext, one that is not a whole number of
// blocks, and one whose padding does not check out (which is also what a wrong key usually gives).
std::string aes_ecb_pkcs7_decrypt(std::string_view key, std::string_view ciphertext);
void aes_ecb_pkcs7_decrypt(std::string_view key, std::string_view ciphertext, std::string& out);

// Base64 with the standard alphabet and '=' padding, on one line.
std::string base64_encode(std::string_view bytes);
void base64_encode(std::string_view bytes, std::string& out);

// Strict inverse of base64_encode: only the standard alphabet, no whitespace or line breaks, a
// length that is a multiple of four, at most two '=' and only at the end, and zero bits in the
// unused part of the last character (so every byte string has exactly one accepted text).
// The empty text decodes to no bytes.
std::string base64_decode(std::string_view text);
void base64_decode(std::string_view text, std::string& out);

}  // namespace engine::storage
