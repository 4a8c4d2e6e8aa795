#include "runtime_program_role.h"

#include "frame_log.h"
#include "runtime_options.h"
#include "tag_store.h"
#include "write_path.h"

#include "XmlDaServer.h"
#include "XmlDaText.h"
#include "doc.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <utility>
#include <vector>
#include <netinet/in.h>
#include <sys/socket.h>

using ombrelux::webservice::EscapeXmlText;
using ombrelux::webservice::NewSoapString;
using ombrelux::webservice::UnescapeXmlText;
using ombrelux::webservice::XmlDaHandlers;

namespace {

// The addressee and action of the stop command that the studio sends when monitoring ends.
const char kStudioName[] = "Ombrelux";
constexpr int kStopAction = 0;
// How long a web-service Write waits for the field, for all its items together: below the studio's
// 10 s receive time-out, so that its answer arrives.
constexpr std::chrono::seconds kWriteCallLimit{8};

time_t* NewTime(struct soap* soap, std::int64_t nTime) {
    auto* p = static_cast<time_t*>(soap_malloc(soap, sizeof(time_t)));
    if (p)
        *p = static_cast<time_t>(nTime);
    return p;
}

ReplyBase* NewReplyBase(struct soap* soap, time_t received) {
    ReplyBase* p = soap_new_ReplyBase(soap);
    if (p) {
        p->RcvTime = received;
        p->ReplyTime = std::time(nullptr);
        p->ServerState = serverState__running;
    }
    return p;
}

// The peer of the request in progress is on this machine: a loopback address, or the address the
// request came in on.
bool RequestFromThisHost() {
    sockaddr_storage peer{}, local{};
    return ombrelux::webservice::XmlDaServer::RequestAddresses(peer, local) && SameHost(peer, local);
}

} // namespace

bool SameHost(const sockaddr_storage& peer, const sockaddr_storage& local) {
    if (peer.ss_family == AF_INET) {
        const auto& p = reinterpret_cast<const sockaddr_in&>(peer);
        if ((ntohl(p.sin_addr.s_addr) >> 24) == 127)
            return true;
        return local.ss_family == AF_INET &&
               p.sin_addr.s_addr == reinterpret_cast<const sockaddr_in&>(local).sin_addr.s_addr;
    }
    if (peer.ss_family == AF_INET6) {
        const auto& p = reinterpret_cast<const sockaddr_in6&>(peer);
        if (IN6_IS_ADDR_LOOPBACK(&p.sin6_addr))
            return true;
        if (IN6_IS_ADDR_V4MAPPED(&p.sin6_addr) && p.sin6_addr.s6_addr[12] == 127)
            return true;
        return local.ss_family == AF_INET6 &&
               std::memcmp(&p.sin6_addr, &reinterpret_cast<const sockaddr_in6&>(local).sin6_addr,
                           sizeof p.sin6_addr) == 0;
    }
    return false;
}

CRuntimeProgramRole::CRuntimeProgramRole(CRuntimeContext& context)
    : m_Context(context), m_Bacnet(context.tags, context.frames, context.writes) {}

namespace {

// A Read's answer is built compactly: a reply item points to the request's own name and handle (both
// live in the request's context until the answer has been written), and the reply items share one
// quality object per quality and one unknown-item result; for a Read of thousands of items this halves
// the engine's objects of the answer.
int ServeRead(CRuntimeContext& context, struct soap* soap, const Read& request, ReadResponse& response) {
    const time_t received = std::time(nullptr);
    response.ReadResult = NewReplyBase(soap, received);
    response.RItemList = soap_new_ReplyItemList(soap);
    if (!response.RItemList)
        return soap->error = SOAP_EOM;
    if (!request.ItemList)
        return SOAP_OK;
    std::string* pNoName = nullptr;
    std::string* pUnknown = nullptr;
    std::map<int, OPCQuality*> qualities;
    response.RItemList->Items.reserve(request.ItemList->Items.size());
    for (const ReadRequestItem* pItem : request.ItemList->Items) {
        if (!pItem)
            continue;
        ItemValue* pValue = soap_new_ItemValue(soap);
        if (!pValue)
            return soap->error = SOAP_EOM;
        if (!pItem->ItemName && !pNoName && !(pNoName = NewSoapString(soap, {})))
            return soap->error = SOAP_EOM;
        pValue->ItemName = pItem->ItemName ? pItem->ItemName : pNoName;
        pValue->ClientItemHandle = pItem->ClientItemHandle;
        CTagReading reading;
        if (context.tags.Read(*pValue->ItemName, reading)) {
            pValue->Value = soap_strdup(soap, EscapeXmlText(reading.strValue).c_str());
            OPCQuality*& pQuality = qualities[reading.nQuality];
            if (!pQuality && (pQuality = soap_new_OPCQuality(soap)))
                pQuality->QualityField = static_cast<enum qualityBits>(reading.nQuality);
            pValue->Quality = pQuality;
            pValue->Timestamp = NewTime(soap, reading.nTime);
        } else {
            if (!pUnknown && !(pUnknown = NewSoapString(soap, kUnknownItemResult)))
                return soap->error = SOAP_EOM;
            pValue->ResultID = pUnknown;
        }
        response.RItemList->Items.push_back(pValue);
    }
    return SOAP_OK;
}

int ServeWrite(CRuntimeContext& context, struct soap* soap, const Write& request, WriteResponse& response) {
    const time_t received = std::time(nullptr);
    response.WriteResult = NewReplyBase(soap, received);
    response.RItemList = soap_new_ReplyItemList(soap);
    if (!response.RItemList)
        return soap->error = SOAP_EOM;
    if (!request.ItemList)
        return SOAP_OK;
    // All items go to their channels at once; the call waits once. Nothing is held meanwhile that
    // another call needs: the write path and the tag store take their locks only briefly.
    std::vector<std::pair<std::string, std::string>> items;
    for (const ItemValue* pItem : request.ItemList->Items) {
        if (!pItem)
            continue;
        std::string strName = pItem->ItemName ? *pItem->ItemName : std::string();
        std::string strValue = pItem->Value ? UnescapeXmlText(pItem->Value) : std::string();
        context.frames.Add("WEB RX", " Write '" + strName + "' = " + strValue);
        items.emplace_back(std::move(strName), std::move(strValue));
    }
    const std::vector<CWriteResult> results =
        context.writes.WriteAllAndWait(items, EWriteSource::WebService, kWriteCallLimit);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string& strName = items[i].first;
        const CWriteResult& result = results[i];
        const std::string& strResult = result.strResultID;
        ItemValue* pReply = soap_new_ItemValue(soap);
        if (!pReply)
            return soap->error = SOAP_EOM;
        pReply->ItemName = NewSoapString(soap, strName);
        pReply->Timestamp = NewTime(soap, std::time(nullptr));
        if (!strResult.empty()) {
            pReply->ResultID = NewSoapString(soap, strResult);
            if (!result.strReason.empty())
                pReply->DiagnosticInfo = NewSoapString(soap, result.strReason);
            context.frames.Add("Error", "Write '" + strName + "' refused: " + strResult +
                                            (result.strReason.empty() ? "" : " (" + result.strReason + ")"));
        }
        response.RItemList->Items.push_back(pReply);
    }
    return SOAP_OK;
}

int ServeAlarmList(CRuntimeContext& context, struct soap* soap, const GetAlarmList& request, GetAlarmListResponse& response) {
    response.GetAlarmListResult = soap_new_AlarmItemList(soap);
    if (!response.GetAlarmListResult)
        return soap->error = SOAP_EOM;
    for (const CFrameEntry& entry : context.frames.After(request.nAlarmID)) {
        AlarmItem* pItem = soap_new_AlarmItem(soap);
        if (!pItem)
            return soap->error = SOAP_EOM;
        pItem->Source = NewSoapString(soap, entry.strSource);
        pItem->Message = NewSoapString(soap, entry.strMessage);
        pItem->ActiveTime = static_cast<time_t>(entry.nTime);
        response.GetAlarmListResult->Items.push_back(pItem);
    }
    return SOAP_OK;
}

int ServeStop(CRuntimeContext& context, struct soap* soap) {
    // A gateway serves its building: the stop command is the studio's Local PC stop, meant for the
    // runtime that studio started. A studio on another machine does not end the gateway, and neither
    // does one on the gateway's own PC (its Local PC restart and Stop Monitor send the command to
    // the local port, where the gateway service may be serving): the service manager stops it.
    if (context.options.bGateway) {
        const bool bLocal = RequestFromThisHost();
        context.frames.Add("Error", bLocal ? "Stop refused: a gateway service is stopped by its service manager "
                                             "(systemctl stop ombrelux-gateway), not by a studio"
                                           : "Stop refused: a gateway is not stopped from another host");
        return soap_sender_fault(soap, bLocal ? "the gateway runtime is stopped by its service manager"
                                              : "the gateway runtime is not stopped from another host",
                                 nullptr);
    }
    context.frames.Add("Information", "Stop requested by the studio");
    context.requestStop();
    return SOAP_OK;
}

} // namespace

void CRuntimeProgramRole::AddHandlers(XmlDaHandlers& handlers, CCommandTable& commands) {
    CRuntimeContext& context = m_Context;

    handlers.onRead = [&context](struct soap* soap, const Read& request, ReadResponse& response) {
        return ServeRead(context, soap, request, response);
    };

    handlers.onWrite = [&context](struct soap* soap, const Write& request, WriteResponse& response) {
        return ServeWrite(context, soap, request, response);
    };

    handlers.onGetAlarmList = [&context](struct soap* soap, const GetAlarmList& request,
                                         GetAlarmListResponse& response) {
        return ServeAlarmList(context, soap, request, response);
    };

    commands.Add(kStudioName, kStopAction, [&context](struct soap* soap) { return ServeStop(context, soap); });
}

bool CRuntimeProgramRole::Start() {
    if (!m_Context.options.bBacnet)
        return true;
    const CServerSettings& settings = m_Context.doc.Settings();
    const int nInstance =
        m_Context.options.nDeviceInstance >= 0 ? m_Context.options.nDeviceInstance : settings.m_nDeviceID;
    const int nPort = m_Context.options.nBacnetPort > 0 ? m_Context.options.nBacnetPort : settings.m_nPort;
    if (!m_Bacnet.Start(nInstance, nPort, settings.m_strModelName.toStdString())) {
        m_Context.frames.Add("Error", "The BACnet server could not be started");
        return false;
    }
    // From now on a web-service write also sets the object's present value.
    m_Context.tags.SetWriteObserver([](const CRuntimeTag& tag) { CBacnetBridge::Publish(tag); });
    return true;
}

void CRuntimeProgramRole::ProjectChanged() {
    // The server keeps running (its clients keep their objects); the objects of the new project's
    // tags get their names, texts and values.
    if (m_Bacnet.IsRunning())
        m_Bacnet.Describe();
}

void CRuntimeProgramRole::Stop() {
    m_Context.tags.SetWriteObserver(nullptr);
    m_Bacnet.Stop();
}
