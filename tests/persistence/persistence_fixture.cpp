/*
 * Turns the encrypted store back into plain names and values, so that the tests can compare it
 * with readable expectations. Both methods rebuild the two keys from the default settings instead
 * of asking the code under test. One takes the time stamp from the fixed test clock, the other
 * from the store itself, so the latter also works when the stamp came from elsewhere.
 */
#include "persistence/persistence_fixture.h"

#include "platform/storage/crypto.h"
#include "platform/storage/store_error.h"

namespace testing_support {

std::string PersistenceTest::plain_name(const std::string& setting_name) const {
    const auto settings = kivra::PersistenceSettings::Defaults();
    const std::string bootstrap = settings.tag + settings.salt1;
    const std::string installation =
        (settings.tag + std::to_string(kTicks) + settings.salt2).substr(0, 30) + settings.fillers;
    // A key that does not fit makes the decryption throw, and the loop moves on to the next one.
    for (const auto* key : {&installation, &bootstrap}) {
        try {
            return engine::storage::aes_ecb_pkcs7_decrypt(
                *key, engine::storage::base64_decode(setting_name));
        } catch (const engine::storage::StoreError&) {
        }
    }
    return "?";
}

std::map<std::string, std::string> PersistenceTest::plain_entries() const {
    const auto settings = kivra::PersistenceSettings::Defaults();
    const std::string bootstrap = settings.tag + settings.salt1;
    auto decrypt = [](const std::string& key, const std::string& text, std::string& out) {
        try {
            out = engine::storage::aes_ecb_pkcs7_decrypt(key, engine::storage::base64_decode(text));
            return true;
        } catch (const engine::storage::StoreError&) {
            return false;
        }
    };
    // The stamp must be found in a pass of its own, because the installation key depends on it and
    // entries come in no promised order.
    std::string core;
    for (const auto& [name, value] : engine::storage::StoredSettings::Entries()) {
        std::string plain;
        if (decrypt(bootstrap, name, plain) && plain == "VersionCore")
            decrypt(bootstrap, value, core);
    }
    const std::string installation =
        (settings.tag + core + settings.salt2).substr(0, 30) + settings.fillers;
    std::map<std::string, std::string> out;
    for (const auto& [name, value] : engine::storage::StoredSettings::Entries()) {
        std::string plain_name, plain_value;
        // Without a stamp the installation key would be meaningless, so only the bootstrap key is
        // tried.
        if (!core.empty() && decrypt(installation, name, plain_name) &&
            decrypt(installation, value, plain_value)) {
            out[plain_name] = plain_value;
        } else if (decrypt(bootstrap, name, plain_name) && decrypt(bootstrap, value, plain_value)) {
            out["bootstrap:" + plain_name] = plain_value;
        } else {
            out["?"] += name + ";";
        }
    }
    return out;
}

}  // namespace testing_support
