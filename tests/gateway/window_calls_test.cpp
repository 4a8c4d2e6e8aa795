// The workers of the transfer and history windows (CWindowCalls) against the runtime's gateway and
// history roles on 127.0.0.1: their results reach the window on the main thread, and a
// window that goes cuts its calls short and joins their threads. No widgets: a plain QObject stands for
// the window, so that this runs under ThreadSanitizer with the runtime alone (label tsan).
#include "window_calls.h"

#include "XmlDaServer.h"
#include "frame_log.h"
#include "gateway_role.h"
#include "history_role.h"
#include "tag.h"
#include "transfer_sender.h"

#include "testkit/CannedResponder.h"

#include "../runtime/runtime_test_support.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace ws = ombrelux::webservice;
using namespace std::chrono_literals;

namespace {

// Runs the main thread's events until done() holds, at most a minute.
bool ProcessUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + 1min;
    while (!done() && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return done();
}

struct CWindow : QObject {
    int nProgress = 0; // progress shown, on the main thread
    std::size_t nLastSent = 0;
    int nDelivered = 0;
    bool bOffMainThread = false;
    CWindowCalls calls;

    // What a delivery does: counted, and only ever on the main thread.
    void Note(int& nCounter) {
        bOffMainThread |= QThread::currentThread() != qApp->thread();
        ++nCounter;
    }
};

// The gateway and history roles with their web service on free ports of 127.0.0.1.
class Peer {
public:
    Peer() : m_Gateway(m_Frames, SampleProject(), "127.0.0.1", 0) {
        ws::XmlDaHandlers handlers;
        m_Gateway.AddHandlers(handlers, m_Commands);
        m_History.AddHandlers(handlers, m_Commands);
        EXPECT_TRUE(m_Gateway.Start());
        EXPECT_TRUE(m_History.Start());
        m_pServer = std::make_unique<ws::XmlDaServer>(std::move(handlers));
        EXPECT_EQ(m_pServer->Start("127.0.0.1", 0), 0);
    }
    ~Peer() {
        m_pServer->Stop();
        m_History.Stop();
        m_Gateway.Stop();
    }
    std::string Endpoint() const { return "http://127.0.0.1:" + std::to_string(m_pServer->Port()) + "/soap"; }
    CGatewayRole& Gateway() { return m_Gateway; }

private:
    CFrameLog m_Frames;
    CCommandTable m_Commands;
    CGatewayRole m_Gateway;
    CHistoryRole m_History;
    std::unique_ptr<ws::XmlDaServer> m_pServer;
};

ws::CallOptions Quick() {
    return {5000ms, 5000ms, 5000ms};
}

} // namespace

// An upload, downloads and history reads at once, each on a worker of one window, as the transfer and
// history dialogs run them. The upload's progress reaches the window through the calls' queue, every
// step of it before the upload's result.
TEST(WindowCalls, WorkersHandTheirResultsAndProgressToTheWindow) {
    Peer peer;
    const QByteArray uploaded = UploadedProjectText();
    ASSERT_FALSE(uploaded.isEmpty());
    const std::vector<CTransferPacket> packets = UploadPackets(uploaded);

    CWindow window;
    ETransferResult uploadResult = ETransferResult::SocketFailed;
    int nProgressAtResult = -1;
    window.calls.Start<ETransferResult>(
        Quick(),
        [&window, packets, nPort = peer.Gateway().TransferPort()](const ws::CallOptions&) {
            return SendTransferPackets("127.0.0.1", packets, CTransferOptions{nPort, 5000},
                                       [&window](std::size_t nSent, std::size_t) {
                                           window.calls.Post([&window, nSent] {
                                               window.Note(window.nProgress);
                                               window.nLastSent = nSent;
                                           });
                                       });
        },
        [&](ETransferResult& result) {
            uploadResult = result;
            nProgressAtResult = window.nProgress;
            window.Note(window.nDelivered);
        });
    int nAnswered = 0;
    for (int nCall = 0; nCall < 6; ++nCall) {
        const std::string strEndpoint = peer.Endpoint();
        window.calls.Start<int>(
            Quick(),
            [strEndpoint, nCall](const ws::CallOptions& options) {
                if (nCall % 2 == 0) {
                    std::string strProject;
                    return ws::GetConfigFile(strEndpoint, strProject, options);
                }
                std::vector<ws::HistoryTag> tags;
                return ws::GetBrowseList(strEndpoint, tags, options);
            },
            [&](int& nResult) {
                nAnswered += nResult == 0;
                window.Note(window.nDelivered);
            });
    }
    ASSERT_TRUE(ProcessUntil([&] { return window.nDelivered == 7 && !window.calls.IsBusy(); }));
    EXPECT_EQ(uploadResult, ETransferResult::Succeeded);
    EXPECT_EQ(nAnswered, 6);
    EXPECT_FALSE(window.bOffMainThread);
    EXPECT_EQ(nProgressAtResult, static_cast<int>(packets.size()));
    EXPECT_EQ(window.nLastSent, packets.size());
    EXPECT_EQ(peer.Gateway().Project(), uploaded.toStdString());
}

// A window that goes, or cancels, while its calls wait for a peer that never answers: the calls are cut
// short and their threads joined at once, and nothing is delivered.
TEST(WindowCalls, AWindowThatGoesCutsItsCallsShort) {
    using ws::testkit::CannedResponder;
    CannedResponder silent(std::string(), CannedResponder::Behaviour::NeverAnswer);
    ASSERT_TRUE(silent.Started());
    for (const bool bDelete : {false, true}) {
        auto pWindow = std::make_unique<CWindow>();
        const std::size_t nAsked = silent.Requests().size();
        for (int nCall = 0; nCall < 3; ++nCall)
            pWindow->calls.Start<int>(
                {5000ms, 5000ms, 10min},
                [strEndpoint = silent.Endpoint()](const ws::CallOptions& options) {
                    std::string strProject;
                    return ws::GetConfigFile(strEndpoint, strProject, options);
                },
                [pWindow = pWindow.get()](int&) { pWindow->Note(pWindow->nDelivered); });
        ASSERT_TRUE(ProcessUntil([&] { return silent.Requests().size() == nAsked + 3; })) << bDelete;
        EXPECT_EQ(CWindowCalls::Running(), 3) << bDelete;
        EXPECT_TRUE(pWindow->calls.IsBusy());
        if (bDelete) {
            pWindow.reset();
        } else {
            pWindow->calls.Cancel();
            EXPECT_FALSE(pWindow->calls.IsBusy());
        }
        EXPECT_EQ(CWindowCalls::Running(), 0) << bDelete;
        QCoreApplication::processEvents();
        if (pWindow) {
            EXPECT_EQ(pWindow->nDelivered, 0);
        }
    }
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    InitInstanceRegistry();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
