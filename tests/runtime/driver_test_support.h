// What every field driver test has in common: waiting for a condition, a project written to a folder of
// the test's own and loaded into the tag store, the field engine on it with its frame log, the reading
// and writing of tags, and the log's lines. Peers are started and stopped by their process ids through
// ChildProcess (tests/discovery/child_process.h) or CModbusLine (modbus_line.h).
#pragma once

#include "field_engine.h"
#include "frame_log.h"
#include "tag_store.h"
#include "write_path.h"

#include "doc.h"
#include "program_folder.h"
#include "tag.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

// Checks the condition every 10 ms until it holds or the limit has passed; true when it held.
inline bool Eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

class CDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_Folder.isValid());
        SetProgramFolder(qEnvironmentVariable("OMBRELUX_PROGRAM_DIR")); // the drivers' Protocol/*.xml
    }
    void TearDown() override {
        m_Writes.SetFieldWriter(nullptr);
        if (m_pEngine)
            m_pEngine->Stop();
    }

    // Writes the project text to the file of the folder and opens it into the document and the tags.
    void LoadProject(const std::string& strProject, const char* pszFile) {
        QFile project(m_Folder.filePath(QString::fromLatin1(pszFile)));
        ASSERT_TRUE(project.open(QIODevice::WriteOnly));
        project.write(strProject.c_str());
        project.close();
        InitInstanceRegistry();
        QString strError;
        ASSERT_TRUE(m_Doc.OpenProjectFile(project.fileName(), &strError)) << strError.toStdString();
        m_Tags.Load(m_Doc);
    }
    // Starts the field engine on the loaded project, with short reopen and offline retry times.
    void StartEngine(CSerialPortMap ports, int nOfflineRetryMs) {
        m_pEngine = std::make_unique<CFieldEngine>(m_Tags, m_Frames, std::move(ports));
        m_pEngine->Knobs().nReopenMs = 300;
        m_pEngine->Knobs().nOfflineRetryMs = nOfflineRetryMs;
        m_pEngine->Start(m_Doc);
        m_Writes.SetFieldWriter(m_pEngine.get());
    }

    CTagReading Read(const std::string& strItem) {
        CTagReading reading;
        m_Tags.Read(strItem, reading);
        return reading;
    }
    bool Shows(const std::string& strItem, const std::string& strValue, int nQuality = QUALITY_GOOD) {
        const CTagReading reading = Read(strItem);
        return reading.strValue == strValue && reading.nQuality == nQuality;
    }
    CWriteResult Write(const std::string& strItem, const std::string& strValue) {
        return m_Writes.WriteAndWait(strItem, strValue, EWriteSource::WebService, std::chrono::seconds(20));
    }

    // How many lines of the frame log hold the text, a line being its source, m_pszJoin and its message.
    int Count(const std::string& strText) {
        int n = 0;
        for (const CFrameEntry& entry : m_Frames.After(0))
            n += (entry.strSource + m_pszJoin + entry.strMessage).find(strText) != std::string::npos;
        return n;
    }
    bool Logged(const std::string& strText) { return Count(strText) > 0; }
    // The whole log, for a failure's message.
    std::string Log() {
        std::string strLog;
        for (const CFrameEntry& entry : m_Frames.After(0))
            strLog += entry.strSource + ": " + entry.strMessage.substr(0, 200) + "\n";
        return strLog;
    }

    const char* m_pszJoin = " "; // between a line's source and message where Count looks
    QTemporaryDir m_Folder;
    CDoc m_Doc;
    CRuntimeTagStore m_Tags;
    CFrameLog m_Frames;
    CWritePath m_Writes{m_Tags};
    std::unique_ptr<CFieldEngine> m_pEngine;
};
