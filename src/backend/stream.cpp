#include "backend/stream.h"

#include <stdexcept>
#include <vector>

namespace kivra::backend {

StreamConnection::StreamConnection(StreamSettings settings) : settings_(std::move(settings)) {
    natsOptions_Create(&opts_);
    std::vector<std::string> urls;
    std::size_t start = 0;
    // Empty parts are dropped, so "a,,b," gives just "a" and "b". After a trailing comma start
    // equals the size, the part is empty, and start then moves past the size and ends the loop.
    while (start <= settings_.nats_url.size()) {
        const std::size_t comma = settings_.nats_url.find(',', start);
        const std::size_t end = comma == std::string::npos ? settings_.nats_url.size() : comma;
        if (end > start) urls.push_back(settings_.nats_url.substr(start, end - start));
        start = end + 1;
    }
    // These pointers borrow the text inside urls, so urls must be complete before they are taken
    // and unchanged until the options have read them.
    std::vector<const char*> servers;
    for (const auto& u : urls) servers.push_back(u.c_str());
    natsOptions_SetServers(opts_, servers.data(), static_cast<int>(servers.size()));
    // -1 removes the limit on reconnect attempts; the wait and the timeout below are in
    // milliseconds.
    natsOptions_SetMaxReconnect(opts_, -1);
    natsOptions_SetReconnectWait(opts_, 200);
    natsOptions_SetTimeout(opts_, 2000);
    // The program starts even while JetStream is down, and connects when it comes.
    natsOptions_SetRetryOnFailedConnect(opts_, true, nullptr, nullptr);
    // With retry switched on, an unreachable server gives NATS_NOT_YET_CONNECTED and the library
    // keeps trying, so that status is accepted beside NATS_OK.
    const natsStatus s = natsConnection_Connect(&nc_, opts_);
    if (s != NATS_OK && s != NATS_NOT_YET_CONNECTED) {
        throw std::runtime_error(std::string("cannot use the stream engine at ") +
                                 settings_.nats_url + ": " + natsStatus_GetText(s));
    }
    jsOptions jo;
    jsOptions_Init(&jo);
    jo.Wait = 3000;
    natsConnection_JetStream(&js_, nc_, &jo);
}

StreamConnection::~StreamConnection() {
    // The context works through the connection, so it is destroyed first.
    jsCtx_Destroy(js_);
    natsConnection_Destroy(nc_);
    natsOptions_Destroy(opts_);
}

bool StreamConnection::Connected() const {
    return natsConnection_Status(nc_) == NATS_CONN_STATUS_CONNECTED;
}

bool StreamConnection::EnsureStream(std::string& error) {
    jsStreamInfo* info = nullptr;
    jsErrCode jerr = static_cast<jsErrCode>(0);
    jsStreamConfig cfg;
    jsStreamConfig_Init(&cfg);
    cfg.Name = settings_.name.c_str();
    const char* subjects[] = {settings_.subject.c_str()};
    cfg.Subjects = subjects;
    cfg.SubjectsLen = 1;
    cfg.Storage = js_FileStorage;
    cfg.Replicas = settings_.replicas;
    cfg.Duplicates = static_cast<int64_t>(settings_.dedup_window_seconds * 1e9);
    cfg.Retention = js_WorkQueuePolicy;
    cfg.MaxBytes = settings_.max_bytes;
    cfg.MaxAge = static_cast<int64_t>(settings_.max_age_seconds * 1e9);
    cfg.MaxMsgSize = settings_.max_message_bytes;
    cfg.Discard = js_DiscardNew;
    natsStatus s = js_GetStreamInfo(&info, js_, settings_.name.c_str(), nullptr, &jerr);
    if (s == NATS_OK) {
        const jsStreamConfig* have = info->Config;
        const bool same = have->MaxBytes == cfg.MaxBytes && have->MaxAge == cfg.MaxAge &&
                          have->MaxMsgSize == cfg.MaxMsgSize && have->Discard == cfg.Discard &&
                          have->Duplicates == cfg.Duplicates && have->Retention == cfg.Retention;
        const bool retention_differs = have->Retention != cfg.Retention;
        jsStreamInfo_Destroy(info);
        if (same) return true;
        if (retention_differs) {
            // JetStream keeps a stream's retention for its life: the limits are brought in line
            // and the retention stays as it was made.
            cfg.Retention = have->Retention;
        }
        jsStreamInfo* updated = nullptr;
        s = js_UpdateStream(&updated, js_, &cfg, nullptr, &jerr);
        if (s == NATS_OK) {
            jsStreamInfo_Destroy(updated);
            return true;
        }
        error = std::string("the stream's limits cannot be set: ") + natsStatus_GetText(s) +
                " (JetStream error " + std::to_string(static_cast<int>(jerr)) + ")";
        return false;
    }
    if (s != NATS_NOT_FOUND) {
        error = std::string("the stream engine does not answer: ") + natsStatus_GetText(s);
        return false;
    }
    s = js_AddStream(&info, js_, &cfg, nullptr, &jerr);
    if (s == NATS_OK) {
        jsStreamInfo_Destroy(info);
        return true;
    }
    // Another collector or loader made it meanwhile.
    if (js_GetStreamInfo(&info, js_, settings_.name.c_str(), nullptr, &jerr) == NATS_OK) {
        jsStreamInfo_Destroy(info);
        return true;
    }
    error = std::string("the stream cannot be made: ") + natsStatus_GetText(s) +
            " (JetStream error " + std::to_string(static_cast<int>(jerr)) + ")";
    // 10059: JetStream has less storage than the stream's cap asks for, most often because
    // its disk is nearly full (it offers part of the free space).
    if (static_cast<int>(jerr) == 10059)
        error += ": JetStream cannot set aside the stream's cap of " +
                 std::to_string(settings_.max_bytes >> 20) +
                 " MiB; free disk space where it stores, or lower --stream-max-gib";
    return false;
}

}  // namespace kivra::backend
