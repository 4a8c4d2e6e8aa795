// The project's scripts on a runtime that polls an independent Modbus RTU slave: pymodbus (Debian's, run
// by /usr/bin/python3) on a socat pseudo-terminal pair (modbus_line.h). The runtime is the real one: its
// program role, field role and script role in a CRuntimeApp. A script copies a Modbus value into an
// internal variable, its WriteToTag reaches the slave's register without waiting for it, the field's
// refusal is logged with the script's name, a script that floods a channel with writes is refused at
// once, and a project taken over replaces the scripts while the internal variables keep their values.
#include "field_drivers.h"
#include "field_role.h"
#include "frame_log.h"
#include "modbus_line.h"
#include "runtime_app.h"
#include "runtime_options.h"
#include "runtime_program_role.h"
#include "script_role.h"
#include "tag_store.h"

#include "doc.h"
#include "program_folder.h"
#include "tag.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

using namespace std::chrono_literals;

// One slave on COM1: Stage (holding register 210), Target (211) and Unmapped (212, which the slave
// refuses with exception 2). Internal variables for the scripts. Scripts:
//  Copy    copies Stage into Copy at every cycle;
//  Writer  once Go is 1: writes Target and Unmapped and sets Done (it never waits for the field);
//  Counter counts its runs in Count.
const char kProject[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Ombre GatewayIP="127.0.0.1" ModelName="Scripts" Port="47808" DeviceID="1" WhichPort="2">
  <Driver ID="1" Name="M" PluginName="ModbusRTUClient" PluginType="2" PollingTime="100">
    <Channels>
      <Channel ID="2" Name="COM1" Port="0" Baud="19200" DataBits="8" Parity="0" Stop="0" Flow="0" TimeOut="400">
        <Devices>
          <Device StationID="1" IntervalDelay="0" WriteDelay="0" WordSwap="0" DWordSwap="0" FloatSwap="0" WordAdjacentSpan="1" WordMaxSpan="1" BitAdjacentSpan="2" BitMaxSpan="64" ID="3" Name="Boiler">
            <Tags>
              <Tag ID="4" ItemID="Stage" RegisterID="4" Address="210" DataType="2" BacnetType="1" BacnetAddr="0" Writable="1" />
              <Tag ID="5" ItemID="Target" RegisterID="4" Address="211" DataType="2" BacnetType="1" BacnetAddr="1" Writable="1" />
              <Tag ID="6" ItemID="Unmapped" RegisterID="4" Address="213" DataType="2" BacnetType="1" BacnetAddr="2" Writable="1" />
            </Tags>
          </Device>
        </Devices>
      </Channel>
    </Channels>
  </Driver>
  <Vars>
    <Tag ID="7" ItemID="$.M.COM1.Boiler.CommStatus" RegisterID="0" DataType="1" BacnetType="3" BacnetAddr="10" />
    <Tag ID="8" ItemID="Copy" DataType="2" BacnetType="2" BacnetAddr="1" Writable="1" />
    <Tag ID="9" ItemID="Go" DataType="2" BacnetType="2" BacnetAddr="2" Writable="1" />
    <Tag ID="10" ItemID="Done" DataType="2" BacnetType="2" BacnetAddr="3" Writable="1" />
    <Tag ID="11" ItemID="Count" DataType="5" BacnetType="2" BacnetAddr="4" Writable="1" />
    <Tag ID="12" ItemID="Gone" DataType="5" BacnetType="2" BacnetAddr="5" Writable="1" />
  </Vars>
  <JSs>
    <script JSName="Copy" Interval="50"><js>WriteToTag('Copy', ReadFromTag('M.COM1.Boiler.Stage'));</js></script>
    <script JSName="Writer" Interval="50"><js>if (ReadFromTag('Go') == '1') {
  WriteToTag('Go', 0);
  WriteToTag('M.COM1.Boiler.Target', 77);
  WriteToTag('M.COM1.Boiler.Unmapped', 5);
  WriteToTag('Done', 1);
}</js></script>
    <script JSName="Counter" Interval="50"><js>WriteToTag('Count', parseInt(ReadFromTag('Count'), 10) + 1);</js></script>
  </JSs>
</Ombre>
)";

// Registers on the wire (from 0): Stage 3, Target 0; 212 is not there.
const char kMap[] = R"({"1": {"hr": {"209": 3, "210": 0}}})";

constexpr std::chrono::seconds kFloodWait = 120s;

bool Eventually(const std::function<bool()>& condition, std::chrono::seconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

class ScriptModbusTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_Line.Valid() && m_Folder.isValid());
        SetProgramFolder(qEnvironmentVariable("OMBRELUX_PROGRAM_DIR")); // Protocol/ModbusRTUClient.xml
        QFile project(ProjectFile());
        ASSERT_TRUE(project.open(QIODevice::WriteOnly));
        project.write(kProject);
        project.close();
        InitInstanceRegistry();
        RegisterFieldDrivers();
        ASSERT_TRUE(m_Line.Plug());
        ASSERT_TRUE(m_Line.StartSlave(kMap));

        CRuntimeOptions options;
        options.strProject = ProjectFile();
        options.nWebPort = 0;
        options.bBacnet = false;
        m_pApp = std::make_unique<CRuntimeApp>(options);
        QString strError;
        ASSERT_TRUE(m_pApp->Load(QString(), strError)) << strError.toStdString();
        m_pApp->AddRole(std::make_unique<CRuntimeProgramRole>(m_pApp->Context()));
        CSerialPortMap ports;
        ports.Set(1, m_Line.RuntimeEnd().toStdString());
        auto pField = std::make_unique<CFieldRole>(m_pApp->Context(), std::move(ports));
        pField->Engine().Knobs().nReopenMs = 300;
        pField->Engine().Knobs().nOfflineRetryMs = 500;
        m_pApp->AddRole(std::move(pField));
        m_pApp->AddRole(std::make_unique<CScriptRole>(m_pApp->Context(), nullptr));
        ASSERT_TRUE(m_pApp->Start(strError)) << strError.toStdString();
        m_Runner = std::thread([this] { m_pApp->Run(); });
    }
    void TearDown() override {
        if (m_pApp)
            m_pApp->RequestStop();
        if (m_Runner.joinable())
            m_Runner.join();
        m_pApp.reset();
    }
    QString ProjectFile() const { return m_Folder.filePath(QStringLiteral("scripts.omx")); }
    CRuntimeContext& Context() { return m_pApp->Context(); }
    CTagReading Read(const std::string& strItem) {
        CTagReading reading;
        if (!Context().tags.Read(strItem, reading))
            reading.strValue = "<none>";
        return reading;
    }
    bool Shows(const std::string& strItem, const std::string& strValue) {
        const CTagReading reading = Read(strItem);
        return reading.strValue == strValue && reading.nQuality == QUALITY_GOOD;
    }
    std::string Log() {
        std::string strLog;
        for (const CFrameEntry& entry : Context().frames.After(0))
            strLog += entry.strSource + ": " + entry.strMessage + "\n";
        return strLog;
    }
    bool Logged(const std::string& strText) { return Log().find(strText) != std::string::npos; }

    CModbusLine m_Line;
    QTemporaryDir m_Folder;
    std::unique_ptr<CRuntimeApp> m_pApp;
    std::thread m_Runner;
};

// The slave's value reaches the internal variable through the script; the script's writes reach the
// slave's registers; the slave's refusal is logged with the script's name while the script went on.
TEST_F(ScriptModbusTest, ScriptsReadAndWriteTheSlave) {
    ASSERT_TRUE(Eventually([&] { return Shows("Copy", "3"); })) << Log();
    ASSERT_TRUE(m_Line.Set(1, "hr", 209, 9));
    EXPECT_TRUE(Eventually([&] { return Shows("Copy", "9"); })) << Log();

    ASSERT_EQ(Context().tags.Write("Go", "1"), "");
    ASSERT_TRUE(Eventually([&] { return Shows("Done", "1"); })) << Log();
    EXPECT_TRUE(Eventually([&] { return m_Line.Get(1, "hr", 210) == 77; }));
    EXPECT_TRUE(Eventually([&] { return Shows("M.COM1.Boiler.Target", "77"); }));
    EXPECT_TRUE(Eventually([&] {
        return Logged("Error: Script 'Writer': WriteToTag 'M.COM1.Boiler.Unmapped' = '5' refused by the field: "
                      "E_FAIL (illegal address)");
    })) << Log();
    // The refusal is the script's to read in the log, not an error that stopped it.
    EXPECT_FALSE(Logged("Script 'Writer' line")) << Log();
}

// A script that writes a field tag faster than the line can carry the writes is refused once its
// channel holds the most writes it keeps waiting; the refusal is the script's error at the call, logged
// once, and the line goes on with the writes it took.
TEST_F(ScriptModbusTest, AFloodOfFieldWritesIsRefusedAtTheCall) {
    ASSERT_TRUE(Eventually([&] { return Shows("Copy", "3"); })) << Log();
    std::string strText = kProject;
    // One flood: Go is cleared first, so the run that the refusal ends is not run again (runs after it
    // would queue writes of their own behind it).
    const std::string strWriter = "WriteToTag('Go', 0);";
    strText.replace(strText.find(strWriter), strWriter.size(),
                    "WriteToTag('Go', 0);\n  for (var i = 1; i &lt;= 5000; i++) WriteToTag('M.COM1.Boiler.Target', i);");
    QString strError;
    ASSERT_TRUE(m_pApp->TakeOver(strText, strError)) << strError.toStdString();
    ASSERT_EQ(Context().tags.Write("Go", "1"), "");
    // The line carries the 256 writes taken one by one: under ThreadSanitizer on a loaded machine that
    // takes far longer than the other waits allow.
    EXPECT_TRUE(Eventually([&] { return Logged("WriteToTag: tag 'M.COM1.Boiler.Target' refused the value"); },
                           kFloodWait))
        << Log();
    EXPECT_TRUE(Shows("Done", "0")); // the error ended that run
    // The writes taken are carried out in order: the last one the slave sees is the last one taken.
    EXPECT_TRUE(Eventually(
        [&] {
            const int n = m_Line.Get(1, "hr", 210);
            return n >= 200 && n < 5000 && Shows("M.COM1.Boiler.Target", std::to_string(n));
        },
        kFloodWait))
        << m_Line.Get(1, "hr", 210);
}

// A project taken over while the scripts run: its scripts replace the old ones at once, the internal
// variables still there keep their values, one that is gone is gone, and the new scripts read the field
// of the new project.
TEST_F(ScriptModbusTest, AProjectTakenOverReplacesTheScripts) {
    ASSERT_TRUE(Eventually([&] { return std::atoi(Read("Count").strValue.c_str()) >= 3 && Shows("Copy", "3"); }))
        << Log();
    std::string strText = kProject;
    auto replace = [&](const std::string& strOld, const std::string& strNew) {
        const std::size_t nAt = strText.find(strOld);
        ASSERT_NE(nAt, std::string::npos) << strOld;
        strText.replace(nAt, strOld.size(), strNew);
    };
    // Counter becomes Snapshot (Count once into Done, then it stops counting); Copy doubles; Gone goes.
    replace(R"(<script JSName="Counter" Interval="50"><js>WriteToTag('Count', parseInt(ReadFromTag('Count'), 10) + 1);</js></script>)",
            R"(<script JSName="Snapshot" Interval="50"><js>if (typeof seen === 'undefined') { seen = 1; WriteToTag('Done', ReadFromTag('Count')); }</js></script>)");
    replace("WriteToTag('Copy', ReadFromTag('M.COM1.Boiler.Stage'));",
            "WriteToTag('Copy', 2 * ReadFromTag('M.COM1.Boiler.Stage'));");
    replace(R"(<Tag ID="12" ItemID="Gone" DataType="5" BacnetType="2" BacnetAddr="5" Writable="1" />)", "");
    QString strError;
    ASSERT_TRUE(m_pApp->TakeOver(strText, strError)) << strError.toStdString();

    EXPECT_TRUE(Eventually([&] { return Shows("Copy", "6"); })) << Log();
    ASSERT_TRUE(Eventually([&] { return Read("Done").strValue != "0"; })) << Log();
    const std::string strCount = Read("Count").strValue;
    EXPECT_GE(std::atoi(strCount.c_str()), 3);
    EXPECT_EQ(Read("Done").strValue, strCount); // the count taken over is the one the old script left
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(Read("Count").strValue, strCount); // the old counter runs no more
    EXPECT_EQ(Read("Gone").strValue, "<none>");
    EXPECT_TRUE(Logged("Scripts replaced: 3")) << Log();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
