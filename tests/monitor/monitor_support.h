// Shared set-up of the monitor tests: a profile of the test's own, a fresh registry and event log, a
// document loaded from a generated project, and a recording client that answers as the test says.
#pragma once

#include "monitor_client.h"

#include "doc.h"
#include "event_log.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// A project with one device "Drv.Net.Dev" holding nTags analog tags "T0000" ... and nVariables internal
// variables "V0" ...
QByteArray MakeProject(int nTags, int nVariables = 0);

class FakeClient : public IMonitorClient {
public:
    int Read(const std::string& strEndpoint, const std::vector<std::string>& itemNames,
             std::vector<ombrelux::webservice::ItemReading>& readings) override;
    int GetAlarmList(const std::string& strEndpoint, int nPosition,
                     std::vector<ombrelux::webservice::AlarmEntry>& entries) override;
    int Write(const std::string& strEndpoint, const std::string& strItemName, const std::string& strValue,
              std::vector<ombrelux::webservice::WrittenItem>& replied) override;

    // Answers; by default every read item gets value "1" with good quality, the frame log is empty and
    // every write is accepted.
    std::function<int(const std::vector<std::string>&, std::vector<ombrelux::webservice::ItemReading>&)>
        onRead;
    std::function<int(int, std::vector<ombrelux::webservice::AlarmEntry>&)> onAlarms;
    std::function<int(const std::string&, const std::string&,
                      std::vector<ombrelux::webservice::WrittenItem>&)>
        onWrite;

    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::vector<std::string>> reads; // item names of each Read
    std::vector<int> alarmPositions;
    std::vector<std::string> writes; // "name=value"
    std::vector<std::string> endpoints;

    // Waits until pred() holds (under the lock), at most a few seconds; false on time-out.
    bool WaitUntil(const std::function<bool()>& pred);
};

class MonitorTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Loads the project into the document.
    void Load(const QByteArray& project);
    QStringList TakeLogTexts(int nLevel = -1);

    QTemporaryDir m_Profile;
    std::unique_ptr<CDoc> m_pDoc;
};
