// The web-service calls of the monitor and the write queue, and the endpoint they go to. The studio
// uses the web-service helpers; tests give a recording fake.
#pragma once

#include "XmlDaCalls.h"

#include <string>
#include <vector>

class IMonitorClient {
public:
    virtual ~IMonitorClient() = default;
    // The items in the order given, in one Read request (or as few as fit the server's bounds on a
    // request); 0 or the engine's code.
    virtual int Read(const std::string& strEndpoint, const std::vector<std::string>& itemNames,
                     std::vector<ombrelux::webservice::ItemReading>& readings) = 0;
    // The frame-log entries behind nPosition.
    virtual int GetAlarmList(const std::string& strEndpoint, int nPosition,
                             std::vector<ombrelux::webservice::AlarmEntry>& entries) = 0;
    // One Write of one item.
    virtual int Write(const std::string& strEndpoint, const std::string& strItemName,
                      const std::string& strValue,
                      std::vector<ombrelux::webservice::WrittenItem>& replied) = 0;
};

// The client of the web-service helpers, with the given time-outs of every call.
class CWebServiceClient : public IMonitorClient {
public:
    explicit CWebServiceClient(ombrelux::webservice::CallOptions options = {}) : m_Options(options) {}
    int Read(const std::string& strEndpoint, const std::vector<std::string>& itemNames,
             std::vector<ombrelux::webservice::ItemReading>& readings) override;
    int GetAlarmList(const std::string& strEndpoint, int nPosition,
                     std::vector<ombrelux::webservice::AlarmEntry>& entries) override;
    int Write(const std::string& strEndpoint, const std::string& strItemName, const std::string& strValue,
              std::vector<ombrelux::webservice::WrittenItem>& replied) override;

private:
    ombrelux::webservice::CallOptions m_Options;
};

// The client the studio's monitor and queue use unless told otherwise (web-service helpers with the
// binding's time-outs).
IMonitorClient& DefaultMonitorClient();

// The web-server port of the local runtime by the port choice of the server settings: 1 gives 81, 2
// gives 8080, any other value 80.
int LocalRuntimePort(int nWhichPort);

// The endpoint of every monitor request, built anew for each: in Local PC mode the local runtime at
// "http://127.0.0.1[:port]/soap" by the port choice; in Remote GateWay mode "http://<gateway>/soap" with
// the document's gateway address (which may carry a port). Any thread; the address is read under the
// model lock.
std::string GetServiceUrl();
