/*
 * Runs the bus program as a child process and connects test nodes to it. The process half starts
 * the child with pipes on its standard input and output, reads its output until it reports ready,
 * and collects one port path per node. Commands then go down the input pipe, and closing that pipe
 * ends the child. The node half opens an MS/TP port on a given path with itself as the receiver of
 * callbacks. Callbacks store frames and events under one lock, which the query methods also take,
 * and wake WaitFor.
 */
#include "bus_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace mstp_test {

CBusProcess::~CBusProcess() {
    Stop();
}

bool CBusProcess::Start(uint32_t nBaud, int nNodes, const std::string& strCapture) {
    int in[2], out[2];
    // Close-on-exec keeps these ends out of other programs started meanwhile. A stray copy of the
    // input's write end would stop the child from seeing the end of its input.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
        return false;
    std::vector<std::string> args = {MSTP_BUS_PROGRAM, "--baud", std::to_string(nBaud), "--nodes",
                                     std::to_string(nNodes)};
    if (!strCapture.empty()) {
        args.push_back("--capture");
        args.push_back(strCapture);
    }
    // The pointers refer to the strings in args, so args must not change from here until the exec.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // Forked on a thread that ends at once (ThreadSanitizer loses track of a forking thread's locks).
    std::thread([&] {
        m_nPid = fork();
        if (m_nPid == 0) {
            // The copies made by dup2 do not carry the close-on-exec flag, so the child keeps just
            // these two ends.
            dup2(in[0], 0);
            dup2(out[1], 1);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }).join();
    // The parent drops the child's ends. While it held the output's write end, a read would never
    // report that the child had gone.
    close(in[0]);
    close(out[1]);
    m_nIn = in[1];
    m_nOut = out[0];
    if (m_nPid <= 0)
        return false;
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The text is gathered across reads, since the ready line may arrive in pieces. The short poll
    // lets the deadline be checked even when the child is silent.
    while (text.find("ready\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{m_nOut, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buffer[512];
        const ssize_t n = read(m_nOut, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    // The path is whatever follows the last space of the line: "pty 0 /dev/pts/5" would give
    // "/dev/pts/5".
    for (std::size_t pos = 0; (pos = text.find("pty ", pos)) != std::string::npos;) {
        const std::size_t end = text.find('\n', pos);
        const std::string line = text.substr(pos, end - pos);
        m_Paths.push_back(line.substr(line.rfind(' ') + 1));
        pos = end;
    }
    return static_cast<int>(m_Paths.size()) == nNodes;
}

void CBusProcess::Command(const std::string& strLine) {
    const std::string line = strLine + "\n";
    [[maybe_unused]] const ssize_t n = write(m_nIn, line.data(), line.size());
}

// Can be called again, as the destructor does: each descriptor and the process id are set to -1
// once dealt with.
void CBusProcess::Stop() {
    if (m_nIn >= 0)
        close(m_nIn); // the end of its input ends the bus
    m_nIn = -1;
    if (m_nPid > 0) {
        // Gives the child up to 500 x 10 ms, about five seconds, to end by itself before it is
        // killed.
        for (int i = 0; i < 500 && waitpid(m_nPid, nullptr, WNOHANG) != m_nPid; ++i)
            usleep(10000);
        if (kill(m_nPid, 0) == 0) {
            kill(m_nPid, SIGKILL);
            waitpid(m_nPid, nullptr, 0);
        }
        m_nPid = -1;
    }
    if (m_nOut >= 0)
        close(m_nOut);
    m_nOut = -1;
}

bool CBusNode::Start(const std::string& strPath, const mstp::CMstpConfig& config) {
    std::string strReason;
    return m_Port.Start(strPath, config, *this, strReason) == ESerialResult::Ok;
}

void CBusNode::Stop() {
    m_Port.Stop();
}

bool CBusNode::Send(mstp::EFrameType type, uint8_t nDestination, std::vector<uint8_t> data) {
    mstp::CMstpFrame frame;
    frame.eType = type;
    frame.nDestination = nDestination;
    frame.data = std::move(data);
    return m_Port.Queue(std::move(frame));
}

bool CBusNode::WaitFor(const std::function<bool()>& done, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The condition runs without the lock, because Count, HasEvent and Received take it themselves
    // and the mutex is not recursive.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::unique_lock<std::mutex> guard(m_Lock);
        // A notification that falls between the check and this wait is missed, so the wait is
        // limited to 20 ms before the condition is checked again.
        m_Changed.wait_for(guard, std::chrono::milliseconds(20));
    }
    return true;
}

unsigned CBusNode::Count(mstp::EMstpEvent event) const {
    std::lock_guard<std::mutex> guard(m_Lock);
    unsigned n = 0;
    for (const auto& [e, a] : m_Events)
        n += e == event;
    return n;
}

bool CBusNode::HasEvent(mstp::EMstpEvent event, uint8_t nAddress) const {
    std::lock_guard<std::mutex> guard(m_Lock);
    for (const auto& [e, a] : m_Events)
        if (e == event && a == nAddress)
            return true;
    return false;
}

std::vector<mstp::CMstpFrame> CBusNode::Received() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Received;
}

void CBusNode::OnData(const mstp::CMstpFrame& frame) {
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Received.push_back(frame);
    }
    m_Changed.notify_all();
}

bool CBusNode::OnRequest(const mstp::CMstpFrame& frame, std::vector<uint8_t>& reply) {
    // The reply echoes the request with 0xEE added: 01 02 comes back as 01 02 EE, so a test can
    // tell a reply from its request.
    reply = frame.data;
    reply.push_back(0xEE);
    return true;
}

void CBusNode::OnEvent(mstp::EMstpEvent event, uint8_t address) {
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Events.emplace_back(event, address);
    }
    m_Changed.notify_all();
}

// Line errors are neither stored nor do they wake a waiting test.
void CBusNode::OnLineError(int) {}

} // namespace mstp_test
