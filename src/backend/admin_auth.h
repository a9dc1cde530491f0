#pragma once

#include <string>

#include "backend/http_server.h"

namespace kivra::backend {

// Reads a secret kept in a file of its own (the token key, the admin token): the whole file,
// trailing line ends and spaces dropped. False, with `error` naming the file, when it cannot be
// read or holds fewer than `min_bytes`. The secret itself never appears in `error`.
bool ReadSecretFile(const std::string& path, std::size_t min_bytes, std::string& secret,
                    std::string& error);

// The live-ops team's token for the /admin pages and API. A request is let in when it carries
// "Authorization: Bearer TOKEN" (or, for a browser's first visit to the dashboard,
// "?token=TOKEN", which the page moves into its own requests' headers). Tokens are compared in
// constant time through their digests, so neither their contents nor their length leak through
// timing; a token is never logged.
class AdminToken {
  public:
    AdminToken() = default;  // no token configured: every admin request is refused
    explicit AdminToken(std::string token);

    bool configured() const { return !digest_.empty(); }
    bool Matches(const std::string& offered) const;
    // The token a request offers: the bearer header first, else the query's `token`.
    static std::string Offered(const HttpRequest& req);
    // True when the request may go on; otherwise `res` is complete: 401 with
    // WWW-Authenticate, or 404 when no token is configured (the admin side is off).
    bool Admit(const HttpRequest& req, HttpResponse& res) const;

  private:
    std::string digest_;
};

}  // namespace kivra::backend
