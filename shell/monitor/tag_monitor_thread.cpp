/*
 * Runs the polling loop on one thread: a pass reads the shown tags batch by batch, then status
 * tags and variables in a single request, then the frame log. Both tag polls go through
 * ReadAndApply, which sends the request first and takes the model lock only to write the reply
 * into the tags. The result of each call goes through NoteResult to the link record. m_Lock covers
 * the published tag list and the endpoint function, while m_WakeLock pairs the stop flag with the
 * pauses so that Stop can cut a wait short.
 */
#include "tag_monitor_thread.h"

#include "runtime_control.h"

#include "monitor_items.h"

#include "doc.h"
#include "event_log.h"
#include "local_time.h"
#include "string_table.h"
#include "tag.h"
#include "text_helpers.h"

#include <unordered_map>

namespace ws = ombrelux::webservice;

CTagMonitorThread::CTagMonitorThread(IMonitorClient* pClient)
    : m_Client(pClient ? *pClient : DefaultMonitorClient()) {}

CTagMonitorThread::~CTagMonitorThread() {
    Stop();
}

bool CTagMonitorThread::Start() {
    if (m_Thread.joinable())
        return true;
    // Cleared before the thread exists: after an earlier Stop the flag is still true, and Run
    // would return at once.
    m_bStop = false;
    try {
        m_Thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CTagMonitorThread::Stop() {
    {
        // The flag changes under the lock that Pause waits with. Otherwise it could be set between
        // Pause's check and its sleep, the notification would be lost, and Stop would wait out the
        // whole pause.
        std::lock_guard<std::mutex> guard(m_WakeLock);
        m_bStop = true;
    }
    m_WakeEvent.notify_all();
    // The check lets Stop be called again, as the destructor does after an explicit Stop.
    if (m_Thread.joinable())
        m_Thread.join();
}

void CTagMonitorThread::SetShownTags(const std::vector<CTag*>& tags) {
    // The list is built without m_Lock and published whole. A pass already under way holds its own
    // reference to the old list and finishes with that one.
    auto pList = std::make_shared<CPollList>();
    pList->nDestroyedAt = TagDestructionCount();
    pList->tags = tags;
    pList->itemNames.reserve(tags.size());
    // Tags of one owner share its path; build it once per owner.
    const CGroup* pLastOwner = nullptr;
    QString strOwnerPath;
    for (CTag* pTag : tags) {
        // Only the previous owner is remembered, so owners in the order A, A, B, A build three
        // paths. Lists grouped by owner gain the most.
        if (pTag->m_pOwner != pLastOwner) {
            pLastOwner = pTag->m_pOwner;
            strOwnerPath = pLastOwner ? pLastOwner->GetFullPath() : QString();
        }
        // A name containing '$' and a tag without an owner go out as they are. Other names get the
        // owner path put in front with no separator added here, so the path has to bring its own.
        const bool bOwnName = pTag->m_strName.contains(QLatin1Char('$')) || !pLastOwner;
        pList->itemNames.push_back(
            (bOwnName ? pTag->m_strName : strOwnerPath + pTag->m_strName).toStdString());
    }
    std::lock_guard<std::mutex> guard(m_Lock);
    m_pShown = std::move(pList);
}

void CTagMonitorThread::SetEndpoint(std::function<std::string()> endpoint) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Endpoint = std::move(endpoint);
}

std::string CTagMonitorThread::Endpoint() const {
    // The function is copied out and called after m_Lock is released, so a slow one does not block
    // SetShownTags, and one that calls SetEndpoint does not deadlock.
    std::function<std::string()> endpoint;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        endpoint = m_Endpoint;
    }
    return endpoint ? endpoint() : GetServiceUrl();
}

bool CTagMonitorThread::Pause(std::chrono::milliseconds duration) {
    std::unique_lock<std::mutex> lock(m_WakeLock);
    // A pause of 0 skips the wait but still reports the stop flag, so loops that test the result
    // end either way.
    if (duration.count() > 0)
        m_WakeEvent.wait_for(lock, duration, [this] { return m_bStop.load(); });
    return !m_bStop;
}

void CTagMonitorThread::Run() {
    while (!m_bStop) {
        // In Local PC mode only the runtime the studio started is polled, once it answers: never another
        // program that holds its port.
        if (!g_bMonitoring || (g_bLocalMode && !g_bLocalRuntimeUp)) {
            Pause(IDLE_SLEEP);
            continue;
        }
        int nSent = PollShownTags();
        nSent += PollStatusAndInternalTags();
        if (m_bShowFrame) {
            // PollFrameLog sends its request without looking at the stop flag; this check spares
            // Stop the wait for one more call.
            if (m_bStop)
                break;
            nSent += PollFrameLog();
        }
        // A pass that sent nothing (nothing shown, Show Frame off) does not spin.
        if (nSent == 0)
            Pause(IDLE_SLEEP);
    }
}

void CTagMonitorThread::NoteResult(const std::string& strEndpoint, int nResult) {
    // Stop Monitor clears the flag before it tells the runtime to end, so a call that the stop cut
    // short finds it cleared.
    if (nResult != 0 && (m_bStop || !g_bMonitoring))
        return;
    // The detailed record is used only if its code matches this call. If it holds 5 and the call
    // returned 7, a plain record with 7 is passed on instead.
    ws::CallFailure result = ws::LastCallFailure();
    if (result.result != nResult) // a client other than the web-service helpers
        result = ws::CallFailure{nResult};
    m_Link.OnCallResult(strEndpoint, result);
}

bool CTagMonitorThread::ReadAndApply(const CPollList& list, std::size_t nFirst, std::size_t nCount) {
    const std::vector<std::string> names(list.itemNames.begin() + static_cast<std::ptrdiff_t>(nFirst),
                                         list.itemNames.begin() +
                                             static_cast<std::ptrdiff_t>(nFirst + nCount));
    std::vector<ws::ItemReading> readings;
    const std::string strEndpoint = Endpoint();
    const int nResult = m_Client.Read(strEndpoint, names, readings);
    NoteResult(strEndpoint, nResult);
    if (nResult != 0)
        return false;

    // Monitoring may have been switched off or the document closed while the request ran, so both
    // are tested again under the lock. The values are then dropped, but the result stays true
    // because the call itself succeeded.
    std::lock_guard<std::recursive_mutex> guard(ModelLock());
    if (!g_bMonitoring || !g_pDoc)
        return true;
    const bool bPointersValid = TagDestructionCount() == list.nDestroyedAt;
    std::unordered_map<std::string_view, std::size_t> byName; // built only when replies come out of order
    for (std::size_t i = 0; i < readings.size(); ++i) {
        const ws::ItemReading& reading = readings[i];
        // An item that came back without a value leaves its tag with the old value and quality.
        if (!reading.value)
            continue;
        CTag* pTag = nullptr;
        if (bPointersValid) {
            // nCount stands for "not found". Indexes here count within the batch: with nFirst 101,
            // a reading that matches names[3] belongs to list.tags[104].
            std::size_t nIndex = nCount;
            if (i < nCount && names[i] == reading.itemName) {
                nIndex = i;
            } else {
                // The keys are views into names, which must stay unchanged while the map is in
                // use. For a name listed twice, emplace keeps the first index.
                if (byName.empty())
                    for (std::size_t j = 0; j < nCount; ++j)
                        byName.emplace(names[j], j);
                auto it = byName.find(reading.itemName);
                if (it != byName.end())
                    nIndex = it->second;
            }
            if (nIndex < nCount)
                pTag = list.tags[nFirst + nIndex];
        } else {
            pTag = g_pDoc->ResolveTagPath(QString::fromStdString(reading.itemName));
        }
        if (!pTag)
            continue;
        const QString strValue = QString::fromStdString(*reading.value);
        // An unchanged value and quality leave the tag as it is: no time text to build.
        if (pTag->GetQuality() == reading.quality && pTag->GetRawValue() == strValue)
            continue;
        CTagValueItem(QString::fromStdString(reading.itemName), strValue, reading.quality, reading.timestamp)
            .ApplyTo(*pTag);
    }
    return true;
}

int CTagMonitorThread::PollShownTags() {
    if (!m_bViewVisible)
        return 0;
    std::shared_ptr<const CPollList> pList;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        pList = m_pShown;
    }
    if (!pList)
        return 0;
    int nSent = 0;
    // With 250 tags the batches start at 0, 101 and 202 and hold 101, 101 and 48 items. A failed
    // batch still counts as sent, and the next one is tried after the pause.
    for (std::size_t nFirst = 0; nFirst < pList->itemNames.size() && !m_bStop; nFirst += MONITOR_BATCH_SIZE) {
        const std::size_t nCount = std::min(MONITOR_BATCH_SIZE, pList->itemNames.size() - nFirst);
        ReadAndApply(*pList, nFirst, nCount);
        ++nSent;
        if (!Pause(std::chrono::milliseconds(m_nPauseMs.load())))
            break;
    }
    return nSent;
}

int CTagMonitorThread::PollStatusAndInternalTags() {
    if (!m_bInternalTagsVisible)
        return 0;
    CPollList list;
    {
        // The destruction count and the pointers are taken under the same lock, so they describe
        // the same state of the document. The block ends before the request, which runs unlocked.
        std::lock_guard<std::recursive_mutex> guard(ModelLock());
        if (!g_pDoc)
            return 0;
        list.nDestroyedAt = TagDestructionCount();
        // Status tags carry their full item name; variables are addressed by their name.
        auto add = [&list](CTag* pTag) {
            list.tags.push_back(pTag);
            list.itemNames.push_back(pTag->m_strName.toStdString());
        };
        for (CNode* pDriver : g_pDoc->m_Drivers)
            for (CNode* pChannel : pDriver->m_Children)
                for (CNode* pDevice : pChannel->m_Children)
                    if (CTag* pStatus = static_cast<CDevice*>(pDevice)->GetStatusTag())
                        add(pStatus);
        for (CTag* pTag : g_pDoc->m_VarDevice.m_Tags)
            add(pTag);
    }
    if (list.itemNames.empty())
        return 0;
    ReadAndApply(list, 0, list.itemNames.size());
    Pause(std::chrono::milliseconds(m_nPauseMs.load()));
    return 1;
}

int CTagMonitorThread::PollFrameLog() {
    const std::string strEndpoint = Endpoint();
    const int nPosition = g_nFrameLogPosition;
    std::vector<ws::AlarmEntry> entries;
    const int nResult = m_Client.GetAlarmList(strEndpoint, nPosition, entries);
    NoteResult(strEndpoint, nResult);
    // After a failed call the position stays where it was, so the next pass asks for the same
    // entries again.
    if (nResult == 0) {
        for (const ws::AlarmEntry& entry : entries) {
            CLogMessageItem item;
            CLocalTime time;
            // An entry without a positive time is stamped with the time it is handled here.
            if (entry.activeTime > 0) {
                const std::time_t t = static_cast<std::time_t>(entry.activeTime);
                time.SetTime(&t);
            } else {
                time.SetNow();
            }
            item.m_strTime = time.Format(false);
            item.m_strSource = QString::fromStdString(entry.source);
            item.m_strMessage = QString::fromStdString(entry.message);
            item.Execute();
        }
        // A Start Monitor during the request set the position back to 0; the entries counted then
        // belong to the old run.
        int nExpected = nPosition;
        // With position 40 and 5 entries, 45 is stored only if the counter still reads 40; if it
        // was reset to 0 meanwhile, it stays 0.
        g_nFrameLogPosition.compare_exchange_strong(nExpected, nPosition + static_cast<int>(entries.size()));
    }
    Pause(std::chrono::milliseconds(m_nPauseMs.load()));
    return 1;
}
