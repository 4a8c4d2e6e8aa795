// One channel's worker thread: open, writes first, polls, wait (see channel_worker.h).
#include "channel_worker.h"

#include "tag.h" // QUALITY_*
#include "tag_store.h"

#include <algorithm>
#include <utility>

namespace {

using namespace std::chrono_literals;

// The longest wait of a pass: a stop is seen within it.
constexpr auto kStopBudget = 500ms;

// An empty code stands for success, and DoWrite's finish tests for exactly that. Results other
// than a time-out share one failure code, so the reason text has to tell them apart.
std::string WriteResultCode(EFieldResult result) {
    switch (result) {
    case EFieldResult::Ok:
        return {};
    case EFieldResult::Timeout:
        return kWriteTimedOut;
    default:
        return kWriteFailed;
    }
}

} // namespace

CChannelWorker::CChannelWorker(CChannelConfig config, std::vector<CFieldDevice> devices,
                               std::vector<CFieldTag> tags, std::unique_ptr<CFieldDriver> pDriver,
                               CRuntimeTagStore& store, CFieldLog& log, const CFieldKnobs& knobs)
    : m_Config(std::move(config)), m_Devices(std::move(devices)), m_Tags(std::move(tags)),
      m_pDriver(std::move(pDriver)), m_Store(store), m_Log(log), m_Knobs(knobs) {
    // The plans point at the devices' configurations, which stay where they are from here on.
    m_State.resize(m_Devices.size());
    // Enqueue reads these flags from other threads while the worker sets them, hence atomics
    // beside m_State. They start false, so writes to a device not heard of yet are accepted.
    m_pOffline = std::make_unique<std::atomic<bool>[]>(m_Devices.size());
    m_WriteFailures.resize(m_Tags.size());
    std::vector<std::vector<CPlanTag>> planTags(m_Devices.size());
    for (std::size_t i = 0; i < m_Tags.size(); ++i) {
        const CFieldTag& tag = m_Tags[i];
        // A tag that is not polled or names no existing device enters no block. The index i
        // travels along as the key by which ReadBlock finds the tag of each point again.
        if (tag.bPolled && tag.nDevice < m_Devices.size())
            planTags[tag.nDevice].push_back({i, tag.nRegisterID, tag.bBits, tag.nRegister, tag.point});
    }
    const int nPointsPerBlock = m_pDriver->MaxPointsPerBlock();
    for (std::size_t d = 0; d < m_Devices.size(); ++d) {
        m_State[d].blocks =
            PlanBlocks(m_Devices[d].config, std::move(planTags[d]), nPointsPerBlock, m_pDriver->MixesRegisterTypes());
        // Both lists run parallel to blocks: the split of a refused block, and when the block was
        // last read whole.
        m_State[d].parts.resize(m_State[d].blocks.size());
        m_State[d].readWhole.resize(m_State[d].blocks.size());
    }
    std::size_t nMost = 1;
    for (const CDeviceState& state : m_State)
        for (const CPlannedBlock& planned : state.blocks)
            nMost = std::max(nMost, planned.block.points.size());
    // One buffer serves each read, sized for the largest block: blocks of 12, 40 and 7 points give
    // 40. ReadBlock takes its span from it without a check, so no block may grow beyond this
    // afterwards.
    m_Values.resize(nMost);
}

CChannelWorker::~CChannelWorker() {
    Stop();
}

std::size_t CChannelWorker::BlocksPerCycle() const {
    std::size_t n = 0;
    for (const CDeviceState& state : m_State)
        n += state.blocks.size();
    return n;
}

void CChannelWorker::Start() {
    // Until the first poll nothing of the field is known: uncertain, value as loaded.
    std::vector<CFieldUpdate> updates;
    // A tag that is both carried and polled is left as the store has it. One that is not polled
    // becomes Bad, carried or not, since no poll will ever update it.
    for (const CFieldTag& tag : m_Tags)
        if (!tag.bCarried || !tag.bPolled)
            updates.push_back({tag.nStoreIndex, false, {}, tag.bPolled ? QUALITY_UNCERTAIN : QUALITY_BAD, 0});
    // Applied before the thread exists, so these qualities cannot overwrite the result of a first
    // poll.
    m_Store.ApplyFieldValues(updates);
    m_bStop = false;
    m_Thread = std::thread([this] { Run(); });
}

// Can be called more than once and before Start. The flag is set under the lock so that a waiter
// cannot miss it between its test and its sleep.
void CChannelWorker::Stop() {
    {
        std::lock_guard guard(m_Lock);
        m_bStop = true;
    }
    m_Wake.notify_all();
    // Comes after the flag: a read cut short by this call then finds Stopping() true, and
    // ReadBlock discards its result instead of declaring the device offline.
    m_pDriver->Interrupt();
    if (m_Thread.joinable())
        m_Thread.join();
    // Writes taken before the thread started (a worker stopped before it ran) end here.
    FailQueuedWrites();
}

// Called from threads other than the worker's. An accepted write is answered later, normally on
// the worker's thread; a refused one is answered here, before the call returns.
void CChannelWorker::Enqueue(std::size_t nTag, std::string strValue, WriteCompletion done, WriteTicket pTicket) {
    const char* pszRefused = nullptr;
    {
        std::lock_guard guard(m_Lock);
        // Tested under the lock that Stop sets the flag with, so no write can join the queue after
        // the final FailQueuedWrites. A tag index out of range is let through and answered by
        // DoWrite as an unknown item.
        if (m_bStop)
            pszRefused = "the runtime is stopping";
        else if (nTag < m_Tags.size() && m_pOffline[m_Tags[nTag].nDevice].load())
            pszRefused = kWriteDeviceOffline;
        else if (!pTicket && m_Writes.size() >= kMaxQueuedWrites) // a waiting caller is bounded by its deadline
            pszRefused = "too many writes are waiting for the line";
        else {
            m_Writes.push_back({nTag, std::move(strValue), std::move(done), std::move(pTicket)});
            m_Wake.notify_all();
            return;
        }
    }
    // The lock is released by now, so a completion may call Enqueue again without a deadlock.
    if (done)
        done({kWriteFailed, pszRefused});
}

// Passes run until a stop. An exception ends only the current pass: Recover resets the channel and
// the loop enters RunPasses again, which returns at once if a stop came meanwhile.
void CChannelWorker::Run() {
    const auto now = CFieldClock::Now();
    for (CDeviceState& state : m_State)
        state.due = now;
    for (;;) {
        try {
            RunPasses();
            break;
        } catch (const std::exception& error) {
            Recover(error.what());
        } catch (...) {
            Recover("an unknown error");
        }
    }
    if (m_bOpen) {
        m_pDriver->Close();
        m_bOpen = false;
    }
    FailQueuedWrites();
}

// The queue is swapped out under the lock and answered outside it, because completions are foreign
// code that may take time or call back into the worker.
void CChannelWorker::FailQueuedWrites() {
    std::deque<CWrite> left;
    {
        std::lock_guard guard(m_Lock);
        left.swap(m_Writes);
    }
    for (CWrite& write : left)
        if (write.done)
            write.done({kWriteFailed, "the runtime is stopping"});
}

void CChannelWorker::RunPasses() {
    while (!Stopping())
        RunPass();
}

void CChannelWorker::Recover(const char* pszWhat) {
    m_Log.Error(m_Config.strName + ": the channel stopped on an error (" + pszWhat +
                "); its devices are Bad and it starts again");
    try {
        // m_Current is still set when the exception came out of DoWrite. It is cleared before the
        // completion runs, and a completion DoWrite already used up is null here, so the caller is
        // answered once.
        if (m_Current) {
            CWrite write = std::move(*m_Current);
            m_Current.reset();
            if (write.done)
                write.done({kWriteFailed, std::string("the channel stopped on an error (") + pszWhat + ")"});
        }
        if (m_bOpen)
            m_pDriver->Close();
    } catch (...) {
        // The line is opened anew whatever Close did.
    }
    m_bOpen = false;
    m_bOpenFailedLogged = false;
    // The pause keeps an error that returns on each start from turning into a tight loop.
    m_NextOpen = CFieldClock::Now() + std::chrono::milliseconds(m_Knobs.nReopenMs.load());
    for (std::size_t d = 0; d < m_Devices.size(); ++d) {
        m_State[d].bKnown = false; // told again ("is online") when it answers
        m_pOffline[d] = false;     // its writes wait for the line
        MarkDeviceBad(d);
        // Written directly rather than through SetOnline, which would mark the device as known and
        // offline and so have Enqueue refuse its writes.
        if (const auto& statusIndex = m_Devices[d].statusIndex) {
            const CFieldUpdate update{*statusIndex, true, "0", QUALITY_GOOD, CFieldClock::Stamp()};
            m_Store.ApplyFieldValues({&update, 1});
        }
    }
}

// Devices without blocks are left out because RunPass does not advance their due time; counted,
// they would be due for ever and TakeWrites would stop after each write. NextDue skips them for
// the same reason.
bool CChannelWorker::PollDue() const {
    const auto now = CFieldClock::Now();
    for (const CDeviceState& state : m_State)
        if (!state.blocks.empty() && now >= state.due)
            return true;
    return false;
}

// One round: open the line if its time has come, carry out writes, poll the devices that are due,
// then sleep until the next due time or write.
void CChannelWorker::RunPass() {
    if (!m_bOpen) {
        // The clock is read again after a failed try, since the try itself may have taken long.
        if (CFieldClock::Now() >= m_NextOpen && !TryOpen())
            m_NextOpen = CFieldClock::Now() + std::chrono::milliseconds(m_Knobs.nReopenMs.load());
        if (!m_bOpen) {
            TakeWrites(); // refused at once: nothing can reach the field
            WaitUntil(m_NextOpen);
            return;
        }
    }
    TakeWrites();
    // The conditions are tested for each device because a poll or a write inside it may have
    // closed the line.
    for (std::size_t d = 0; d < m_State.size() && m_bOpen && !Stopping(); ++d) {
        CDeviceState& state = m_State[d];
        const auto now = CFieldClock::Now();
        if (state.blocks.empty() || now < state.due)
            continue;
        // A device known to be offline is tried at the slower of the two rates. The step below
        // divides by the period, so the normal one is at least 1 ms. With a period of 1000, due
        // 5000 and now 7300, two whole periods have passed and the next due time is 5000 + 3 *
        // 1000 = 8000.
        const auto period = std::chrono::milliseconds(
            state.bOnline || !state.bKnown ? std::max(1, m_Config.nPollingMs)
                          : std::max(m_Config.nPollingMs, m_Knobs.nOfflineRetryMs.load()));
        // A missed cycle polls once, now, on its grid.
        state.due += period * (1 + (now - state.due) / period);
        // Runs after the due time was advanced, so that SetOnline can still replace it: at once
        // for a device that came back, later for one that was lost.
        PollDevice(d);
    }
    // If the line closed during the round, the next round starts directly and waits for the
    // reopening time instead.
    if (m_bOpen)
        WaitUntil(NextDue());
}

void CChannelWorker::COpenLog::Error(std::string_view text) {
    // Tries repeat every few seconds with the same complaint, so a text already logged while
    // opening is dropped; a different text still gets through.
    if (m_bOpening) {
        std::lock_guard guard(m_Lock);
        if (std::find(m_Logged.begin(), m_Logged.end(), text) != m_Logged.end())
            return;
        m_Logged.emplace_back(text);
    }
    m_Log.Error(text);
}

bool CChannelWorker::TryOpen() {
    m_OpenLog.Opening(true);
    const EFieldResult result = m_pDriver->Open(m_Config, m_OpenLog);
    m_OpenLog.Opening(false);
    if (result != EFieldResult::Ok) {
        // The driver's own line says why; it is logged once until the line opens.
        if (!m_bOpenFailedLogged)
            m_Log.Error(m_Config.strName + ": cannot open the line; trying again every few seconds");
        m_bOpenFailedLogged = true;
        // Devices not heard of yet turn offline without a log line each, because SetOnline keeps
        // quiet about NotOpen for them.
        for (std::size_t d = 0; d < m_Devices.size(); ++d)
            SetOnline(d, false, EFieldResult::NotOpen);
        return false;
    }
    m_bOpen = true;
    m_bOpenFailedLogged = false;
    m_OpenLog.Opened();
    m_Log.Info(m_Config.strName + ": line open");
    const auto now = CFieldClock::Now();
    for (CDeviceState& state : m_State)
        state.due = now;
    return true;
}

// The devices share the line, so they all go offline together. Callers must look at m_bOpen
// afterwards before they use the driver again.
void CChannelWorker::CloseLine(EFieldResult why) {
    m_pDriver->Close();
    m_bOpen = false;
    m_Log.Error(m_Config.strName + ": " + FieldResultName(why) + "; the line is opened again every few seconds");
    m_NextOpen = CFieldClock::Now() + std::chrono::milliseconds(m_Knobs.nReopenMs.load());
    // The line just logged already announces the retries, so a failed reopening does not add the
    // general message.
    m_bOpenFailedLogged = true;
    for (std::size_t d = 0; d < m_Devices.size(); ++d)
        SetOnline(d, false, why);
}

// Carries out queued writes on the worker's thread. With bOne it takes at most one, which is how
// PollDevice lets writes in between blocks without a stream of them holding up the reading.
void CChannelWorker::TakeWrites(bool bOne) {
    while (!Stopping()) {
        {
            std::lock_guard guard(m_Lock);
            if (m_Writes.empty())
                return;
            // Kept in a member rather than a local so that Recover can answer it if DoWrite
            // throws. The lock covers only the queue, so callers can enqueue while a write is on
            // the wire.
            m_Current = std::move(m_Writes.front());
            m_Writes.pop_front();
        }
        DoWrite(*m_Current);
        m_Current.reset();
        if (bOne || (m_bOpen && PollDue()))
            return; // between two writes, a due poll (or the rest of the one under way) goes first
    }
}

// Everything that can be refused without the line is checked first: the tag, its access, then the
// value. The line, the device, the pause and the ticket follow, so a bad value gets its own code
// even while the line is down.
void CChannelWorker::DoWrite(CWrite& write) {
    const std::string strItem = write.nTag < m_Tags.size() ? m_Tags[write.nTag].strItemName : std::string();
    bool bLate = false; // its caller gave up while it was on the wire
    auto finish = [&](const std::string& strResult, const std::string& strReason) {
        if (bLate)
            m_Log.Info("Write '" + strItem + "' = " + write.strValue +
                       " answered after its caller stopped waiting: " +
                       (strResult.empty() ? std::string("written") : "failed: " + strReason));
        else if (write.nTag < m_WriteFailures.size()) {
            // A tag's failed writes are logged once until the reason changes or a write gets through.
            std::string& strLast = m_WriteFailures[write.nTag];
            const std::string strNow = strResult.empty() ? std::string() : strResult + " " + strReason;
            if (!strNow.empty() && strNow != strLast)
                m_Log.Error("Write '" + strItem + "' = " + write.strValue + " failed: " + strReason);
            strLast = strNow;
        }
        if (WriteCompletion done = std::exchange(write.done, nullptr)) // once, even if it throws
            done({strResult, strReason});
    };
    if (write.nTag >= m_Tags.size())
        return finish(kWriteUnknownItem, "no such tag");
    const CFieldTag& tag = m_Tags[write.nTag];
    const CFieldDevice& device = m_Devices[tag.nDevice];
    if (!tag.bWritable)
        return finish(kWriteReadOnly, "the register type takes no writes");
    if (!tag.bPolled)
        return finish(kWriteFailed, "the tag is not polled (its address, bit or byte order is none the device has)");
    CWriteRequest request;
    request.pDevice = &device.config;
    request.nRegisterID = tag.nRegisterID;
    request.bBits = tag.bBits;
    request.nRegister = tag.nRegister;
    request.point = tag.point;
    // The point's offset counts from the start of its poll block, while a write names the register
    // itself.
    request.point.nOffset = 0;
    if (tag.point.nBit >= 0) {
        const CWireBit bit = WireBitOf(tag.point, device.config);
        request.nBitOffset = bit.nOffset;
        request.nBitMask = bit.nMask;
    }
    // The driver decides in what form the value goes out, so it is asked before the text is
    // encoded.
    const CRawValue::EKind eKind = m_pDriver->WriteKind(tag.point, tag.bBits);
    switch (EncodeFieldValue(tag.point, device.config, tag.scaling, eKind, write.strValue, request.value)) {
    case EEncodeResult::Ok:
        break;
    case EEncodeResult::BadType:
        return finish(kWriteBadType, "not a value of the tag's data type");
    case EEncodeResult::Range:
        return finish(kWriteRange, "out of the range of the tag's data type");
    }
    if (!m_bOpen)
        return finish(kWriteFailed, "the line is not open");
    // Asked again although Enqueue looked, since the device may have gone offline while the write
    // was queued. One not heard of yet is tried.
    if (m_State[tag.nDevice].bKnown && !m_State[tag.nDevice].bOnline)
        return finish(kWriteFailed, kWriteDeviceOffline);
    if (!Pace(tag.nDevice, device.config.nWriteDelayMs))
        return finish(kWriteFailed, "the runtime is stopping");
    // Asked after the pause and right before the driver call, because the caller may give up
    // during any wait before this point.
    if (write.pTicket && !write.pTicket->Send()) {
        // Its caller was told it failed: never sent afterwards.
        m_Log.Error("Write '" + strItem + "' = " + write.strValue + " dropped: its caller was told '" +
                    kWriteNotSent + "'");
        if (WriteCompletion done = std::exchange(write.done, nullptr))
            done({kWriteTimedOut, kWriteNotSent});
        return;
    }
    const EFieldResult result = m_pDriver->Write(request);
    // Stamped when the request has ended, so the pauses in Pace run from the end of one exchange
    // to the start of the next.
    m_State[tag.nDevice].lastRequest = CFieldClock::Now();
    bLate = write.pTicket && write.pTicket->Answered();
    // A refusal is an answer too: it fails the write but shows that the device is online.
    const CFieldOutcome outcome = FieldOutcome(result);
    if (outcome.bReopen)
        CloseLine(result);
    else if (outcome.bAnswered)
        SetOnline(tag.nDevice, true, result);
    else
        SetOnline(tag.nDevice, false, result);
    if (result != EFieldResult::Ok) {
        const std::string strReason = m_pDriver->LastError();
        return finish(WriteResultCode(result), strReason.empty() ? FieldResultName(result) : strReason);
    }
    // The written value is the tag's value until the next poll reads it back.
    std::string strValue;
    // Decoded from the encoded value, so the store shows what was sent after scaling and rounding
    // rather than the text the caller gave.
    if (DecodeFieldValue(tag.point, device.config, tag.scaling, request.value, strValue)) {
        const CFieldUpdate update{tag.nStoreIndex, true, strValue, QUALITY_GOOD, CFieldClock::Stamp()};
        m_Store.ApplyFieldValues({&update, 1});
    }
    // Called after the store has the value, so a completion that reads the tag sees the new one.
    finish({}, {});
}

// Waits out the rest of the pause since the device's last request: ended at 1000 ms with a delay
// of 50, at 1020 it waits 30 more. A negative delay counts as 0. New writes do not end the wait,
// and false means a stop.
bool CChannelWorker::Pace(std::size_t nDevice, int nDelayMs) {
    const auto until = m_State[nDevice].lastRequest + std::chrono::milliseconds(std::max(0, nDelayMs));
    while (CFieldClock::Now() < until) {
        std::unique_lock lock(m_Lock);
        if (m_Wake.wait_until(lock, until, [this] { return Stopping(); }))
            return false;
    }
    return !Stopping();
}

void CChannelWorker::PollDevice(std::size_t nDevice) {
    CDeviceState& state = m_State[nDevice];
    // An offline device gets one request per try; the first answer brings all its blocks back. A device
    // not heard of yet is read whole.
    const std::size_t nBlocks = state.bOnline || !state.bKnown ? state.blocks.size() : 1;
    for (std::size_t b = 0; b < nBlocks && m_bOpen && !Stopping(); ++b) {
        TakeWrites(true);
        // The write just taken may have closed the line, and it moved lastRequest, so the pause is
        // measured after it.
        if (!m_bOpen || !Pace(nDevice, m_Devices[nDevice].config.nIntervalDelayMs))
            return;
        // A silent device ends its round here: with ten blocks it costs one time-out, not ten.
        if (!ReadPlanned(nDevice, b))
            return;
    }
}

bool CChannelWorker::ReadPlanned(std::size_t nDevice, std::size_t nBlock) {
    CDeviceState& state = m_State[nDevice];
    const std::vector<CPlannedBlock>& parts = state.parts[nBlock];
    const auto retry = std::chrono::milliseconds(m_Knobs.nSplitRetryMs.load());
    // With a split at hand, its parts are read until the retry time has passed since the last
    // whole read; after that the block is tried whole again.
    if (!parts.empty() && CFieldClock::Now() < state.readWhole[nBlock] + retry) {
        for (std::size_t p = 0; p < parts.size(); ++p) {
            if (p > 0) {
                TakeWrites();
                if (!m_bOpen || !Pace(nDevice, m_Devices[nDevice].config.nIntervalDelayMs))
                    return false;
            }
            if (!ReadBlock(nDevice, parts[p]))
                return false;
        }
        return true;
    }
    // Whole: a refusal is read point by point once, and its split kept until the block is tried whole
    // again, rarely (the unmapped register may have been mapped meanwhile).
    std::vector<bool> answered;
    // The list stays empty unless the block was refused and read point by point. An empty list
    // therefore clears an earlier split.
    if (!ReadBlock(nDevice, state.blocks[nBlock], &answered))
        return false;
    state.parts[nBlock] = answered.empty() ? std::vector<CPlannedBlock>()
                                           : SplitRefusedBlock(state.blocks[nBlock], answered);
    // Reached only after a completed read; after a failed one the old split and time stay as they
    // were.
    state.readWhole[nBlock] = CFieldClock::Now();
    return true;
}

// False tells the caller to leave the device for this round, because of a stop, a lost line or no
// answer. Tags that were refused singly or did not decode become Bad, yet the result is still
// true.
bool CChannelWorker::ReadBlock(std::size_t nDevice, const CPlannedBlock& planned, std::vector<bool>* pAnswered) {
    const CPollBlock& block = planned.block;
    const std::size_t nPoints = block.points.size();
    std::span<CRawValue> values(m_Values.data(), nPoints);
    // The buffer still holds the previous block's values and results, which must not pass for this
    // one's.
    std::fill(values.begin(), values.end(), CRawValue{});
    EFieldResult result = m_pDriver->Read(block, values);
    m_State[nDevice].lastRequest = CFieldClock::Now();
    if (Stopping())
        return false; // the stop may have cut the read short: its result says nothing of the device
    if (result == EFieldResult::IllegalAddress && nPoints > 1) {
        // The device refused the block: each tag alone, so that one unmapped register marks only itself.
        SetOnline(nDevice, true, result);
        std::vector<bool> answered(nPoints, false);
        for (std::size_t i = 0; i < nPoints && m_bOpen && !Stopping(); ++i) {
            CPollBlock single;
            single.pDevice = block.pDevice;
            // A block may mix register types; a point with its own type brings it along, and -1
            // falls back to the block's.
            single.nRegisterID = block.points[i].nRegisterID >= 0 ? block.points[i].nRegisterID : block.nRegisterID;
            single.bBits = block.bBits;
            // For a block starting at 100 and a point of 2 words at offset 4, the single read
            // starts at 104 with count 2, and the point's offset becomes 0.
            single.nStart = block.nStart + block.points[i].nOffset;
            single.nCount = block.bBits ? 1 : block.points[i].nWords;
            single.points.push_back(block.points[i]);
            single.points.back().nOffset = 0;
            if (!Pace(nDevice, m_Devices[nDevice].config.nIntervalDelayMs))
                return false;
            CRawValue value;
            const EFieldResult one = m_pDriver->Read(single, {&value, 1});
            m_State[nDevice].lastRequest = CFieldClock::Now();
            if (Stopping())
                return false;
            const CFieldOutcome outcome = FieldOutcome(one);
            if (outcome.bReopen) {
                CloseLine(one);
                return false;
            }
            if (!outcome.bAnswered) {
                SetOnline(nDevice, false, one);
                return false;
            }
            values[i] = value;
            // The refusal is kept with the value, so the loop that fills the updates below makes
            // just this tag Bad.
            if (one != EFieldResult::Ok)
                values[i].result = one;
            answered[i] = one == EFieldResult::Ok;
        }
        // The loop may have ended early, leaving points that were not asked; nothing is stored
        // then, nor is a split derived from them.
        if (Stopping() || !m_bOpen)
            return false;
        if (pAnswered)
            *pAnswered = std::move(answered);
        // Each point now carries its own result, so the block as a whole goes on as answered.
        result = EFieldResult::Ok;
    }
    const CFieldOutcome outcome = FieldOutcome(result);
    if (outcome.bReopen) {
        CloseLine(result);
        return false;
    }
    if (!outcome.bAnswered) {
        SetOnline(nDevice, false, result);
        return false;
    }
    SetOnline(nDevice, true, result);
    const std::int64_t nStamp = CFieldClock::Stamp();
    m_Updates.clear();
    for (std::size_t i = 0; i < nPoints; ++i) {
        const CFieldTag& tag = m_Tags[planned.keys[i]];
        // Starts as Bad without a value and is raised only if the read and the decoding both
        // succeed.
        CFieldUpdate update{tag.nStoreIndex, false, {}, QUALITY_BAD, nStamp};
        if (result == EFieldResult::Ok && values[i].result == EFieldResult::Ok &&
            DecodeFieldValue(tag.point, m_Devices[nDevice].config, tag.scaling, values[i], update.strValue)) {
            update.bHasValue = true;
            // A negative quality means the driver reported none of its own, and the value counts
            // as Good.
            update.nQuality = values[i].nQuality >= 0 ? values[i].nQuality : int{QUALITY_GOOD};
        }
        m_Updates.push_back(std::move(update));
    }
    m_Store.ApplyFieldValues(m_Updates);
    return true;
}

// Acts on changes only, so it can be called after each request without repeating log lines or
// store updates.
void CChannelWorker::SetOnline(std::size_t nDevice, bool bOnline, EFieldResult why) {
    CDeviceState& state = m_State[nDevice];
    if (state.bKnown && state.bOnline == bOnline)
        return;
    const bool bWasKnown = state.bKnown;
    state.bKnown = true;
    state.bOnline = bOnline;
    // The copy that Enqueue reads to refuse writes without waiting for the worker.
    m_pOffline[nDevice] = !bOnline;
    const CFieldDevice& device = m_Devices[nDevice];
    if (bOnline) {
        m_Log.Info(device.config.strName + " is online");
        state.due = CFieldClock::Now(); // all its blocks at once
    } else {
        if (bWasKnown || why != EFieldResult::NotOpen)
            m_Log.Error(device.config.strName + " is offline: " + FieldResultName(why));
        MarkDeviceBad(nDevice);
        // Replaces the due time RunPass had set, so the next try comes a full retry time after the
        // failure.
        state.due = CFieldClock::Now() +
                    std::chrono::milliseconds(std::max(m_Config.nPollingMs, m_Knobs.nOfflineRetryMs.load()));
    }
    if (device.statusIndex) {
        // Good even for "0": that the device is offline is itself certain.
        const CFieldUpdate update{*device.statusIndex, true, bOnline ? "1" : "0", QUALITY_GOOD,
                                  CFieldClock::Stamp()};
        m_Store.ApplyFieldValues({&update, 1});
    }
}

// Covers the device's tags that are not polled as well. It shares m_Updates with ReadBlock, which
// must therefore fill the list after its call of SetOnline, not before.
void CChannelWorker::MarkDeviceBad(std::size_t nDevice) {
    m_Updates.clear();
    for (const CFieldTag& tag : m_Tags)
        if (tag.nDevice == nDevice)
            m_Updates.push_back({tag.nStoreIndex, false, {}, QUALITY_BAD, 0});
    m_Store.ApplyFieldValues(m_Updates);
}

// Without any blocks this is the far end of the clock, which WaitUntil cuts down to its own limit.
CFieldClock::TimePoint CChannelWorker::NextDue() const {
    auto next = CFieldClock::TimePoint::max();
    for (const CDeviceState& state : m_State)
        if (!state.blocks.empty())
            next = std::min(next, state.due);
    return next;
}

bool CChannelWorker::WaitUntil(CFieldClock::TimePoint until) {
    const auto now = CFieldClock::Now();
    if (until <= now) // a cycle longer than the poll time: the next one starts without a call to wait
        return !Stopping();
    // Waiting in short steps is harmless: with the next poll 3 s away, a pass wakes after 500 ms,
    // finds nothing due and waits again. A queued write ends the wait early, also while the line
    // is down, so it is refused promptly.
    const auto limit = std::min(until, now + kStopBudget);
    std::unique_lock lock(m_Lock);
    m_Wake.wait_until(lock, limit, [this] { return Stopping() || !m_Writes.empty(); });
    return !Stopping();
}
