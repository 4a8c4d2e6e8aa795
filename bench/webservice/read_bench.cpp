// Read of 101 items through the call helper against the web-service server on loopback, beside a raw
// TCP exchange of the same byte sizes on the same path (one connection per exchange, as a call
// makes), which is the limit of what the loopback path allows.
//
// Run: build/bin/webservice_bench (see docs/performance.md).

#include "XmlDaCalls.h"
#include "testkit/LoopbackHttp.h"
#include "testkit/RawClient.h"
#include "testkit/StandInGateway.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace ws = ombrelux::webservice;
using ws::testkit::StandInGateway;

constexpr std::size_t kItems = 101;

std::vector<std::string> ItemNames() {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < kItems; ++i)
        names.push_back("ModbusTCP.Channel1.Device" + std::to_string(i % 8) + ".Tag" + std::to_string(i));
    return names;
}

ws::XmlDaHandlers ReadHandlers() {
    ws::XmlDaHandlers handlers;
    handlers.onRead = [](struct soap* soap, const Read& request, ReadResponse& response) {
        response.RItemList = soap_new_ReplyItemList(soap);
        for (const ReadRequestItem* item : request.ItemList->Items) {
            auto* value = soap_new_ItemValue(soap);
            value->ItemName = StandInGateway::NewString(soap, *item->ItemName);
            value->Value = StandInGateway::NewLiteral(soap, "1234.5");
            value->Quality = soap_new_OPCQuality(soap);
            value->Timestamp = static_cast<time_t*>(soap_malloc(soap, sizeof(time_t)));
            *value->Timestamp = 1709622540;
            response.RItemList->Items.push_back(value);
        }
        return SOAP_OK;
    };
    return handlers;
}

// Reads until the peer closes (or size bytes when size is given); returns the bytes read.
std::size_t ReceiveAll(int fd, std::string* into = nullptr, std::size_t size = 0) {
    char buffer[16384];
    std::size_t total = 0;
    for (;;) {
        std::size_t want = size ? std::min(sizeof buffer, size - total) : sizeof buffer;
        if (size && want == 0)
            break;
        ssize_t n = ::recv(fd, buffer, want, 0);
        if (n <= 0)
            break;
        if (into)
            into->append(buffer, static_cast<std::size_t>(n));
        total += static_cast<std::size_t>(n);
    }
    return total;
}

// The sizes of one Read exchange of kItems items: the request as sent, the reply as received.
std::pair<std::size_t, std::size_t> ExchangeSizes() {
    std::atomic<std::size_t> requestSize = 0;
    ws::XmlDaServer server(ReadHandlers());
    server.SetRequestObserver([&](const std::string& raw) { requestSize = raw.size(); });
    server.Start("127.0.0.1", 0);
    std::vector<ws::ItemReading> readings;
    ws::ReadItems(server.Endpoint(), ItemNames(), readings);
    // Replay the same request by hand to count the reply's bytes.
    std::string request;
    ws::XmlDaServer recorder(ReadHandlers());
    recorder.SetRequestObserver([&](const std::string& raw) { request = raw; });
    recorder.Start("127.0.0.1", 0);
    ws::ReadItems(recorder.Endpoint(), ItemNames(), readings);
    recorder.Stop();
    int fd = ws::testkit::ConnectLoopback(server.Port());
    ws::testkit::SendAll(fd, request);
    std::size_t replySize = ReceiveAll(fd);
    ::close(fd);
    return {requestSize.load(), replySize};
}

// The helper against the web-service server as the runtime runs it (without the test kit's
// recording of every request).
void BM_ReadThroughHelper(benchmark::State& state) {
    ws::XmlDaServer server(ReadHandlers());
    if (server.Start("127.0.0.1", 0) != SOAP_OK) {
        state.SkipWithError("no server");
        return;
    }
    const std::string endpoint = server.Endpoint();
    const auto names = ItemNames();
    std::vector<ws::ItemReading> readings;
    for (auto _ : state) {
        readings.clear();
        if (ws::ReadItems(endpoint, names, readings) != 0 || readings.size() != kItems) {
            state.SkipWithError("read failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kItems);
    state.counters["reads/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// A TCP server that answers every connection with replySize bytes once requestSize bytes came.
class RawServer {
public:
    RawServer(std::size_t requestSize, std::size_t replySize)
        : m_request(requestSize), m_reply(replySize, 'x') {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_fd, 16);
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~RawServer() {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    int Port() const { return m_port; }

private:
    void Run() {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            int connection = ::accept(m_fd, nullptr, nullptr);
            if (connection < 0)
                continue;
            ReceiveAll(connection, nullptr, m_request);
            ws::testkit::SendAll(connection, m_reply);
            ::close(connection);
        }
    }
    std::size_t m_request;
    std::string m_reply;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

void BM_RawTcpExchange(benchmark::State& state) {
    const auto [requestSize, replySize] = ExchangeSizes();
    RawServer server(requestSize, replySize);
    const std::string request(requestSize, 'r');
    for (auto _ : state) {
        int fd = ws::testkit::ConnectLoopback(server.Port());
        ws::testkit::SendAll(fd, request);
        if (ReceiveAll(fd) != replySize) {
            ::close(fd);
            state.SkipWithError("short reply");
            break;
        }
        ::close(fd);
    }
    state.counters["request bytes"] = static_cast<double>(requestSize);
    state.counters["reply bytes"] = static_cast<double>(replySize);
    state.counters["exchanges/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_ReadThroughHelper)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RawTcpExchange)->UseRealTime()->MinTime(2.0);
BENCHMARK_MAIN();
