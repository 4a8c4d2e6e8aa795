/*
 * Feeds the history store from the tag store's values and serves it through the four SOAP history
 * operations. Start registers the project's tags before it hooks the recorder, because the store
 * refuses samples of tags it does not know. From then on each value passes through Record, which
 * turns its UTC time into wall-clock seconds. Requests enter through the lambdas set in
 * AddHandlers: each counts itself, lets Misbehave delay or fail it, then fills a response
 * allocated in the soap context. The store does its own locking; m_Mutex here guards the last
 * query and nothing else.
 */
#include "history_role.h"

#include "tag_store.h"

#include "tag.h"
#include "text_helpers.h"

#include <chrono>
#include <ctime>
#include <thread>

using ombrelux::webservice::NewSoapString;

namespace {

HistoryItem* NewHistoryItem(struct soap* soap, const CHistoryRow& row) {
    // The soap context owns the item, so no caller deletes it. Null means out of memory, which the
    // handlers answer with SOAP_EOM.
    HistoryItem* pItem = soap_new_HistoryItem(soap);
    if (!pItem)
        return nullptr;
    pItem->ItemName = NewSoapString(soap, row.strItemName);
    pItem->DataType = NewSoapString(soap, row.strDataType);
    pItem->Value = NewSoapString(soap, row.strValue);
    pItem->Quality = NewSoapString(soap, row.strQuality);
    pItem->TimeStamp = NewSoapString(soap, row.strTimeStamp);
    return pItem;
}

// Counts an answer when the handler returns, whatever it returns.
struct CAnswerCount {
    // A reference, as the count outlives the handler. Each handler declares this object first, so
    // that fault and out-of-memory returns are counted too.
    std::atomic<int>& nAnswered;
    ~CAnswerCount() { ++nAnswered; }
};

// The wall-clock time of the runtime's clock at nTime (seconds since 1970, UTC), counted as seconds
// since 1970 without a time-zone shift, as the store keeps its times.
int64_t WallClock(std::int64_t nTime) {
    const std::time_t t = static_cast<std::time_t>(nTime);
    std::tm local{};
    localtime_r(&t, &local);
    // timegm reads the local fields as if they were UTC, which leaves the zone offset in the
    // result: two hours ahead of UTC, nTime 0 breaks down to 02:00:00 and gives 7200. In the hour
    // repeated when clocks go back, two different times give the same result.
    return static_cast<int64_t>(timegm(&local));
}

std::string QualityText(int nQuality) {
    if (nQuality == QUALITY_GOOD)
        return "Good";
    // A code that is neither good nor bad reads as Uncertain.
    return nQuality == QUALITY_BAD ? "Bad" : "Uncertain";
}

} // namespace

// The recorder hooked by Start captures this, so it must be gone before the members are. The tag
// store therefore has to outlive the role.
CHistoryRole::~CHistoryRole() {
    Stop();
}

bool CHistoryRole::Start() {
    if (!m_pRecorded)
        return true;
    for (const CRuntimeTag& tag : m_pRecorded->Tags()) {
        // The tag goes in before its first sample. The empty field is the unit. Values already
        // held under that name, such as those from a seed file, stay.
        m_Store.AddTag({tag.strItemName, DataTypeName(tag.nDataType).toStdString(), {}, tag.strDescription});
        if (tag.bHasValue) // a device tag's history begins with its first value
            Record(tag);
    }
    m_pRecorded->SetHistoryRecorder([this](const CRuntimeTag& tag) { Record(tag); });
    return true;
}

// Adds the tags of the project now loaded. Tags of the former project stay in the store with their
// values, and the recorder stays hooked as it was.
void CHistoryRole::ProjectChanged() {
    if (!m_pRecorded)
        return;
    for (const CRuntimeTag& tag : m_pRecorded->Tags())
        m_Store.AddTag({tag.strItemName, DataTypeName(tag.nDataType).toStdString(), {}, tag.strDescription});
}

void CHistoryRole::Stop() {
    if (m_pRecorded)
        m_pRecorded->SetHistoryRecorder(nullptr);
}

bool CHistoryRole::SaveNow(const std::string& strItemName) {
    CTagReading reading;
    if (!m_pRecorded || !m_pRecorded->Read(strItemName, reading))
        return false;
    if (!reading.bHasValue)
        return true; // nothing read yet: no value to keep
    CRuntimeTag tag;
    tag.strItemName = strItemName;
    tag.strValue = std::move(reading.strValue);
    tag.nQuality = reading.nQuality;
    // The sample carries the time of the save, not that of the reading, so saving an unchanged
    // value twice gives two samples.
    tag.nTime = std::time(nullptr);
    Record(tag);
    return true;
}

void CHistoryRole::Record(const CRuntimeTag& tag) {
    // The store drops the sample when it has no such tag; the result is not passed on.
    m_Store.AddSample(tag.strItemName, {WallClock(tag.nTime), tag.strValue, QualityText(tag.nQuality)});
}

int CHistoryRole::Misbehave(struct soap* soap) {
    // The wait comes before the fault, so with both knobs set the fault arrives late. A handler
    // must return at once on any result other than SOAP_OK.
    if (const int nDelay = m_Knobs.nAnswerDelayMs; nDelay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(nDelay));
    if (m_Knobs.bFault)
        return soap_receiver_fault(soap, "history store unavailable", nullptr);
    return SOAP_OK;
}

void CHistoryRole::Remember(const CHistoryQuerySeen& query) {
    std::lock_guard lock(m_Mutex);
    // Called once per query, so a request with several queries leaves its last one here.
    m_LastQuery = query;
}

std::optional<CHistoryQuerySeen> CHistoryRole::LastQuery() const {
    std::lock_guard lock(m_Mutex);
    return m_LastQuery;
}

void CHistoryRole::AddHandlers(ombrelux::webservice::XmlDaHandlers& handlers, CCommandTable&) {
    handlers.onGetBrowseList = [this](struct soap* soap, const GetBrowseList&,
                                      GetBrowseListResponse& response) {
        CAnswerCount count{m_nAnswered};
        if (const int nResult = Misbehave(soap); nResult != SOAP_OK)
            return nResult;
        response.GetBrowseListResult = soap_new_BrowserItemList(soap);
        if (!response.GetBrowseListResult)
            return soap->error = SOAP_EOM;
        // Tags returns a copy, so the store is not locked while the answer is built.
        for (const CHistoryTagInfo& tag : m_Store.Tags()) {
            BrowserItem* pItem = soap_new_BrowserItem(soap);
            if (!pItem)
                return soap->error = SOAP_EOM;
            pItem->ItemName = NewSoapString(soap, tag.strItemName);
            pItem->DataType = NewSoapString(soap, tag.strDataType);
            pItem->Unit = NewSoapString(soap, tag.strUnit);
            pItem->Description = NewSoapString(soap, tag.strDescription);
            response.GetBrowseListResult->Items.push_back(pItem);
        }
        return SOAP_OK;
    };
    handlers.onGetHistoryList = [this](struct soap* soap, const GetHistoryList& request,
                                       GetHistoryListResponse& response) {
        CAnswerCount count{m_nAnswered};
        if (const int nResult = Misbehave(soap); nResult != SOAP_OK)
            return nResult;
        response.GetHistoryListResult = soap_new_HistoryItemList(soap);
        if (!response.GetHistoryListResult)
            return soap->error = SOAP_EOM;
        auto& items = response.GetHistoryListResult->Items;
        // All queries of a request share one answer list, their rows following in request order.
        // An entry without an item name is skipped, and an unknown tag adds no rows; neither is a
        // fault.
        for (const HistoryQuery* pQuery : request.History) {
            if (!pQuery || !pQuery->ItemName)
                continue;
            // Noted before the store is asked, so a query for an unknown tag is remembered as
            // well.
            Remember({*pQuery->ItemName, static_cast<int64_t>(pQuery->StartTime),
                      static_cast<int64_t>(pQuery->EndTime), pQuery->NumValues, pQuery->IncludeBounds});
            for (const CHistoryRow& row : m_Store.Query(*pQuery->ItemName, pQuery->StartTime, pQuery->EndTime,
                                                        pQuery->NumValues, pQuery->IncludeBounds)) {
                HistoryItem* pItem = NewHistoryItem(soap, row);
                if (!pItem)
                    return soap->error = SOAP_EOM;
                items.push_back(pItem);
            }
        }
        if (m_Knobs.bOtherItemMixedIn) {
            HistoryItem* pItem =
                NewHistoryItem(soap, {kOtherItemName, "Float", "99", "Good",
                                      FormatWallClock(static_cast<int64_t>(std::time(nullptr)))});
            if (!pItem)
                return soap->error = SOAP_EOM;
            // The foreign value goes into the middle: at index 2 of five rows, or as the sole row
            // of an empty answer.
            items.insert(items.begin() + static_cast<std::ptrdiff_t>(items.size() / 2), pItem);
        }
        return SOAP_OK;
    };
    handlers.onDeleteHistoryList = [this](struct soap* soap, const DeleteHistoryList& request,
                                          DeleteHistoryListResponse& response) {
        CAnswerCount count{m_nAnswered};
        if (const int nResult = Misbehave(soap); nResult != SOAP_OK)
            return nResult;
        response.DeleteHistoryListResult = soap_new_TagList(soap);
        if (!response.DeleteHistoryListResult)
            return soap->error = SOAP_EOM;
        for (const SQLQuery* pQuery : request.SQL) {
            if (!pQuery || !pQuery->ItemName)
                continue;
            // A delete has no value limit and no bounds, hence 0 and false.
            Remember({*pQuery->ItemName, static_cast<int64_t>(pQuery->StartTime),
                      static_cast<int64_t>(pQuery->EndTime), 0, false});
            // A tag the store knows is reported as done, also when the range held no values.
            if (m_Store.Delete(*pQuery->ItemName, pQuery->StartTime, pQuery->EndTime) >= 0)
                response.DeleteHistoryListResult->Items.push_back(*pQuery->ItemName);
        }
        return SOAP_OK;
    };
    handlers.onDeleteAllHistory = [this](struct soap* soap, const DeleteAllHistory& request,
                                         DeleteAllHistoryResponse& response) {
        CAnswerCount count{m_nAnswered};
        if (const int nResult = Misbehave(soap); nResult != SOAP_OK)
            return nResult;
        response.DeleteAllHistoryResult = soap_new_TagList(soap);
        if (!response.DeleteAllHistoryResult)
            return soap->error = SOAP_EOM;
        // Only a missing ItemName clears every tag. One that is present is looked up as a name,
        // and if the store does not know it the answer lists nothing.
        std::optional<std::string> itemName;
        if (request.ItemName)
            itemName = *request.ItemName;
        response.DeleteAllHistoryResult->Items = m_Store.Clear(itemName);
        return SOAP_OK;
    };
}
