#include "backend/admin_auth.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>
#include <strings.h>

#include <fstream>
#include <iterator>

namespace kivra::backend {

namespace {

std::string digest_of(const std::string& text) {
    unsigned char md[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), md);
    return std::string(reinterpret_cast<const char*>(md), sizeof md);
}

}  // namespace

bool ReadSecretFile(const std::string& path, std::size_t min_bytes, std::string& secret,
                    std::string& error) {
    secret.clear();
    std::ifstream in(path, std::ios::binary);
    if (in) secret.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const bool read = in.is_open() && !in.bad();
    while (!secret.empty() &&
           (secret.back() == '\n' || secret.back() == '\r' || secret.back() == ' '))
        secret.pop_back();
    if (!read || secret.size() < min_bytes) {
        secret.clear();
        error = "the file " + path + " cannot be read or holds fewer than " +
                std::to_string(min_bytes) + " bytes";
        return false;
    }
    return true;
}

AdminToken::AdminToken(std::string token) {
    if (!token.empty()) digest_ = digest_of(token);
}

bool AdminToken::Matches(const std::string& offered) const {
    if (digest_.empty() || offered.empty()) return false;
    const std::string d = digest_of(offered);
    return CRYPTO_memcmp(d.data(), digest_.data(), d.size()) == 0;
}

std::string AdminToken::Offered(const HttpRequest& req) {
    const std::string auth = req.get_header_value("Authorization");
    if (auth.size() > 7 && strncasecmp(auth.c_str(), "Bearer ", 7) == 0) {
        std::string token = auth.substr(7);
        while (!token.empty() && token.front() == ' ') token.erase(token.begin());
        while (!token.empty() && token.back() == ' ') token.pop_back();
        return token;
    }
    return req.query_value("token");
}

bool AdminToken::Admit(const HttpRequest& req, HttpResponse& res) const {
    if (!configured()) {
        res.status = 404;
        res.set_content(
            "{\"error\":\"the admin side is off: the collector has no "
            "--admin-token-file\"}",
            "application/json");
        return false;
    }
    if (!Matches(Offered(req))) {
        res.status = 401;
        res.set_header("WWW-Authenticate", "Bearer realm=\"kivra-admin\"");
        res.set_content("{\"error\":\"a missing or wrong admin token\"}", "application/json");
        return false;
    }
    return true;
}

}  // namespace kivra::backend
