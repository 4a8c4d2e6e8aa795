/*
 * Forwards the monitor's calls to the web-service helpers with the client's own options, and
 * builds the service endpoint from the current mode, port choice and document.
 */
#include "monitor_client.h"

#include "doc.h"
#include "server_settings.h"

#include <mutex>

namespace ws = ombrelux::webservice;

int CWebServiceClient::Read(const std::string& strEndpoint, const std::vector<std::string>& itemNames,
                            std::vector<ws::ItemReading>& readings) {
    return ws::ReadAllItems(strEndpoint, itemNames, readings, m_Options);
}

int CWebServiceClient::GetAlarmList(const std::string& strEndpoint, int nPosition,
                                    std::vector<ws::AlarmEntry>& entries) {
    return ws::GetAlarmList(strEndpoint, nPosition, entries, m_Options);
}

int CWebServiceClient::Write(const std::string& strEndpoint, const std::string& strItemName,
                             const std::string& strValue, std::vector<ws::WrittenItem>& replied) {
    return ws::WriteItem(strEndpoint, strItemName, strValue, replied, m_Options);
}

IMonitorClient& DefaultMonitorClient() {
    static CWebServiceClient client;
    return client;
}

int LocalRuntimePort(int nWhichPort) {
    return WebServerPort(nWhichPort);
}

std::string GetServiceUrl() {
    if (g_bLocalMode) {
        // Port 80 is left out as the HTTP default; 8080 puts ":8080" after the host.
        const int nPort = LocalRuntimePort(TheServerSettings().m_nWhichPort);
        return nPort == 80 ? std::string("http://127.0.0.1/soap")
                           : "http://127.0.0.1:" + std::to_string(nPort) + "/soap";
    }
    QString strAddress;
    {
        // The document pointer is tested and its address copied under one lock, and the URL is
        // built after the release. Without a document the address stays empty and the URL has no
        // host.
        std::lock_guard<std::recursive_mutex> guard(ModelLock());
        if (g_pDoc)
            strAddress = g_pDoc->m_strGatewayIP;
    }
    return "http://" + strAddress.toStdString() + "/soap";
}
