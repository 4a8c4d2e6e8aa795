// 128 clients of each hostile kind beside normal calls, a goal of the server's bounds: each normal call
// is answered within a second. Raw clients on 127.0.0.1, ours (RawClients.h). Not in the ThreadSanitizer
// run: it moves more than half a GiB through the server, which that tool slows down some tenfold.

#include "RawClients.h"

#include <gtest/gtest.h>

namespace server_bounds {

// A Read of as many items as a request may carry elements (beside Envelope, Body, Read and ItemList).
std::string LargestRead() {
    std::string items;
    for (std::size_t i = 4; i < ws::XmlDaServer::kMaxElements; ++i)
        items += "<Items ItemName=\"Tag_" + std::to_string(i) + "\"/>";
    return Request("<Read><ItemList>" + items + "</ItemList></Read>");
}

// 128 clients of each hostile kind, then normal calls: each answered within a second (the bound is
// looser for a loaded machine).
TEST(ServerBounds, ANormalCallIsAnsweredBesideHostileClients) {
    constexpr int kHostile = static_cast<int>(ws::XmlDaServer::kMaxConnections);
    const struct {
        const char* pWhat;
        std::string bytes;
        int nInHandlers;          // waited for before the calls
        std::size_t nProject = 0; // the size of the project GetConfigFile answers
    } kKinds[] = {
        {"writes waiting for a silent device", Request("<Write><ItemList><Items ItemName=\"a\"/></ItemList></Write>"),
         kHostile},
        {"elements with 40 000 attributes", ManyAttributes(40000), 0},
        {"requests of almost 4 MiB", Request("<GetMemoryInfo/>" + std::string((std::size_t{4} << 20) - 4096, ' ')), 0},
        // What the server takes at most: bytes, and elements (each one engine objects to parse).
        {"requests at the bound on bytes",
         Request("<GetMemoryInfo/>" + std::string(ws::XmlDaServer::kMaxRequestBytes - 4096, ' ')), 0},
        {"Reads of as many items as a request may carry", LargestRead(), 0},
        {"callers of a project of 1 MiB who never read it", Request("<GetConfigFile/>"), 0, std::size_t{1} << 20},
    };
    for (const auto& kind : kKinds) {
        SCOPED_TRACE(kind.pWhat);
        Gate gate;
        ws::XmlDaServer server(Handlers(gate, kind.nProject));
        ASSERT_EQ(server.Start("127.0.0.1", 0), SOAP_OK);
        {
            Crowd crowd(server.Port(), kHostile, kind.bytes);
            const auto until = Clock::now() + 60s;
            while ((crowd.Sent() < 16 || gate.nWaiting < kind.nInHandlers) && Clock::now() < until)
                std::this_thread::sleep_for(10ms);
            ASSERT_GE(gate.nWaiting, kind.nInHandlers);
            for (int i = 0; i < 3; ++i) {
                const auto took = TimedCall(server.Endpoint());
                ASSERT_TRUE(took.has_value()) << "call " << i;
                EXPECT_LT(*took, 2s) << "call " << i;
            }
            gate.Open();
        }
    }
}

} // namespace server_bounds
