/*
 * Builds a small document in memory, shows the script dialogs and the tag browser one after
 * another, and writes a picture of each to disk. The document grows on the way: two scripts come
 * first, since the list and the editor work on them, and the driver, channel, device and tags
 * follow just before the browser is built. A picture is only checked for having been written and
 * for its size, not for what it shows.
 */
#include "dlg_browser.h"
#include "dlg_javascript.h"
#include "dlg_javascript_list.h"
#include "dlg_js_keyboard.h"
#include "dlg_sel_function.h"
#include "script_test_support.h"

#include "doc.h"
#include "script.h"

#include <QDir>
#include <QFile>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

const char SAMPLE_SCRIPT[] = R"(// Start the second pump when the tank is nearly full.
var level = parseFloat(ReadFromTag('Modbus.COM1.Tank.Level'));
var running = GetTagQuality('Modbus.COM1.Tank.Pump2') != 0;

/* Levels in percent */
var HIGH = 85, LOW = 40;

if (level >= HIGH && !running)
{
    WriteToTag('Modbus.COM1.Tank.Pump2', '1');
    OutputDebugString("Pump 2 on at " + GetTimeStr());
}
else if (level < LOW)
{
    WriteToTag('Modbus.COM1.Tank.Pump2', '0');
}
SaveToDB('Modbus.COM1.Tank.Level');
)";

// Saves the window's picture in the build's screenshot folder.
void Save(QWidget& window, const char* pszName) {
    // Handles the pending show, layout and paint events first; otherwise the grab could catch a
    // window that has not settled.
    QApplication::processEvents();
    const QString dir = QDir(ProgramFolder_()).filePath("../screenshots");
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(QString::fromLatin1(pszName));
    // A fatal check leaves only this helper, so after a failed save the test still goes on to the
    // next dialog.
    ASSERT_TRUE(window.grab().save(path));
    EXPECT_GT(QFile(path).size(), 1000);
}

} // namespace

TEST(Screenshot, ScriptEditorDialogs) {
    ScriptTestEnvironment env;
    CDoc doc;
    auto* pItem = new CScriptItem;
    pItem->m_strJSName = QStringLiteral("TankPumps");
    pItem->m_strDescription = QStringLiteral("Second pump by tank level");
    pItem->m_nInterval = 500;
    pItem->m_strScript = QString::fromUtf8(SAMPLE_SCRIPT);
    doc.m_Scripts.Add(pItem);
    auto* pOther = new CScriptItem;
    pOther->m_strDescription = QStringLiteral("Daily report");
    pOther->m_nInterval = 60000;
    doc.m_Scripts.Add(pOther);

    CDlgJavaScriptList list(doc);
    list.show();
    list.List()->topLevelItem(0)->setSelected(true);
    Save(list, "script_list.png");

    CDlgJavaScript editor(pItem);
    editor.show();
    Save(editor, "script_editor.png");

    CDlgSelFunction picker(&editor);
    picker.show();
    // Index 5 is the sixth row; in a shorter list topLevelItem would return null.
    picker.FunctionList()->setCurrentItem(picker.FunctionList()->topLevelItem(5));
    picker.ShowParameters(picker.FunctionList()->topLevelItem(5));
    Save(picker, "script_functions.png");

    CDlgJSKeyboard keypad(&editor);
    keypad.show();
    Save(keypad, "script_keyboard.png");

    auto* pDriver = new CDriver;
    pDriver->m_strName = QStringLiteral("Modbus");
    pDriver->m_nPluginType = PLUGIN_SERIAL;
    doc.m_Drivers.Add(pDriver);
    auto* pChannel = new CSerialPortChannel;
    pChannel->m_strName = QStringLiteral("COM1");
    pChannel->m_pParent = pDriver;
    pDriver->m_Children.Add(pChannel);
    auto* pDevice = new CDevice;
    pDevice->m_strName = QStringLiteral("Tank");
    pDevice->m_pParent = pChannel;
    pChannel->m_Children.Add(pDevice);
    for (const char* pszName : {"Level", "Pump1", "Pump2", "Valve"}) {
        auto* pTag = new CTag;
        pTag->m_strName = QString::fromLatin1(pszName);
        // The size is read before the tag is added, so Level gets address 1 and Valve gets 4.
        pTag->m_strAddress = QString::number(pDevice->m_Tags.size() + 1);
        pTag->m_pOwner = pDevice;
        pTag->m_strDescription = QStringLiteral("%1 of the tank").arg(pTag->m_strName);
        pDevice->m_Tags.AddSorted(pTag);
    }
    CDlgBrowser browser(doc);
    browser.show();
    browser.ProjectTree()->expandAll();
    QTreeWidgetItem* pDeviceItem = browser.FindNodeItem(pDevice);
    browser.ProjectTree()->setCurrentItem(pDeviceItem);
    // Setting the current item emits no click signal in Qt, so the click handler is called by hand
    // before the tag list is used.
    browser.OnTreeItemClicked(pDeviceItem);
    browser.OnTagDoubleClicked(browser.TagList()->topLevelItem(2));
    Save(browser, "script_browser.png");
}
