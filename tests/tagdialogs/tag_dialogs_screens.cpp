// Shows one tag dialog over the sample project, for the pictures in docs/images:
//   tag_dialogs_screens <dialog> <project>   with dialog one of tag, conversion, binary, multistate,
//   addrows, multiply, variables, newvariable.
#include "batch_edit.h"
#include "dlg_multiply_tag.h"
#include "dlg_state_text.h"
#include "dlg_tag.h"
#include "dlg_variables.h"

#include "doc.h"
#include "node.h"
#include "program_folder.h"
#include "tag.h"

#include <QApplication>
#include <QTimer>

// Opens the project given on the command line, takes the first tag of its first device and runs
// the one dialog named by the first argument modally on top of it. The dialog's result becomes the
// exit code. 2 means missing arguments or a dialog name that no branch knows, and 1 a project that
// did not open. The name is compared only after the project has loaded, so even "addrows", which
// uses no tag, needs a readable project.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QString strDialog = QString::fromLocal8Bit(argv[1]);
    InitInstanceRegistry();
    CDoc doc;
    if (!doc.OnOpenDocument(QString::fromLocal8Bit(argv[2])))
        return 1;
    auto* pDriver = static_cast<CDriver*>(doc.m_Drivers.at(0));
    // The project needs a driver, a channel, a device and a tag in these first places, since
    // nothing checks for them.
    auto* pDevice = static_cast<CDevice*>(pDriver->m_Children.at(0)->m_Children.at(0));
    CTag* pTag = pDevice->m_Tags.at(0);
    doc.m_pSelectedNode = pDevice;
    const QStringList states = {"0", "Stopped", "1", "Heating", "2", "Cooling", "3", "Fault"};
    if (strDialog == "tag")
        return CDlgTag(pTag, nullptr).exec();
    if (strDialog == "conversion") {
        CDlgTag dialog(pTag, nullptr);
        // The zero timer fires only once exec runs its event loop, so the settings open over a
        // dialog that is already on screen.
        QTimer::singleShot(0, &dialog, [&dialog] { dialog.OnSetting(); });
        return dialog.exec();
    }
    if (strDialog == "binary")
        return CDlgBinaryText(pTag->m_strName, "Off", "On").exec();
    if (strDialog == "multistate")
        return CDlgMultiStateText(pTag->m_strName, states).exec();
    if (strDialog == "addrows")
        return CGridAddMulRowDlg().exec();
    if (strDialog == "multiply") {
        CDlgMultiplyTag dialog(CDlgMultiplyTag::MODE_SEQUENCE);
        std::vector<CTag*> tags(pDevice->m_Tags.begin(), pDevice->m_Tags.end());
        dialog.SetSuggestions(BatchEditSuggestions(doc, BATCH_COLUMN_NAME, tags));
        return dialog.exec();
    }
    if (strDialog == "variables")
        return CDlgVariables(doc, CDlgVariables::ROLE_WINDOW).exec();
    if (strDialog == "newvariable")
        return CDlgNewVariable(doc, nullptr).exec();
    return 2;
}
