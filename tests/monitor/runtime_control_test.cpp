// The runtime control's worker against a local peer that holds the runtime's port: its jobs run one
// after another off the calling thread, what they log reaches the event log, and a shutdown ends a job
// that waits at once.
#include "monitor_support.h"

#include "runtime_control.h"

#include "testkit/CannedResponder.h"

#include <chrono>
#include <thread>

namespace {

using ombrelux::webservice::testkit::CannedResponder;
using namespace std::chrono_literals;

// The stop commands the peer has been sent (the control's port probes are connections without one).
int StopCommands(const CannedResponder& peer) {
    int nCommands = 0;
    for (const auto& request : peer.Requests())
        nCommands += request.body.find("SetCommand") != std::string::npos;
    return nCommands;
}

bool WaitFor(const std::function<bool()>& done) {
    for (int nStep = 0; nStep < 1000; ++nStep) {
        if (done())
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return done();
}

} // namespace

TEST_F(MonitorTest, RuntimeControlRunsItsJobsInOrderAndShutdownEndsAWait) {
    CannedResponder holder(std::string(), CannedResponder::Behaviour::Close);
    ASSERT_TRUE(holder.Started());
    CRuntimeControl control;
    control.SetTimeouts({200ms, 200ms, 10ms});
    control.SendStop(holder.Port());
    control.SendStop(holder.Port());
    // A restart while the port stays held asks the holder to stop, then says that the port is held.
    control.Restart(QStringLiteral("/nonexistent/OmbreluxRunTime"), QStringLiteral("p.omx"), holder.Port());
    control.WaitIdle();
    EXPECT_EQ(StopCommands(holder), 3);
    const QStringList errors = TakeLogTexts(LOG_ERROR);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QString::number(holder.Port()))) << errors[0].toStdString();

    // The shutdown ends a restart that would wait ten minutes for the port, and drops the stop behind it.
    control.SetTimeouts({10min, 10min, 10ms});
    control.Restart(QStringLiteral("/nonexistent/OmbreluxRunTime"), QStringLiteral("p.omx"), holder.Port());
    control.SendStop(holder.Port());
    ASSERT_TRUE(WaitFor([&] { return StopCommands(holder) == 4; }));
    control.Shutdown();
    EXPECT_EQ(StopCommands(holder), 4);
    control.SendStop(holder.Port()); // nothing runs after the shutdown
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(StopCommands(holder), 4);
}
