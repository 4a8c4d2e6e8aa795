/*
 * Builds each dialog on demand over an opened project and measures whether its texts fit. A caller
 * first opens the project, then walks the table and calls an entry's function, which returns the
 * dialog together with the object that keeps it alive. The dialog must then be shown and laid out
 * before it is measured, since the measuring skips hidden widgets and relies on final sizes. The
 * document has to outlive the dialogs made from it, because many hold references to its nodes.
 */
#include "dialog_catalogue.h"

#include "about_dlg.h"
#include "dlg_bacnet_ip_server.h"
#include "dlg_bacnet_mstp.h"
#include "dlg_bar_chart.h"
#include "dialog_helpers.h"
#include "dlg_browser.h"
#include "dlg_device.h"
#include "dlg_driver.h"
#include "dlg_group.h"
#include "dlg_history.h"
#include "dlg_javascript.h"
#include "dlg_javascript_list.h"
#include "dlg_js_keyboard.h"
#include "dlg_multiply_tag.h"
#include "dlg_network.h"
#include "dlg_ping.h"
#include "dlg_sel_function.h"
#include "dlg_serial_port.h"
#include "dlg_state_text.h"
#include "dlg_tag.h"
#include "dlg_transfer.h"
#include "dlg_update_interval.h"
#include "dlg_variables.h"
#include "dlg_xml_da.h"
#include "gateway_link.h"
#include "languages.h"
#include "option_sheet.h"
#include "studio_document.h"
#include "write_value_dlg.h"

#include "doc.h"
#include "node.h"
#include "string_ids.h"
#include "tag.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

#include <cmath>

namespace {

// The raw pointer is read before the move: the braces are evaluated left to right, so a get() in
// the second place would already return null. Owner and dialog are the same object here.
template <class T> ShownDialog Own(std::unique_ptr<T> pDialog) {
    QDialog* p = pDialog.get();
    return {std::move(pDialog), p};
}

// Walks first driver, its first child (the channel), then that channel's first child. Each level
// must have an entry, and the casts are unchecked, so the sample's tree must begin with a device
// at that depth.
CDevice* FirstDevice(CDoc& doc) {
    auto* pDriver = static_cast<CDriver*>(doc.m_Drivers.at(0));
    return static_cast<CDevice*>(pDriver->m_Children.at(0)->m_Children.at(0));
}

// The first device must hold at least one tag.
CTag* FirstTag(CDoc& doc) {
    return FirstDevice(doc)->m_Tags.at(0);
}

// A child dialog of an owner (a sheet or a sub-dialog that the owner runs).
template <class T> ShownDialog Inner(std::unique_ptr<T> pOwner, QDialog* pInner) {
    // Only the owner is held; pInner is a plain pointer into it and must be a child or member of
    // the owner, so that both go together.
    return {std::move(pOwner), pInner};
}

// The document is taken only to match the other makers. The editor is created to stand behind the
// inner dialog and is not itself shown. Both branches are cast to QDialog* because a conditional
// needs one common type for two unrelated classes.
ShownDialog EditorPart(CStudioDocument&, bool bKeyboard) {
    auto pEditor = std::make_unique<CDlgJavaScript>();
    QDialog* pInner = bKeyboard ? static_cast<QDialog*>(new CDlgJSKeyboard(pEditor.get()))
                                : static_cast<QDialog*>(new CDlgSelFunction(pEditor.get()));
    return Inner(std::move(pEditor), pInner);
}

} // namespace

// The registry is set up before the document is created and loaded. Returns null when the sample
// can't be opened, which callers must check; otherwise the caller owns the document.
std::unique_ptr<CStudioDocument> OpenSampleProject(const QString& strSample) {
    InitInstanceRegistry();
    auto pDocument = std::make_unique<CStudioDocument>();
    if (!pDocument->OnOpenDocument(strSample, nullptr))
        return nullptr;
    // Set after loading, so that it replaces whatever address the sample brought with it; only the
    // document in memory changes.
    pDocument->Doc().m_strGatewayIP = QStringLiteral("127.0.0.1:9");
    // Nobody clicks in a tree here, so the selection is set by hand.
    pDocument->Doc().m_pSelectedNode = FirstDevice(pDocument->Doc());
    return pDocument;
}

const std::vector<DialogEntry>& DialogCatalogue() {
    using D = CStudioDocument;
    // Built once, on the first call. The functions capture nothing and get the document as an
    // argument, so the table can serve several documents in turn, and each call makes a fresh
    // dialog.
    static const std::vector<DialogEntry> catalogue = {
        {"language", [](D&) { return Own(std::make_unique<CDlgLanguage>()); }},
        {"about", [](D&) { return Own(std::make_unique<CAboutDlg>()); }},
        {"driver",
         [](D& d) {
             auto* pDriver = static_cast<CDriver*>(d.Doc().m_Drivers.at(0));
             return Own(std::make_unique<CDlgDriver>(d.Doc(), *pDriver));
         }},
        {"channel",
         [](D& d) {
             CNode* pChannel = FirstDevice(d.Doc())->m_pParent;
             // The channel's kind is tested at run time and picks the dialog; whatever is not a
             // network channel is taken to be a serial one.
             if (auto* pNet = dynamic_cast<CNetWorkChannel*>(pChannel))
                 return Own(std::make_unique<CDlgNetWork>(d.Doc(), *pNet));
             return Own(std::make_unique<CDlgSerialPort>(d.Doc(), *static_cast<CSerialPortChannel*>(pChannel)));
         }},
        {"device", [](D& d) { return Own(std::make_unique<CDlgDevice>(d.Doc(), *FirstDevice(d.Doc()))); }},
        {"group",
         [](D& d) {
             // A new group, which the dialog's caller owns; the dialog goes before it.
             struct NewGroup : QObject {
                 // Declared before the dialog on purpose: members are destroyed in reverse order,
                 // so the dialog's reference to the group stays valid to the end.
                 CGroup group;
                 std::unique_ptr<CDlgGroup> pDialog;
             };
             auto pOwner = std::make_unique<NewGroup>();
             // The group knows its parent, but is not entered in the device's children here.
             pOwner->group.m_pParent = FirstDevice(d.Doc());
             pOwner->pDialog = std::make_unique<CDlgGroup>(d.Doc(), pOwner->group);
             QDialog* pDialog = pOwner->pDialog.get();
             return Inner(std::move(pOwner), pDialog);
         }},
        {"bacnet-ip-server",
         [](D&) { return Own(std::make_unique<CDlgBacnetIPServer>(QStringLiteral("BACnet Server"), 47808u, 2603u)); }},
        {"bacnet-mstp",
         [](D& d) {
             return Own(std::make_unique<CDlgBacnetMSTP>(d.Doc(), QStringLiteral("BACnet Server"), 2603u, quint8(107),
                                                         1, 9600, 8, 1, 0, 3000, 1));
         }},
        {"web-server", [](D&) { return Own(std::make_unique<CDlgXMLDa>(0)); }},
        {"update-interval", [](D&) { return Own(std::make_unique<CDlgUpdateInterval>(1000)); }},
        {"tag",
         [](D& d) {
             // The box is looked up by its object name. click() is used because, unlike
             // setChecked(), it also emits clicked; as it toggles, a box that is already checked
             // must be left alone.
             auto pDialog = std::make_unique<CDlgTag>(FirstTag(d.Doc()), nullptr);
             // With scaling on, so that its summary line shows.
             if (auto* pEnable = pDialog->findChild<QCheckBox*>(QStringLiteral("1009"));
                 pEnable && pEnable->isEnabled() && !pEnable->isChecked())
                 pEnable->click();
             return Own(std::move(pDialog));
         }},
        {"tag-settings",
         [](D& d) {
             auto pDialog = std::make_unique<CDlgTag>(FirstTag(d.Doc()), nullptr);
             // The first dialog found among the tag dialog's descendants, or null if there is
             // none; the tag dialog stays hidden as its owner.
             QDialog* pSheet = pDialog->findChild<QDialog*>();
             return Inner(std::move(pDialog), pSheet);
         }},
        {"binary-text",
         [](D&) {
             return Own(std::make_unique<CDlgBinaryText>(QStringLiteral("Pump_Run"), QStringLiteral("Off"),
                                                         QStringLiteral("On")));
         }},
        {"multistate-text",
         [](D&) {
             // The list is flat: a state's number, then its text, so six strings make three
             // states.
             return Own(std::make_unique<CDlgMultiStateText>(
                 QStringLiteral("Mode"), QStringList{"0", "Stopped", "1", "Heating", "2", "Cooling"}));
         }},
        {"add-rows", [](D&) { return Own(std::make_unique<CGridAddMulRowDlg>()); }},
        {"multiply-choice", [](D&) { return Own(std::make_unique<CDlgMultiplyTag>(CDlgMultiplyTag::MODE_CHOICE)); }},
        {"multiply-sequence",
         [](D&) { return Own(std::make_unique<CDlgMultiplyTag>(CDlgMultiplyTag::MODE_SEQUENCE)); }},
        {"variables",
         [](D& d) { return Own(std::make_unique<CDlgVariables>(d.Doc(), CDlgVariables::ROLE_WINDOW)); }},
        {"new-variable", [](D& d) { return Own(std::make_unique<CDlgNewVariable>(d.Doc(), nullptr)); }},
        {"write-value", [](D& d) { return Own(std::make_unique<CWriteValueDlg>(FirstTag(d.Doc()))); }},
        {"login", [](D&) { return Own(std::make_unique<CDlgLogin>()); }},
        {"ping", [](D&) { return Own(std::make_unique<CDlgPing>(QStringLiteral("PING 127.0.0.1"))); }},
        {"download", [](D&) { return Own(std::make_unique<CDlgDownLoad>(QStringLiteral("127.0.0.1:9"))); }},
        {"upload", [](D& d) { return Own(std::make_unique<CDlgUpLoad>(d)); }},
        {"gateway-settings",
         [](D& d) { return Own(std::make_unique<COptionPropSheet>(false, IDS_GATEWAY_PARAMETER_SETTING, d)); }},
        {"bar-chart",
         [](D&) {
             auto pDialog = std::make_unique<CDlgBarChart>(QStringLiteral("kW"));
             // One value per hour, on a sine between 20 and 60. For i = 5 the value is 40 + 20 *
             // sin(1.667) = "59.91" and the hour is padded to "05". Dividing by 3.0 keeps the
             // fraction.
             for (int i = 0; i < 24; ++i)
                 pDialog->AddItem(QString::number(40 + 20 * std::sin(i / 3.0), 'f', 2),
                                  QStringLiteral("2026-12-17 %1:00:00").arg(i, 2, 10, QLatin1Char('0')));
             return Own(std::move(pDialog));
         }},
        {"history-query", [](D&) { return Own(std::make_unique<CDlgSQLHistoryQuery>()); }},
        {"history-taglist",
         [](D&) {
             auto pQuery = std::make_unique<CDlgSQLHistoryQuery>();
             // The list gets the query dialog as its parent, which therefore has to be returned as
             // the owner.
             auto* pList = new CDlgSQLBrowseList(pQuery.get());
             return Inner(std::move(pQuery), pList);
         }},
        {"history-read-raw", [](D&) { return Own(std::make_unique<CDlgReadHistory>(0)); }},
        {"history-read-processed", [](D&) { return Own(std::make_unique<CDlgReadHistory>(1)); }},
        {"history-values",
         [](D&) {
             auto pItem = std::make_shared<const CHistoryTagItem>(
                 CHistoryTagItem{QStringLiteral("Pump.Flow"), QStringLiteral("Float"), QStringLiteral("Flow")});
             return Own(std::make_unique<CDlgSQLDataValues>(pItem, 0, 3600, 100, false));
         }},
        {"history-delete", [](D&) { return Own(std::make_unique<CDlgSQLDelete>(QStringLiteral("Pump.Flow"))); }},
        {"script-list", [](D& d) { return Own(std::make_unique<CDlgJavaScriptList>(d.Doc())); }},
        {"script-editor", [](D&) { return Own(std::make_unique<CDlgJavaScript>()); }},
        {"script-functions", [](D& d) { return EditorPart(d, false); }},
        {"script-keyboard", [](D& d) { return EditorPart(d, true); }},
        {"script-browser", [](D& d) { return Own(std::make_unique<CDlgBrowser>(d.Doc())); }},
    };
    return catalogue;
}

// Doesn't block, unlike exec(), so the caller can measure the dialog or run it afterwards.
void ShowAtItsSize(QDialog& dialog) {
    KeepCaptionsWhole(); // as the studio does at start-up
    dialog.adjustSize();
    dialog.show();
    // Handles the pending show and layout events, without which widths read straight afterwards
    // could be stale.
    QApplication::processEvents();
}

// An empty result means that everything visible fits. Widgets on tab pages that are not in front
// count as hidden and are not measured.
QStringList CutTexts(QDialog& dialog) {
    QStringList cut;
    const auto Report = [&cut](const QWidget* pWidget, const QString& strText) {
        cut << QStringLiteral("%1 \"%2\" (%3 wide)").arg(QString::fromLatin1(pWidget->metaObject()->className()),
                                                        strText, QString::number(pWidget->width()));
    };
    for (QLabel* pLabel : dialog.findChildren<QLabel*>()) {
        if (!pLabel->isVisible() || !pLabel->pixmap().isNull() || pLabel->text().isEmpty())
            continue;
        // A wrapping label is judged by height: one that needs 48 pixels at its present width but
        // is 32 high is cut. Any other label must be as wide as its hint.
        const bool bFits = pLabel->wordWrap() ? pLabel->heightForWidth(pLabel->width()) <= pLabel->height()
                                              : pLabel->width() >= pLabel->sizeHint().width();
        if (!bFits)
            Report(pLabel, pLabel->text());
    }
    // A push button's size hint includes generous padding, so its text is measured instead: 40
    // pixels of text need a button at least 46 wide. The "&" marking the shortcut letter is not
    // drawn and is left out.
    for (QAbstractButton* pButton : dialog.findChildren<QAbstractButton*>()) {
        if (!pButton->isVisible() || pButton->text().isEmpty())
            continue;
        // A push button draws its text centred with a few pixels of frame; check and radio boxes need
        // their indicator beside it.
        const bool bFits = qobject_cast<QPushButton*>(pButton)
                               ? pButton->fontMetrics().horizontalAdvance(QString(pButton->text()).remove(u'&')) + 6 <=
                                     pButton->width()
                               : pButton->width() >= pButton->sizeHint().width();
        if (!bFits)
            Report(pButton, pButton->text());
    }
    // The minimum hint covers the title and also the layout inside, so a box too narrow for its
    // contents is reported under its title as well.
    for (QGroupBox* pBox : dialog.findChildren<QGroupBox*>()) {
        if (pBox->isVisible() && pBox->width() < pBox->minimumSizeHint().width())
            Report(pBox, pBox->title());
    }
    for (QTabWidget* pTabs : dialog.findChildren<QTabWidget*>()) {
        // Goes through all the tabs, not just the current one; a hidden tab widget ends the loop
        // at once.
        for (int i = 0; pTabs->isVisible() && i < pTabs->count(); ++i) {
            const QString strText = pTabs->tabText(i);
            if (pTabs->tabBar()->tabRect(i).width() < pTabs->fontMetrics().horizontalAdvance(strText))
                Report(pTabs, strText);
        }
    }
    // The caption needs its width beside the window's icon and buttons in the title bar.
    if (dialog.width() < CaptionWidth(&dialog))
        Report(&dialog, dialog.windowTitle());
    return cut;
}
