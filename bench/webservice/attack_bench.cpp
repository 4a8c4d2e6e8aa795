// A call to the web-service server while other clients on the same address hold connections open: 200
// that connect and send nothing, 50 that send a header line every 500 ms, kept at those numbers for the
// whole run (the crowd connects again what the server dropped, every pace: 500 ms, or 20 ms for a flood
// of new connections), beside the same call on a quiet server. What it measures is how long a caller
// waits and how many calls fail; the work per call is the same in all.
//
// Run: build/bin/webservice_attack_bench (see docs/performance.md).

#include "XmlDaCalls.h"
#include "XmlDaServer.h"
#include "testkit/RawClient.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace ws = ombrelux::webservice;

constexpr int kIdle = 200;
constexpr int kSlow = 50;

ws::XmlDaHandlers MemoryHandlers() {
    ws::XmlDaHandlers handlers;
    handlers.onGetMemoryInfo = [](struct soap*, const GetMemoryInfo&, GetMemoryInfoResponse&) { return SOAP_OK; };
    return handlers;
}

// Whether the server has closed the connection (nothing to read but its end).
bool Closed(int fd) {
    char c = 0;
    const ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// Keeps kIdle idle and kSlow slow connections open until it goes.
class Crowd {
public:
    Crowd(int port, std::chrono::milliseconds pace) : m_port(port), m_pace(pace), m_idle(kIdle, -1), m_slow(kSlow, -1) {
        m_thread = std::thread([this] { Run(); });
        while (m_nOpen < kIdle + kSlow)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~Crowd() {
        m_bStop = true;
        m_thread.join();
        for (int fd : m_idle)
            ::close(fd);
        for (int fd : m_slow)
            ::close(fd);
    }
    long Reconnects() const { return m_nReconnects; }

private:
    void Run() {
        auto nextLine = std::chrono::steady_clock::now();
        while (!m_bStop) {
            int nOpen = 0;
            for (int& fd : m_idle)
                nOpen += Keep(fd, false);
            const bool bLine = std::chrono::steady_clock::now() >= nextLine;
            for (int& fd : m_slow) {
                nOpen += Keep(fd, true);
                if (bLine && fd >= 0)
                    ::send(fd, "X-Slow: 1\r\n", 11, MSG_NOSIGNAL);
            }
            if (bLine)
                nextLine += std::chrono::milliseconds(500);
            m_nOpen = nOpen;
            std::this_thread::sleep_for(m_pace);
        }
    }
    // Connects again when the server dropped the connection; 1 when it is open.
    int Keep(int& fd, bool bSlow) {
        if (fd >= 0 && !Closed(fd))
            return 1;
        if (fd >= 0) {
            ::close(fd);
            ++m_nReconnects;
        }
        fd = ws::testkit::ConnectLoopback(m_port);
        if (fd >= 0 && bSlow)
            ::send(fd, "POST /soap HTTP/1.1\r\n", 21, MSG_NOSIGNAL);
        return fd >= 0 ? 1 : 0;
    }

    int m_port;
    std::chrono::milliseconds m_pace;
    std::vector<int> m_idle;
    std::vector<int> m_slow;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nOpen{0};
    std::atomic<long> m_nReconnects{0};
    std::thread m_thread;
};

// pace 0: no crowd.
void Call(benchmark::State& state, std::chrono::milliseconds pace) {
    ws::XmlDaServer server(MemoryHandlers());
    if (server.Start("127.0.0.1", 0) != SOAP_OK) {
        state.SkipWithError("no server");
        return;
    }
    std::optional<Crowd> crowd;
    if (pace.count() > 0)
        crowd.emplace(server.Port(), pace);
    const std::string endpoint = server.Endpoint();
    double longest = 0;
    long nFailed = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::optional<ws::MemoryFigures> figures;
        if (ws::GetMemoryInfo(endpoint, figures) != 0)
            ++nFailed;
        longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["longest_ms"] = longest;
    state.counters["failed"] = static_cast<double>(nFailed);
    if (crowd)
        state.counters["reconnects"] = static_cast<double>(crowd->Reconnects());
}

void BM_CallQuiet(benchmark::State& state) {
    Call(state, std::chrono::milliseconds(0));
}
void BM_CallWithIdleAndSlowClients(benchmark::State& state) {
    Call(state, std::chrono::milliseconds(state.range(0)));
}

BENCHMARK(BM_CallQuiet)->Unit(benchmark::kMicrosecond)->MinTime(3);
BENCHMARK(BM_CallWithIdleAndSlowClients)->Arg(500)->Arg(20)->Unit(benchmark::kMicrosecond)->MinTime(12);

} // namespace

BENCHMARK_MAIN();
