// The web-service server's memory under clients that send large requests and do not read their answers:
// 128 clients each send almost 4 MiB ("hold": all of a request but its last KiB, then nothing; "send": a
// whole GetMemoryInfo padded with blanks; "read": a whole Read of some 30 000 items, whose answer is
// larger than the request), or the largest Read the server takes ("largest": as many items as a request
// may carry elements, each with every attribute an item may have, their names as long as fill the bytes a
// request may have), or call GetConfigFile of a project of 4 MiB (some 10 000 tags; "project"), and never
// read a byte of the answer (their receive buffers are small, so that the answers stay with the server).
// Reports the server process's resident memory when idle, its peak while the clients are there, and what
// is left once they have gone, and how long a normal call took meanwhile. The clients run in a process of
// their own (this program again, with "--clients"), so that only the server's memory is counted. The
// allocator is set up as the runtime program sets it at start-up (freed blocks below 32 MB stay with the
// heap, up to 64 MB at its top; one heap for all threads).
//
// Run: build/bin/webservice_memory_bench (see docs/performance.md).

#include "XmlDaCalls.h"
#include "XmlDaServer.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace ws = ombrelux::webservice;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const int kClients = std::getenv("BENCH_CLIENTS") ? std::atoi(std::getenv("BENCH_CLIENTS")) : 128;
constexpr std::size_t kRequestBytes = (std::size_t{4} << 20) - 8192;
// The project GetConfigFile answers: some 10 000 tags (a tag takes some 430 bytes of the project file).
constexpr std::size_t kProjectBytes = std::size_t{4} << 20;

// The envelope's elements around the content (Envelope, Body).
constexpr std::size_t kEnvelopeElements = 2;

std::string Request(const std::string& content) {
    const std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<soap:Envelope "
                             "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>" +
                             content + "</soap:Body></soap:Envelope>";
    return "POST /soap HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/soap+xml; charset=utf-8\r\n"
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string Payload(const std::string& kind) {
    if (kind == "hold") {
        const std::string request = Request("<GetMemoryInfo/>" + std::string(kRequestBytes, ' '));
        return request.substr(0, request.size() - 1024);
    }
    if (kind == "send")
        return Request("<GetMemoryInfo/>" + std::string(kRequestBytes, ' '));
    if (kind == "project")
        return Request("<GetConfigFile/>");
    if (kind == "largest") {
        auto item = [](std::size_t i, std::size_t nName) {
            std::string name = "Tag_" + std::to_string(i);
            name.resize(std::max(name.size(), nName), 'x');
            return "<Items ItemPath=\"\" ReqType=\"xsd:float\" ItemName=\"" + name + "\" ClientItemHandle=\"" +
                   std::to_string(i) + "\" MaxAge=\"0\"/>";
        };
        auto read = [&](std::size_t nItems, std::size_t nName) {
            std::string items;
            for (std::size_t i = 0; i < nItems; ++i)
                items += item(i, nName);
            return Request("<Read><Options/><ItemList>" + items + "</ItemList></Read>");
        };
        // As many items as a request may carry elements (Read, Options and ItemList around them), or as
        // fit its bytes with short names; their names as long as the bytes then allow (every name is at
        // least 9 long at first).
        const std::size_t nEmpty = read(0, 0).size();
        const std::size_t nPerItem = item(9999, 9).size();
        const std::size_t nItems = std::min(ws::XmlDaServer::kMaxElements - kEnvelopeElements - 3,
                                            (ws::XmlDaServer::kMaxRequestBytes - nEmpty) / nPerItem);
        return read(nItems, 9 + (ws::XmlDaServer::kMaxRequestBytes - read(nItems, 9).size()) / nItems);
    }
    std::string items;
    for (int i = 0; items.size() < kRequestBytes - 200; ++i)
        items += "<Items ItemName=\"Modbus.Channel_1.Device_1.Tag_" + std::to_string(i) + "\" ClientItemHandle=\"" +
                 std::to_string(i) + "\"/>\n";
    return Request("<Read><Options/><ItemList>" + items + "</ItemList></Read>");
}

// The client process: connects kClients times, sends the payload on each, reads nothing, and waits for
// its standard input to close before it closes them.
// bSmallWindow: the connection takes little of an answer into its receive buffer before it is read, so
// that an answer never read stays with the server instead of with the system's socket buffers.
int Connect(int port, bool bSmallWindow = false) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int nWindow = 4096;
    if (bSmallWindow)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &nWindow, sizeof nWindow);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    ::close(fd);
    return -1;
}

// One request of the kind alone, its answer read whole: what the server makes of it.
void Probe(int port, const std::string& payload, const std::string& kind) {
    const int fd = Connect(port);
    if (fd < 0)
        return;
    std::thread sender([fd, &payload] {
        std::string_view rest(payload);
        for (ssize_t n = 0; !rest.empty() && (n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL)) > 0;)
            rest.remove_prefix(static_cast<std::size_t>(n));
    });
    std::string answer;
    char buffer[65536];
    for (ssize_t n = 0; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(n));
    sender.join();
    ::close(fd);
    std::fprintf(stderr, "%-7s one alone: %zu bytes sent, answered %s, %zu bytes\n", kind.c_str(), payload.size(),
                 answer.substr(0, answer.find('\r')).c_str(), answer.size());
}

int RunClients(int port, const std::string& kind) {
    const std::string payload = Payload(kind);
    Probe(port, payload, kind);
    std::vector<int> fds;
    for (int i = 0; i < kClients; ++i)
        if (const int fd = Connect(port, true); fd >= 0)
            fds.push_back(fd);
    std::vector<std::thread> senders;
    for (int t = 0; t < 8; ++t)
        senders.emplace_back([&fds, &payload, t] {
            for (std::size_t i = static_cast<std::size_t>(t); i < fds.size(); i += 8) {
                std::string_view rest(payload);
                while (!rest.empty()) {
                    const ssize_t n = ::send(fds[i], rest.data(), rest.size(), MSG_NOSIGNAL);
                    if (n <= 0)
                        break;
                    rest.remove_prefix(static_cast<std::size_t>(n));
                }
            }
        });
    for (auto& sender : senders)
        sender.join();
    char c = 0;
    while (::read(0, &c, 1) > 0) {
    }
    for (int fd : fds)
        ::close(fd);
    return 0;
}

double RssMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0;
}

ws::XmlDaHandlers Handlers() {
    ws::XmlDaHandlers handlers;
    handlers.onGetMemoryInfo = [](struct soap*, const GetMemoryInfo&, GetMemoryInfoResponse&) { return SOAP_OK; };
    // As the runtime answers a Read: every item with its name and handle (the request's own), its value,
    // a quality shared by the items of that quality, and its time.
    handlers.onRead = [](struct soap* soap, const Read& request, ReadResponse& response) {
        response.RItemList = soap_new_ReplyItemList(soap);
        if (!request.ItemList)
            return SOAP_OK;
        OPCQuality* pGood = soap_new_OPCQuality(soap);
        response.RItemList->Items.reserve(request.ItemList->Items.size());
        for (const ReadRequestItem* pItem : request.ItemList->Items) {
            ItemValue* pValue = soap_new_ItemValue(soap);
            pValue->ItemName = pItem->ItemName ? pItem->ItemName : ws::NewSoapString(soap, {});
            pValue->ClientItemHandle = pItem->ClientItemHandle;
            pValue->Value = soap_strdup(soap, "<Value xsi:type=\"xsd:float\">12.5</Value>");
            pValue->Quality = pGood;
            pValue->Timestamp = static_cast<time_t*>(soap_malloc(soap, sizeof(time_t)));
            *pValue->Timestamp = std::time(nullptr);
            response.RItemList->Items.push_back(pValue);
        }
        return SOAP_OK;
    };
    // As the runtime answers it: the stored project read into a text, then copied into the answer.
    handlers.onGetConfigFile = [](struct soap* soap, const GetConfigFile&, GetConfigFileResponse& response) {
        const std::string project(kProjectBytes, 'p');
        response.GetConfigFileResult = soap_new_xsd__base64Binary(soap);
        auto* pBytes = static_cast<unsigned char*>(soap_malloc(soap, project.size()));
        std::memcpy(pBytes, project.data(), project.size());
        response.GetConfigFileResult->__ptr = pBytes;
        response.GetConfigFileResult->__size = static_cast<int>(project.size());
        return SOAP_OK;
    };
    return handlers;
}

std::optional<double> CallMs(const std::string& endpoint) {
    ws::CallOptions options;
    options.receiveTimeout = 5s;
    const auto start = Clock::now();
    std::optional<ws::MemoryFigures> figures;
    if (ws::GetMemoryInfo(endpoint, figures, options) != SOAP_OK)
        return std::nullopt;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void Scenario(ws::XmlDaServer& server, const std::string& kind) {
    for (int i = 0; i < 3; ++i)
        CallMs(server.Endpoint());
    std::this_thread::sleep_for(500ms);
    const double idle = RssMiB();

    int toClients[2];
    if (::pipe(toClients) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toClients[0], 0);
    posix_spawn_file_actions_addclose(&actions, toClients[1]);
    const std::string port = std::to_string(server.Port());
    char* argv[] = {const_cast<char*>("/proc/self/exe"), const_cast<char*>("--clients"), const_cast<char*>(port.c_str()),
                    const_cast<char*>(kind.c_str()), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv, environ) != 0)
        return;
    ::close(toClients[0]);

    // Ten seconds with the clients there: resident memory every 20 ms, a normal call every 500 ms.
    double peak = idle;
    double worstCall = 0;
    int nFailed = 0;
    int nCalls = 0;
    std::atomic<bool> bStop{false};
    std::thread sampler([&] {
        while (!bStop) {
            peak = std::max(peak, RssMiB());
            std::this_thread::sleep_for(20ms);
        }
    });
    const auto end = Clock::now() + 10s;
    while (Clock::now() < end) {
        std::this_thread::sleep_for(500ms);
        ++nCalls;
        if (const auto ms = CallMs(server.Endpoint()))
            worstCall = std::max(worstCall, *ms);
        else
            ++nFailed;
    }
    ::close(toClients[1]); // the clients close their connections
    int status = 0;
    ::waitpid(child, &status, 0);
    // Back once the server has seen the closes and given memory back, and the workers started for
    // waiting requests have ended (after 10 s without work).
    double after = RssMiB();
    for (const auto until = Clock::now() + 15s; Clock::now() < until && after > 2 * idle;) {
        std::this_thread::sleep_for(100ms);
        after = RssMiB();
    }
    bStop = true;
    sampler.join();
    std::printf("%-7s idle %6.1f MiB  peak %6.1f MiB (+%5.1f)  after %6.1f MiB (%.2fx idle)  "
                "normal calls: %d, %d failed, slowest %.0f ms\n",
                kind.c_str(), idle, peak, peak - idle, after, after / idle, nCalls, nFailed, worstCall);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--clients") == 0)
        return RunClients(std::atoi(argv[2]), argv[3]);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_ARENA_MAX, 1);
    ws::XmlDaServer server(Handlers());
    if (server.Start("127.0.0.1", 0) != SOAP_OK) {
        std::fprintf(stderr, "%s\n", server.StartError().c_str());
        return 1;
    }
    // Kinds named on the command line, else all.
    std::vector<std::string> kinds(argv + 1, argv + argc);
    if (kinds.empty())
        kinds = {"hold", "send", "read", "largest", "project"};
    for (const std::string& kind : kinds)
        Scenario(server, kind);
    return 0;
}
