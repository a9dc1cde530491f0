#include "platform/net/http.h"

namespace engine::net {

// A build without a network: nothing is ever sent.
std::unique_ptr<HttpClient> make_http_client() {
    return nullptr;
}

}  // namespace engine::net
