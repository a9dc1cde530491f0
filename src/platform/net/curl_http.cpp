#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "platform/net/gzip.h"
#include "platform/net/http.h"

namespace engine::net {

namespace {

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* reply = static_cast<HttpReply*>(user);
    // An answer's body is only ever small here (a settings file is at most 1 MiB); past 4 MiB the
    // transfer is stopped and reported as no answer.
    constexpr size_t kMaxBody = 4u << 20;
    if (reply->body.size() + size * count > kMaxBody) return 0;
    reply->body.append(data, size * count);
    return size * count;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* reply = static_cast<HttpReply*>(user);
    std::string line(data, size * count);
    const auto colon = line.find(':');
    if (colon == std::string::npos) {
        // A new status line (after a 100 Continue): forget the headers before it.
        if (line.rfind("HTTP/", 0) == 0) reply->headers.clear();
        return size * count;
    }
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string value = line.substr(colon + 1);
    const auto first = value.find_first_not_of(" \t");
    const auto last = value.find_last_not_of(" \t\r\n");
    value = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
    reply->headers[name] = value;
    return size * count;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* request = static_cast<const HttpRequest*>(user);
    return request->abort && request->abort() ? 1 : 0;
}

class CurlClient final : public HttpClient {
  public:
    CurlClient() {
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        curl_ = curl_easy_init();
    }
    ~CurlClient() override {
        if (curl_) curl_easy_cleanup(curl_);
    }

    HttpReply send(const HttpRequest& request) override {
        HttpReply reply;
        if (!curl_) {
            reply.error = "the HTTP client could not be made";
            return reply;
        }
        std::string body = request.body;
        if (request.gzip_body && !gzip(request.body, body)) {
            reply.error = "the body could not be compressed";
            return reply;
        }
        CURL* c = curl_;
        curl_easy_reset(c);
        curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        // Certificates are always checked; there is no switch to turn that off.
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                         std::max(1L, static_cast<long>(request.connect_timeout * 1000)));
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS,
                         std::max(1L, static_cast<long>(request.total_timeout * 1000)));
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply);
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &reply);
        if (request.abort) {
            curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
            curl_easy_setopt(c, CURLOPT_XFERINFODATA, &request);
            curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        }
        curl_slist* headers = nullptr;
        for (const auto& [name, value] : request.headers)
            headers = curl_slist_append(headers, (name + ": " + value).c_str());
        if (request.gzip_body) headers = curl_slist_append(headers, "Content-Encoding: gzip");
        // No "Expect: 100-continue" round trip before a body.
        headers = curl_slist_append(headers, "Expect:");
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
        if (request.method == "POST") {
            curl_easy_setopt(c, CURLOPT_POST, 1L);
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        } else if (request.method != "GET") {
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
        const CURLcode rc = curl_easy_perform(c);
        curl_slist_free_all(headers);
        if (rc != CURLE_OK) {
            reply.status = 0;
            reply.error = curl_easy_strerror(rc);
            reply.headers.clear();
            reply.body.clear();
            return reply;
        }
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        reply.status = static_cast<int>(status);
        return reply;
    }

  private:
    CURL* curl_ = nullptr;
};

}  // namespace

std::unique_ptr<HttpClient> make_http_client() {
    return std::make_unique<CurlClient>();
}

}  // namespace engine::net
