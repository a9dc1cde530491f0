#include "platform/storage/crypto.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <cstdint>
#include <string>

#include "platform/storage/store_error.h"

// Every expected ciphertext and Base64 text below was made with the command-line tools, not with
// the code under test, e.g.
//   printf 'Coins: 12345678!' | openssl enc -aes-256-ecb -K <key as hex> -nosalt | base64 -w0
// The bad-padding ciphertexts were made with -nopad from plaintexts whose last block ends in bytes
// that are not PKCS#7 padding.

namespace {

using engine::storage::aes_ecb_pkcs7_decrypt;
using engine::storage::aes_ecb_pkcs7_encrypt;
using engine::storage::base64_decode;
using engine::storage::base64_encode;
using engine::storage::StoreError;

// Keys of 16, 24 and 32 bytes, the three lengths AES allows. The helpers get no other hint of
// which variant to use. These strings must stay defined above the case table, which binds
// references to them.
const std::string kKey128 = "0123456789abcdef";
const std::string kKey192 = "0123456789abcdefghijklmn";
const std::string kKey256 = "0123456789abcdefghijklmnopqrstuv";

// Lengths on both sides of the 16-byte block: 15 bytes leave room for one byte of padding, 16 need
// a whole extra block, and 17 spill into a second block with 15 bytes of padding.
const std::string kText0 = "";
const std::string kText15 = "Coins: 1234567!";
const std::string kText16 = "Coins: 12345678!";
const std::string kText17 = "Coins: 123456789!";

// Bytes from a 32-bit linear congruential generator (x = x * 1103515245 + 12345, top byte), so that
// no stretch of a long input repeats another and a mix-up of pieces would show.
std::string pseudo_random_bytes(std::size_t n) {
    std::string out(n, '\0');
    // The fixed start makes the bytes the same on every run. The digests expected by both
    // long-input tests depend on it and on the two constants below.
    std::uint32_t x = 1;
    for (auto& c : out) {
        x = x * 1103515245u + 12345u;
        // The low bits of such a generator repeat after few steps, so the top byte is taken. The
        // first step gives 0x41c67ea6, hence the byte 0x41.
        c = static_cast<char>(x >> 24);
    }
    return out;
}

// 1 MiB + 5 bytes: longer than the pieces the helpers feed OpenSSL, and not a whole number of them.
constexpr std::size_t kLongLength = 1048576 + 5;

// Lets a result of a megabyte or more be checked against 64 characters of hex.
std::string sha256_hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: 0x79 gives '7', then '9'. The digest bytes are unsigned, so the shift
        // brings in no sign bits.
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0x0f];
    }
    return out;
}

// The key is a reference and must outlive the case, while the plaintext is held by value with its
// length, so it may contain NULs.
struct AesCase {
    const char* label;
    const std::string& key;
    std::string plaintext;
    const char* ciphertext_base64;
};

// Other tests pick row 10, the 16-byte text under the 256-bit key, by its index; a row inserted
// before it would change what they use.
const AesCase kAesCases[] = {
    {"AES-128, 0 bytes", kKey128, kText0, "N3Ii4GGpJMWRzZwn6hY+1A=="},
    {"AES-128, 15 bytes", kKey128, kText15, "JZj9g8VUOzcVg29ouIzObQ=="},
    {"AES-128, 16 bytes", kKey128, kText16, "h1fB2wMFSowTKReaTiBhjzdyIuBhqSTFkc2cJ+oWPtQ="},
    {"AES-128, 17 bytes", kKey128, kText17, "CvvUrH5MuEe8Pwki9KQTv3h46wgHFKGXzBowWws2KcA="},
    {"AES-192, 0 bytes", kKey192, kText0, "A2Z1rBt2U1vHNjhgw2aSaQ=="},
    {"AES-192, 15 bytes", kKey192, kText15, "txKlGLwM3UhAS3cmR1fPmg=="},
    {"AES-192, 16 bytes", kKey192, kText16, "Hdy0lPXT5JpzEwa9k7TmSQNmdawbdlNbxzY4YMNmkmk="},
    {"AES-192, 17 bytes", kKey192, kText17, "a70lKxvePsinuN0u8TrVEfr2do15fI0780IeGDTCFUQ="},
    {"AES-256, 0 bytes", kKey256, kText0, "zKGJcn0+JLNUCgiokKlCUw=="},
    {"AES-256, 15 bytes", kKey256, kText15, "HP29bIw8mmXxy8UoCUNkjw=="},
    {"AES-256, 16 bytes", kKey256, kText16, "/FIQ0zwVepKsYFrua8Bwp8yhiXJ9PiSzVAoIqJCpQlM="},
    {"AES-256, 17 bytes", kKey256, kText17, "vGh16dKCxs6JNryKNrpCa5NG066vSgow2OegG3SIFUA="},
    {"AES-256, bytes with NULs", kKey256, std::string("\x00\x01\x02\xff\xfe\x00", 6),
     "ZKVQFHj0J83sLzSjkaElbw=="},
};

TEST(CryptoAes, EncryptionMatchesTheCommandLineTool) {
    for (const auto& c : kAesCases) {
        SCOPED_TRACE(c.label);
        // The raw bytes are kept for the size check: 15 bytes of text give (15 / 16 + 1) * 16 =
        // 16, and 16 bytes give 32.
        const std::string ciphertext = aes_ecb_pkcs7_encrypt(c.key, c.plaintext);
        // Padding always adds something: a full last block gets a whole block of padding.
        EXPECT_EQ(ciphertext.size(), (c.plaintext.size() / 16 + 1) * 16);
        EXPECT_EQ(base64_encode(ciphertext), c.ciphertext_base64);
    }
}

// Starting from the tool's ciphertext matters: a mistake made alike in both directions would
// cancel out in a round trip, but not here.
TEST(CryptoAes, DecryptionOfTheToolsOutputGivesThePlaintext) {
    for (const auto& c : kAesCases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(aes_ecb_pkcs7_decrypt(c.key, base64_decode(c.ciphertext_base64)), c.plaintext);
    }
}

TEST(CryptoAes, AnotherKeyOfTheSameLengthIsTakenUpAndTheFirstStillGivesItsOwnAnswer) {
    // The thread's contexts are kept with their last key: a change of key, of direction, or a
    // failed operation in between must never leave an answer under the key before.
    const std::string other(kKey256.rbegin(), kKey256.rend());
    ASSERT_EQ(other.size(), kKey256.size());
    ASSERT_NE(other, kKey256);
    const char* known = "/FIQ0zwVepKsYFrua8Bwp8yhiXJ9PiSzVAoIqJCpQlM=";  // kKey256, kText16
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        EXPECT_EQ(base64_encode(aes_ecb_pkcs7_encrypt(kKey256, kText16)), known);
        const std::string sealed = aes_ecb_pkcs7_encrypt(other, kText16);
        EXPECT_NE(base64_encode(sealed), known);
        EXPECT_EQ(aes_ecb_pkcs7_decrypt(other, sealed), kText16);
        // Under the wrong key the padding is wrong (or the text differs).
        try {
            EXPECT_NE(aes_ecb_pkcs7_decrypt(kKey256, sealed), kText16);
        } catch (const engine::storage::StoreDataError&) {
        }
        EXPECT_EQ(aes_ecb_pkcs7_decrypt(kKey256, base64_decode(known)), kText16);
    }
}

TEST(CryptoAes, SixteenBytesBecomeTwoBlocksAndFortyFourCharacters) {
    const std::string ciphertext = aes_ecb_pkcs7_encrypt(kKey256, kText16);
    EXPECT_EQ(ciphertext.size(), 32u);
    // Base64 turns each started group of three bytes into four characters: 32 bytes make 11
    // groups, so 44.
    EXPECT_EQ(base64_encode(ciphertext).size(), 44u);
}

TEST(CryptoAes, RoundTripsEveryLengthAroundTheBlockSize) {
    const std::string bytes = pseudo_random_bytes(64);
    for (const std::string* key : {&kKey128, &kKey192, &kKey256}) {
        // The upper bound is included, so the full 64 bytes, which need a fifth block for padding,
        // are tried too.
        for (std::size_t n = 0; n <= bytes.size(); ++n) {
            SCOPED_TRACE("key of " + std::to_string(key->size()) + " bytes, " + std::to_string(n) +
                         " bytes of plaintext");
            const std::string plaintext = bytes.substr(0, n);
            EXPECT_EQ(aes_ecb_pkcs7_decrypt(*key, aes_ecb_pkcs7_encrypt(*key, plaintext)),
                      plaintext);
        }
    }
}

TEST(CryptoAes, LongInputMatchesTheCommandLineTool) {
    const std::string plaintext = pseudo_random_bytes(kLongLength);
    const std::string ciphertext = aes_ecb_pkcs7_encrypt(kKey256, plaintext);
    // 1048581 bytes are 65536 whole blocks and 5 bytes over; padding fills the last one, and 65537
    // * 16 = 1048592.
    EXPECT_EQ(ciphertext.size(), 1048592u);
    EXPECT_EQ(sha256_hex(ciphertext),
              "7918c9540d0acd9d50a2f895ea78da92e26f7232ad712871f8a31de4aa5bc697");
    EXPECT_EQ(aes_ecb_pkcs7_decrypt(kKey256, ciphertext), plaintext);
}

TEST(CryptoAes, KeysOfOtherLengthsAreRefusedWithoutShowingTheKey) {
    // The neighbours of 16, 24 and 32 are here, so a key that is one byte off must not be cut or
    // filled up to fit.
    for (std::size_t length : {0u, 1u, 8u, 15u, 17u, 23u, 25u, 31u, 33u, 64u}) {
        SCOPED_TRACE(std::to_string(length) + "-byte key");
        // The error's expected wording has no '#', so finding one in the message means that key
        // bytes got into it.
        const std::string key(length, '#');
        const std::string expected = "key of wrong length: " + std::to_string(length) + " bytes";
        for (bool encrypting : {true, false}) {
            try {
                if (encrypting) {
                    aes_ecb_pkcs7_encrypt(key, kText16);
                } else {
                    // The ciphertext is a good one, which leaves the key's length as the only
                    // reason to refuse.
                    aes_ecb_pkcs7_decrypt(key, base64_decode(kAesCases[10].ciphertext_base64));
                }
                ADD_FAILURE() << "no error when " << (encrypting ? "encrypting" : "decrypting");
            } catch (const StoreError& e) {
                const std::string message = e.what();
                EXPECT_NE(message.find(expected), std::string::npos) << message;
                EXPECT_EQ(message.find('#'), std::string::npos) << message;
            }
        }
    }
}

TEST(CryptoAes, BadCiphertextsAreRefused) {
    // The 256-bit key backwards: its length is right, so only the padding check can notice it.
    const std::string reversed_key = "vutsrqponmlkjihgfedcba9876543210";
    struct Case {
        const char* label;
        const std::string& key;
        std::string ciphertext;
        const char* message;
    };
    // The first rows fail on length, the rest on padding. The last byte must be 1 to 16 and that
    // many final bytes must all equal it, so 0x11 (17) is too large and 0x02 after an x is false.
    // A wrong key yields noise that could by chance end in valid padding, so that row's outcome
    // holds for this key and ciphertext, not for every wrong key.
    const Case cases[] = {
        {"empty", kKey256, "", "empty ciphertext"},
        {"15 bytes", kKey256, std::string(15, 'x'), "not a whole number of 16-byte blocks"},
        {"17 bytes", kKey256, std::string(17, 'x'), "not a whole number of 16-byte blocks"},
        {"33 bytes", kKey256, std::string(33, 'x'), "not a whole number of 16-byte blocks"},
        {"last byte 0x00", kKey256, base64_decode("Z64DFodHwg0h3/1HRfSWqg=="), "bad padding"},
        {"last byte 0x11, more than a block", kKey256, base64_decode("RgXxhwZ6zfp+y19A2aTdQA=="),
         "bad padding"},
        {"ends x 0x02", kKey256, base64_decode("Yyz/DxJjQjpHoLiIlv4Qww=="), "bad padding"},
        {"ends 0x03 0x02 0x03", kKey256, base64_decode("Htj0cKSZ5aPxbVM+KDQjgw=="), "bad padding"},
        {"good first block, last byte 0xff", kKey256,
         base64_decode("/FIQ0zwVepKsYFrua8Bwp3Yi+RXB4/lahri6txMr6CE="), "bad padding"},
        {"wrong key", reversed_key, base64_decode("/FIQ0zwVepKsYFrua8Bwp8yhiXJ9PiSzVAoIqJCpQlM="),
         "bad padding"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        try {
            const std::string plaintext = aes_ecb_pkcs7_decrypt(c.key, c.ciphertext);
            ADD_FAILURE() << "decrypted to " << plaintext.size() << " bytes";
        } catch (const StoreError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
            EXPECT_EQ(message.find(c.key), std::string::npos) << message;
        }
        // A failure leaves nothing in OpenSSL's error queue for the next caller to trip over.
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
    // The ciphertext of the wrong-key row still decrypts under its own key, after all the failures
    // above.
    EXPECT_EQ(aes_ecb_pkcs7_decrypt(kKey256, base64_decode(kAesCases[10].ciphertext_base64)),
              kText16);
}

// Made with printf '<bytes>' | base64 -w0.
TEST(Base64, MatchesTheCommandLineTool) {
    std::string all_bytes;
    // The counter is an int because an unsigned char would wrap to 0 before reaching 256.
    for (int b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);
    const struct {
        std::string bytes;
        const char* text;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff", "+/8="},
        {"\xff\xfe\xfd", "//79"},
        // 344 characters on one line: no line breaks however long the text.
        {all_bytes,
         "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0BB"
         "QkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKD"
         "hIWGh4iJiouMjY6PkJGSk5SVlpeYmZqbnJ2en6ChoqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TF"
         "xsfIycrLzM3Oz9DR0tPU1dbX2Nna29zd3t/g4eLj5OXm5+jp6uvs7e7v8PHy8/T19vf4+fr7/P3+/w=="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(base64_encode(c.bytes), c.text);
        EXPECT_EQ(base64_decode(c.text), c.bytes);
    }
}

TEST(Base64, LongInputMatchesTheCommandLineTool) {
    const std::string bytes = pseudo_random_bytes(kLongLength);
    const std::string text = base64_encode(bytes);
    // 1048581 divides by three exactly, so the text is 349527 * 4 characters with no '=' at the
    // end.
    EXPECT_EQ(text.size(), 1398108u);
    EXPECT_EQ(sha256_hex(text), "2f76ec275c5465639616a7bf328faf854e2941943d2eb6585da034d0bac252ae");
    EXPECT_EQ(base64_decode(text), bytes);
}

// Length is reported ahead of content, so a trailing newline after four characters counts as a bad
// length, while one within eight characters is a bad character. Positions count bytes from zero.
// In "Zh==" the 'h' stands for 33, binary 100001, whose last four bits belong to no byte and must
// be zero; 'g', 32, passes.
TEST(Base64, MalformedTextIsRefused) {
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"Z", "bad length"},
        {"Zg", "bad length"},
        {"Zg=", "bad length"},
        {"Zm9vY", "bad length"},
        {"Zm9v\n", "bad length"},
        {"Z===", "more than two '='"},
        {"====", "more than two '='"},
        {"Zg==Zg==", "'=' at position 2"},
        {"Z=g=", "'=' at position 1"},
        {"=Zm9", "'=' at position 0"},
        {"Zm9\nYmFy", "bad character at position 3"},
        {" Zm9", "bad character at position 0"},
        {"Zm9 ", "bad character at position 3"},
        {"Zm9vYmF-", "bad character at position 7"},
        {"Zm9vYmF_", "bad character at position 7"},
        {"Zm\xc3\xa9", "bad character at position 2"},
        {std::string("Zm\0v", 4), "bad character at position 2"},
        {"Zh==", "unused bits are not zero"},
        {"Zm9=", "unused bits are not zero"},
    };
    for (const auto& c : cases) {
        // Printed in escaped form, so that newlines and NULs in the text show up in the trace.
        SCOPED_TRACE(testing::PrintToString(c.text));
        try {
            const std::string bytes = base64_decode(c.text);
            ADD_FAILURE() << "decoded to " << bytes.size() << " bytes";
        } catch (const StoreError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
