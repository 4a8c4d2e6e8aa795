// The OPC XML-DA client driver (see opc_driver.h).
#include "opc_driver.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace ws = ombrelux::webservice;

namespace {

// Polls and writes OPC XML-DA items through SOAP calls and converts between the server's value
// texts and the engine's raw values. Ok from Open means that the address gave an endpoint, not
// that a server answered; a dead server shows in Read or Write. When a call fails as a whole the
// method's result says so, while in Read an item that fails marks only its own CRawValue. The
// canceller set into the options is checked after a call, so that a stopping channel is not
// reported as a server failure.
constexpr int kSoapTcpError = 28;

bool IsTextType(int nDataType) {
    return nDataType == kTypeString || nDataType == kTypeTime;
}

// A value text of the server as the engine takes it: a number (true and false as 1 and 0) for a numeric
// tag, the text itself for a string or time tag.
bool ToRaw(const CPollPoint& point, const std::string& strText, CRawValue& raw) {
    // Texts pass unchanged, blanks included; trimming is for numbers only.
    if (IsTextType(point.nDataType)) {
        raw.eKind = CRawValue::EKind::Text;
        raw.strText = strText;
        return true;
    }
    std::string_view text(strText);
    // The cast matters: isspace is undefined for a negative char, which a non-ASCII byte can be.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    raw.eKind = CRawValue::EKind::Number;
    // The length is compared first because a string_view has no terminator to stop the comparison,
    // and so that longer words do not match.
    if (text.size() == 4 && strncasecmp(text.data(), "true", 4) == 0) {
        raw.dNumber = 1;
        return true;
    }
    if (text.size() == 5 && strncasecmp(text.data(), "false", 5) == 0) {
        raw.dNumber = 0;
        return true;
    }
    // from_chars takes a minus sign but no plus: without this step "+12.5" would fail.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), raw.dNumber);
    // The whole text must be used up, so "12 V" fails at the blank. from_chars also reads "inf"
    // and "nan", which isfinite turns away.
    return ec == std::errc() && p == text.data() + text.size() && !text.empty() && std::isfinite(raw.dNumber);
}

std::string NumberText(double d) {
    // Whole numbers go out without a point or exponent: 42.0 becomes "42". Below 9.0e15 a double
    // holds every whole number exactly, and the cast to long long cannot overflow.
    if (d == std::floor(d) && std::fabs(d) < 9.0e15)
        return std::to_string(static_cast<long long>(d));
    char szText[32];
    const auto result = std::to_chars(szText, szText + sizeof szText, d); // shortest exact form
    // to_chars writes no terminator, so the end comes from result.ptr.
    return std::string(szText, result.ptr);
}

} // namespace

// Must follow the failed call directly, before another call replaces the last failure it asks for.
// pFault may be null, and is set true only for a fault that came without a timeout.
std::string COpcDriver::CallFailureText(int nResult, bool* pFault) {
    const ws::CallFailure failure = ws::LastCallFailure();
    if (pFault)
        *pFault = !failure.fault.empty() && !failure.timedOut;
    if (!failure.fault.empty() && !failure.timedOut)
        return "SOAP fault: " + failure.fault;
    // A timeout wins over fault text that came with it, so Read and Write treat it as a silent
    // server and not as a refusal.
    if (failure.timedOut)
        return "no answer in time";
    // Either sign is enough: the TCP error code alone, or a system error with any code, whose text
    // is then added.
    if (nResult == kSoapTcpError || failure.systemError != 0)
        return std::string("no connection") +
               (failure.systemError != 0 ? std::string(" (") + std::strerror(failure.systemError) + ")" : std::string());
    if (nResult == -1)
        return "the connection ended before the answer was complete";
    // Results in the HTTP range are shown as a status, such as 404; the TCP code 28 was dealt with
    // above.
    if (nResult >= 100 && nResult < 600)
        return "HTTP status " + std::to_string(nResult);
    return "SOAP error " + std::to_string(nResult);
}

EFieldResult COpcDriver::Open(const CChannelConfig& config, CFieldLog& log) {
    m_pLog = &log;
    m_strChannel = config.strName;
    m_strEndpoint = ws::ChannelEndpoint(config.strAddress, config.nPort);
    if (m_strEndpoint.empty()) {
        // A blank address gets its own message, as quoting it would show nothing useful.
        if (config.strAddress.find_first_not_of(" \t") == std::string::npos)
            log.Error(config.strName + ": no server address");
        else
            log.Error(config.strName + ": '" + config.strAddress +
                      "' is no server address (http://host:port/path, or a host and port)");
        return EFieldResult::NotOpen;
    }
    // At least 10 ms, so a zero or negative setting does not reach the options. Connecting,
    // sending and receiving each get the whole time, so one call may last longer than nTimeoutMs.
    const std::chrono::milliseconds timeout(std::max(config.nTimeoutMs, 10));
    m_Options.connectTimeout = timeout;
    m_Options.sendTimeout = timeout;
    m_Options.receiveTimeout = timeout;
    m_Options.canceller = m_pCanceller;
    log.Info(config.strName + ": OPC XML-DA server " + m_strEndpoint);
    return EFieldResult::Ok;
}

EFieldResult COpcDriver::Read(const CPollBlock& block, std::span<CRawValue> values) {
    if (!block.pDevice)
        return EFieldResult::NotSupported;
    const std::string& strDevice = block.pDevice->strName;
    // The names and readings keep their room from poll to poll.
    std::vector<std::string>& names = m_Names;
    names.resize(block.points.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        names[i].assign(block.points[i].strAddress);
    const std::string strWhat = strDevice + " Read " + std::to_string(names.size()) + " items";
    m_pLog->Frame(true, strWhat, {});
    std::vector<ws::ItemReading>& readings = m_Readings;
    readings.clear();
    const int nResult = ws::ReadAllItems(m_strEndpoint, names, readings, m_Options);
    // Tested before nResult, since a cancelled call can look like a lost connection and would be
    // logged as one.
    if (m_pCanceller->IsCancelled())
        return EFieldResult::Timeout; // the channel stops: nothing to say of the server
    if (nResult != 0) {
        bool bFault = false;
        const std::string strFailure = CallFailureText(nResult, &bFault);
        if (bFault) {
            // The server refuses the call: it is there, its values are not. Said once until it changes.
            std::string& strLogged = m_ReadFaults[strDevice];
            if (strFailure != strLogged)
                m_pLog->Error(strWhat + ": " + strFailure);
            strLogged = strFailure;
            return EFieldResult::Refused;
        }
        m_pLog->Error(strWhat + ": " + strFailure);
        return EFieldResult::Timeout; // no usable answer: the server counts as gone
    }
    // Forgotten after a good read, so the same fault is logged again if it returns later.
    m_ReadFaults.erase(strDevice);
    m_pLog->Frame(false, strWhat, {});
    // By the item names the reply gives; a reply without names in the order asked. A reply that names
    // its items in the order asked (the usual one) is matched without the index.
    bool bNamed = false, bInOrder = readings.size() == block.points.size();
    for (std::size_t i = 0; i < readings.size(); ++i) {
        bNamed = bNamed || !readings[i].itemName.empty();
        bInOrder = bInOrder && readings[i].itemName == block.points[i].strAddress;
    }
    // The keys are views into the names held by m_Readings, which must not change while the map is
    // in use. Of two readings with the same name the first is kept.
    std::unordered_map<std::string_view, const ws::ItemReading*> byName;
    if (bNamed && !bInOrder)
        for (const ws::ItemReading& reading : readings)
            if (!reading.itemName.empty())
                byName.emplace(reading.itemName, &reading);
    for (std::size_t i = 0; i < block.points.size() && i < values.size(); ++i) {
        const CPollPoint& point = block.points[i];
        const ws::ItemReading* pReading = nullptr;
        // By position only if the names agree or there are none and the counts match. Three
        // unnamed readings for four points cannot be assigned, so all four become BadAnswer.
        if (bInOrder || (!bNamed && readings.size() == block.points.size()))
            pReading = &readings[i];
        else if (const auto it = byName.find(point.strAddress); it != byName.end())
            pReading = it->second;
        CRawValue& raw = values[i];
        if (!pReading) {
            raw.result = EFieldResult::BadAnswer;
            continue;
        }
        // Looked at before the value, so a value sent along with an error is not used.
        if (ws::IsErrorResult(pReading->resultId)) {
            raw.result = EFieldResult::IllegalAddress;
            // The result code is part of the key: an item's error is logged once, and again only
            // when the code changes to a new one.
            if (m_Reported.insert(strDevice + " " + point.strAddress + " " + pReading->resultId).second)
                m_pLog->Error(strDevice + ": item '" + point.strAddress + "': " + pReading->resultId);
            continue;
        }
        // A missing value and a text that is no number for a numeric tag end the same way, and the
        // server's quality is not taken over.
        if (!pReading->value || !ToRaw(point, *pReading->value, raw)) {
            raw.result = EFieldResult::BadAnswer;
            continue;
        }
        raw.nQuality = pReading->quality;
    }
    return EFieldResult::Ok;
}

// Matches ToRaw: tags read as text are also written as text.
CRawValue::EKind COpcDriver::WriteKind(const CPollPoint& point, bool) const {
    return IsTextType(point.nDataType) ? CRawValue::EKind::Text : CRawValue::EKind::Number;
}

EFieldResult COpcDriver::Write(const CWriteRequest& write) {
    m_strLastError.clear();
    if (!write.pDevice)
        return EFieldResult::NotSupported;
    // A text value goes out as it is, whatever the tag's type. For numbers, a Boolean tag gets 1
    // for anything but zero, so 5 is sent as "1", while other tags send 2.5 as "2.5".
    const std::string strValue = write.value.eKind == CRawValue::EKind::Text ? write.value.strText
                                 : write.point.nDataType == kTypeBoolean   ? (write.value.dNumber != 0 ? "1" : "0")
                                                                           : NumberText(write.value.dNumber);
    const std::string strWhat = write.pDevice->strName + " Write '" + write.point.strAddress + "' = " + strValue;
    m_pLog->Frame(true, strWhat, {});
    std::vector<ws::WrittenItem> replied;
    const int nResult = ws::WriteItem(m_strEndpoint, write.point.strAddress, strValue, replied, m_Options);
    if (nResult != 0) {
        bool bFault = false;
        // When the channel is stopping, CallFailureText is not called and bFault stays false, so
        // the result is Timeout.
        m_strLastError = m_pCanceller->IsCancelled() ? "the runtime is stopping" : CallFailureText(nResult, &bFault);
        m_pLog->Error(strWhat + ": " + m_strLastError);
        return bFault ? EFieldResult::Refused : EFieldResult::Timeout;
    }
    m_pLog->Frame(false, strWhat, {});
    // The call can succeed although the server refused the item, so the reply's result codes
    // decide. The first error ends the check and is kept in m_strLastError.
    for (const ws::WrittenItem& item : replied)
        if (ws::IsErrorResult(item.resultId)) {
            m_strLastError = item.resultId;
            m_pLog->Error(strWhat + ": " + item.resultId);
            return EFieldResult::Refused;
        }
    return EFieldResult::Ok;
}

// The factory makes a new driver each time, so endpoint, buffers and logged faults are not shared
// between channels.
void RegisterOpcDriver() {
    RegisterFieldDriver(kOpcPluginName, [] { return std::make_unique<COpcDriver>(); });
}
