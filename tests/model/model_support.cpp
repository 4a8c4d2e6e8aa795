/*
 * Gives each model test a clean start and turns a whole project into text that two tests can
 * compare. The instance registry, event log, tag counter, server settings and program folder are
 * shared by the whole process, so they are set back before each test, and the program folder is
 * cleared after it. The file helpers work inside the fixture's temporary folder, which goes away
 * with the fixture. The dump walks the tree from drivers down to tags, then variables and scripts,
 * so equal dumps mean equal objects in equal order.
 */
#include "model_support.h"

#include "program_folder.h"

#include <QFile>
#include <QSettings>

// Read from the environment at each call; with the variable unset the result is empty and paths
// built on it lead nowhere useful.
QString SourceDir() {
    return qEnvironmentVariable("OMBRELUX_SOURCE_DIR");
}
QString ProgramDir() {
    return qEnvironmentVariable("OMBRELUX_PROGRAM_DIR");
}

void ModelTest::SetUp() {
    // A fatal failure here makes GoogleTest skip the test body, so no test runs with paths built
    // on a folder that could not be made.
    ASSERT_TRUE(m_Dir.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_Dir.path() + QStringLiteral("/profile"));
    SetProgramFolder(ProgramDir());
    InitInstanceRegistry();
    // Comes after the registry is set up, so lines left by an earlier test or by the steps above
    // do not reach the first TakeLog().
    DrainEventLog();
    g_nTagCount = 0;
    TheServerSettings() = CServerSettings();
}

void ModelTest::TearDown() {
    // The folder may lie inside m_Dir, which is deleted with the fixture, so the shared setting
    // must not outlive the test.
    SetProgramFolder(QString());
}

// Draining empties the queue: levels and times of these lines are gone afterwards, and a second
// call gives only newer lines.
QStringList ModelTest::TakeLogTexts() {
    QStringList texts;
    for (const CEventLogLine& line : DrainEventLog())
        texts << line.strText;
    return texts;
}

QString ModelTest::WriteFile(const QString& strName, const QByteArray& content) {
    // The folder part of strName must exist already. The file is closed when the function returns,
    // so the caller can open the path at once.
    const QString strPath = m_Dir.filePath(strName);
    QFile file(strPath);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return strPath;
}

QByteArray ModelTest::ReadFile(const QString& strPath) {
    QFile file(strPath);
    // A failed open is reported but does not stop the test; the caller then gets an empty array.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << strPath.toStdString();
    return file.readAll();
}

namespace {

QString DumpTag(const CTag& tag) {
    // Numbers given to arg() as doubles are printed with six significant digits, so the dump does
    // not tell scaling values apart beyond that.
    const CTagScaling& s = tag.m_Scaling;
    return QStringLiteral("tag %1|%2|%3|%4|%5|%6|%7|%8|%9")
               .arg(tag.GetItemName(), QString::number(tag.m_nRegisterID), tag.m_strRegisterName,
                    tag.m_strAddress)
               .arg(tag.m_bEnableSubAddr)
               .arg(tag.m_nSubAddress)
               .arg(tag.m_nDataType)
               .arg(tag.m_nBacnetType)
               .arg(tag.m_nBacnetAddr) +
           QStringLiteral("|%1|%2|%3|%4|%5|%6|%7|%8|%9")
               .arg(tag.m_strDescription, QString::number(tag.m_nUnits),
                    QString::number(tag.m_nSaveToHistory), QString::number(tag.m_bWritable),
                    QString::number(tag.m_bDigital), tag.m_strActiveText, tag.m_strInactiveText,
                    tag.m_StateTexts.join(QStringLiteral("/")))
               .arg(tag.m_bEnableScaling) +
           QStringLiteral("|%1,%2,%3,%4,%5|registered=%6\n")
               .arg(s.m_dBias)
               .arg(s.m_dMinRawRange)
               .arg(s.m_dMaxRawRange)
               .arg(s.m_dMinEngRange)
               .arg(s.m_dMaxEngRange)
               .arg(tag.IsRegistered());
}

} // namespace

QString DumpModel(const CDoc& doc) {
    const CServerSettings& set = doc.Settings();
    // The tag count is the process-wide one, not the document's own, so tags of a second living
    // document would show up here as well.
    QString dump = QStringLiteral("root %1|%2|%3|%4|%5|%6|%7|%8|%9")
                       .arg(doc.m_strGatewayIP, set.m_strModelName, QString::number(set.m_nPort),
                            QString::number(set.m_nDeviceID), QString::number(set.m_bEnablePort),
                            QString::number(set.m_byMacAddress), QString::number(set.m_nComPort),
                            QString::number(set.m_nBaudRate), QString::number(set.m_nDataBits)) +
                   QStringLiteral("|%1|%2|%3|%4|%5|%6|%7|%8 tags=%9\n")
                       .arg(set.m_nStopBits)
                       .arg(set.m_nParitybits)
                       .arg(set.m_nTimeouts)
                       .arg(set.m_nWhichPort)
                       .arg(doc.m_bShowASCII)
                       .arg(doc.m_bUnicode)
                       .arg(doc.m_nUpdateInterval)
                       .arg(doc.m_bResetValue)
                       .arg(g_nTagCount);
    for (CNode* pDriverNode : doc.m_Drivers) {
        auto* pDriver = static_cast<CDriver*>(pDriverNode);
        dump += QStringLiteral("driver %1|%2|%3|%4|regs=%5\n")
                    .arg(pDriver->m_strName, pDriver->m_strPluginName)
                    .arg(pDriver->m_nPluginType)
                    .arg(pDriver->m_nPollingTime)
                    .arg(pDriver->m_Registers.size());
        for (CNode* pChannel : pDriver->m_Children) {
            // The channel's class decides its line; its devices are dumped below in either case.
            if (auto* pNet = dynamic_cast<CNetWorkChannel*>(pChannel))
                dump += QStringLiteral("net %1|%2|%3|%4\n")
                            .arg(pNet->m_strName, pNet->m_strIP)
                            .arg(pNet->m_nPort)
                            .arg(pNet->m_nTimeOut);
            if (auto* pSer = dynamic_cast<CSerialPortChannel*>(pChannel))
                dump += QStringLiteral("serial %1|%2|%3|%4|%5|%6|%7|%8\n")
                            .arg(pSer->m_strName)
                            .arg(pSer->m_nPort)
                            .arg(pSer->m_nBaud)
                            .arg(pSer->m_nDataBits)
                            .arg(pSer->m_nParity)
                            .arg(pSer->m_nStop)
                            .arg(pSer->m_nFlow)
                            .arg(pSer->m_nTimeOut);
            for (CNode* pDeviceNode : pChannel->m_Children) {
                auto* pDevice = static_cast<CDevice*>(pDeviceNode);
                dump +=
                    QStringLiteral("device %1|%2|%3|%4|%5|%6|%7|%8|%9")
                        .arg(pDevice->m_strName, pDevice->m_strStationID)
                        .arg(pDevice->m_nIntervalDelay)
                        .arg(pDevice->m_nWriteDelay)
                        .arg(pDevice->m_nWordSwap)
                        .arg(pDevice->m_nDWordSwap)
                        .arg(pDevice->m_nFloatSwap)
                        .arg(pDevice->m_nWordAdjacentSpan)
                        .arg(pDevice->m_nWordMaxSpan) +
                    QStringLiteral("|%1|%2\n").arg(pDevice->m_nBitAdjacentSpan).arg(pDevice->m_nBitMaxSpan);
                // The status tag is held apart from m_Tags and may be null, so it gets its own
                // line with a prefix.
                if (pDevice->GetStatusTag())
                    dump += QStringLiteral("status ") + DumpTag(*pDevice->GetStatusTag());
                for (CTag* pTag : pDevice->m_Tags)
                    dump += DumpTag(*pTag);
                for (CNode* pGroup : pDevice->m_Children) {
                    dump += QStringLiteral("group %1\n").arg(pGroup->m_strName);
                    for (CTag* pTag : static_cast<CGroup*>(pGroup)->m_Tags)
                        dump += DumpTag(*pTag);
                }
            }
        }
    }
    for (CTag* pTag : doc.m_VarDevice.m_Tags)
        dump += QStringLiteral("var ") + DumpTag(*pTag);
    for (CScriptItem* pScript : doc.m_Scripts)
        dump += QStringLiteral("script %1|%2|%3|%4\n")
                    .arg(pScript->m_strJSName, pScript->m_strDescription)
                    .arg(pScript->m_nInterval)
                    .arg(pScript->m_strScript);
    return dump;
}
