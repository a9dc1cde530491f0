// kivra-loadgen: devices that queue analytics events at a given rate, in frames of 1/60 s as
// the game commits them, and send them through the game's own client (queue, sender thread,
// HTTP). A device killed and started again on the same folder goes on where it stopped: it
// queues events until its installation has numbered --events of them.

#include <CLI/CLI.hpp>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

#include "platform/analytics/batch_sender.h"
#include "platform/analytics/event_queue.h"
#include "platform/analytics/network_sink.h"

int main(int argc, char** argv) {
    using namespace engine::analytics;
    CLI::App app{"kivra-loadgen: analytics devices for the back end's tests and figures"};
    std::string data_dir;
    std::string collector;
    std::int64_t events = 20000;
    double rate = 4000;
    int devices = 1;
    double timeout = 120;
    app.add_option("--data-dir", data_dir, "Folder of the devices' queues")->required();
    app.add_option("--collector", collector, "The collector's address")->required();
    app.add_option("--events", events, "Events per device")->check(CLI::Range(1, 100000000));
    app.add_option("--rate", rate, "Events a second, all devices together")
        ->check(CLI::Range(1.0, 1e7));
    app.add_option("--devices", devices, "Number of devices")->check(CLI::Range(1, 1000));
    app.add_option("--timeout", timeout, "Seconds to wait for the queues to empty");
    CLI11_PARSE(app, argc, argv);

    engine::log().add_listener([](const engine::LogLine& line) {
        std::cerr << "[" << engine::to_string(line.level) << "] " << line.text << '\n';
    });
    struct Device {
        std::unique_ptr<EventQueue> queue;
        std::unique_ptr<SenderThread> sender;
    };
    std::vector<Device> all;
    try {
        for (int d = 0; d < devices; ++d) {
            const std::filesystem::path dir =
                devices == 1 ? std::filesystem::path(data_dir)
                             : std::filesystem::path(data_dir) / ("device" + std::to_string(d));
            std::filesystem::create_directories(dir);
            const auto file = dir / "analytics-queue.sqlite";
            Device dev;
            dev.queue = std::make_unique<EventQueue>(file);
            dev.sender = std::make_unique<SenderThread>(std::make_unique<BatchSender>(
                file, NetworkSink::BatchUrl(collector), engine::net::make_http_client(),
                static_cast<std::uint64_t>(d), NetworkSink::RegisterUrl(collector)));
            all.push_back(std::move(dev));
        }
    } catch (const std::exception& e) {
        std::cerr << "kivra-loadgen: " << e.what() << '\n';
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    const double per_frame = rate / 60.0 / devices;
    double owed = 0;
    std::int64_t frame = 0;
    const Params params{{"SceneIndex", std::string("Level3")}, {"App Version", std::string("load")}};
    while (true) {
        bool more = false;
        owed += per_frame;
        const auto n = static_cast<std::int64_t>(owed);
        owed -= static_cast<double>(n);
        for (Device& dev : all) {
            for (std::int64_t i = 0; i < n && dev.queue->next_seq() <= events; ++i)
                dev.queue->Append("ShowAdForCoin", params);
            dev.queue->Commit();
            dev.sender->Notify();
            dev.sender->DrainLog();
            more = more || dev.queue->next_seq() <= events;
        }
        if (!more) break;
        ++frame;
        std::this_thread::sleep_until(start + std::chrono::duration<double>(frame / 60.0));
    }
    const double queued_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Waits for the senders, as a player who leaves the game running would.
    std::int64_t left = 0;
    while (true) {
        left = 0;
        for (Device& dev : all) left += dev.queue->Count();
        if (left == 0) break;
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >
            timeout)
            break;
        for (Device& dev : all) dev.sender->DrainLog();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const double total_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (Device& dev : all) {
        dev.sender->Stop(0);
        dev.sender->DrainLog();
    }
    std::cout << "{\"devices\":" << devices << ",\"events_per_device\":" << events
              << ",\"queued_seconds\":" << queued_s << ",\"seconds\":" << total_s
              << ",\"left\":" << left << ",\"install\":\"" << all[0].queue->install_id() << "\"}"
              << std::endl;
    return left == 0 ? 0 : 3;
}
