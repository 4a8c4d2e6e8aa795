/*
 * Generates small project texts and records the calls the monitor makes, so that tests can poll
 * without a gateway. Each client call is first noted under the lock, then announced to waiters,
 * and only then answered by the test's callback or a default. The fixture resets the global
 * monitoring state and the event log around each test, since these outlive a single document.
 */
#include "monitor_support.h"

#include "tag.h"

#include <QSettings>

namespace ws = ombrelux::webservice;

QByteArray MakeProject(int nTags, int nVariables) {
    QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                      "<Ombre GatewayIP=\"127.0.0.1\" WhichPort=\"1\">\r\n"
                      "<Driver ID=\"1\" Name=\"Drv\" PluginName=\"BACnetIP\" PluginType=\"1\"><Channels>"
                      "<Channel ID=\"2\" Name=\"Net\"><Devices><Device ID=\"3\" Name=\"Dev\"><Tags>\r\n";
    // Tag 7 becomes ID 17, item "T0007" and address 7; IDs 1 to 3 belong to the driver, channel
    // and device above.
    for (int i = 0; i < nTags; ++i)
        text += QStringLiteral("<Tag ID=\"%1\" ItemID=\"T%2\" RegisterID=\"3\" Address=\"%3\" DataType=\"6\" "
                               "BacnetType=\"2\" BacnetAddr=\"%3\" Writable=\"1\" />\r\n")
                    .arg(10 + i)
                    .arg(i, 4, 10, QLatin1Char('0'))
                    .arg(i)
                    .toUtf8();
    text += "</Tags></Device></Devices></Channel></Channels></Driver>\r\n<Vars>\r\n";
    for (int i = 0; i < nVariables; ++i)
        text += QStringLiteral(
                    "<Tag ID=\"%1\" ItemID=\"V%2\" DataType=\"6\" BacnetType=\"2\" BacnetAddr=\"%3\" />\r\n")
                    .arg(100000 + i)
                    .arg(i)
                    .arg(900 + i)
                    .toUtf8();
    text += "</Vars>\r\n</Ombre>\r\n";
    return text;
}

int FakeClient::Read(const std::string& strEndpoint, const std::vector<std::string>& itemNames,
                     std::vector<ws::ItemReading>& readings) {
    {
        std::lock_guard<std::mutex> guard(lock);
        reads.push_back(itemNames);
        endpoints.push_back(strEndpoint);
    }
    changed.notify_all();
    // The callback runs with the lock released, so it may take its time or use the lock itself.
    // Its return value is the call's result, and a waiter may already have seen the call before it
    // is answered.
    if (onRead)
        return onRead(itemNames, readings);
    for (const std::string& name : itemNames)
        readings.push_back({name, std::string("1"), 14, std::nullopt});
    return 0;
}

int FakeClient::GetAlarmList(const std::string& strEndpoint, int nPosition,
                             std::vector<ws::AlarmEntry>& entries) {
    {
        std::lock_guard<std::mutex> guard(lock);
        alarmPositions.push_back(nPosition);
        endpoints.push_back(strEndpoint);
    }
    changed.notify_all();
    return onAlarms ? onAlarms(nPosition, entries) : 0;
}

int FakeClient::Write(const std::string& strEndpoint, const std::string& strItemName,
                      const std::string& strValue, std::vector<ws::WrittenItem>& replied) {
    {
        std::lock_guard<std::mutex> guard(lock);
        writes.push_back(strItemName + "=" + strValue);
        endpoints.push_back(strEndpoint);
    }
    changed.notify_all();
    if (onWrite)
        return onWrite(strItemName, strValue, replied);
    replied.push_back({strItemName, std::string()});
    return 0;
}

bool FakeClient::WaitUntil(const std::function<bool()>& pred) {
    std::unique_lock<std::mutex> guard(lock);
    // The predicate is evaluated with the lock held, so it must not take the lock again. Only a
    // client call wakes the wait early.
    return changed.wait_for(guard, std::chrono::seconds(10), pred);
}

void MonitorTest::SetUp() {
    ASSERT_TRUE(m_Profile.isValid());
    // Comes first because the path does not affect QSettings objects that already exist.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_Profile.path());
    InitInstanceRegistry();
    DrainEventLog();
    g_bMonitoring = 0;
    g_bLocalMode = 0;
    g_nFrameLogPosition = 0;
    m_pDoc = std::make_unique<CDoc>();
}

void MonitorTest::TearDown() {
    g_bMonitoring = 0;
    m_pDoc.reset();
    DrainEventLog();
}

void MonitorTest::Load(const QByteArray& project) {
    QString strError;
    // A failed load leaves only this function; the calling test runs on.
    ASSERT_TRUE(m_pDoc->LoadProjectText(project, &strError)) << strError.toStdString();
}

QStringList MonitorTest::TakeLogTexts(int nLevel) {
    QStringList texts;
    // Draining empties the whole log, so lines of other levels are dropped too and a second call
    // does not find them.
    for (const CEventLogLine& line : DrainEventLog())
        if (nLevel < 0 || line.nLevel == nLevel)
            texts << line.strText;
    return texts;
}
