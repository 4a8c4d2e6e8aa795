/*
 * Opens the tag dialogs on behalf of other code and passes on their results. The dialogs started
 * here run modally, except the properties dialog, which is returned unopened and belongs to the
 * caller.
 */
#include "tag_dialogs.h"

#include "batch_edit.h"
#include "dlg_command.h"
#include "dlg_tag.h"
#include "dlg_variables.h"
#include "tag_monitor_thread.h"
#include "tag_view.h"
#include "tag_view_live.h"

#include "node.h"
#include "tag.h"

#include <algorithm>

std::unique_ptr<QDialog> CreateTagPropertiesDialog(CTag& tag, QWidget* pParent) {
    CGroup* pOwner = tag.m_pOwner;
    if (!pOwner)
        return nullptr;
    // A tag may name an owner without being in that owner's list; such a tag goes to the other
    // constructor together with its owner.
    if (std::find(pOwner->m_Tags.begin(), pOwner->m_Tags.end(), &tag) != pOwner->m_Tags.end())
        return std::make_unique<CDlgTag>(&tag, pParent);
    return std::make_unique<CDlgTag>(pOwner, pParent, &tag);
}

void RunInternalTagList(CDoc& doc, QWidget* pParent, CTagMonitorThread* pMonitor) {
    CDlgVariables dialog(doc, CDlgVariables::ROLE_WINDOW, pParent);
    if (pMonitor)
        pMonitor->SetInternalTagsVisible(true);
    dialog.exec();
    if (pMonitor)
        pMonitor->SetInternalTagsVisible(false);
}

void InstallVariablePicker(CDoc* pDoc) {
    if (!pDoc) {
        SetVariablePicker(nullptr);
        return;
    }
    // The function keeps the bare document pointer, so it must be replaced or cleared with null
    // before the document is destroyed. On cancel strResult stays untouched.
    SetVariablePicker([pDoc](QWidget* pParent, QString& strResult) {
        CDlgVariables dialog(*pDoc, CDlgVariables::ROLE_PICKER, pParent);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        strResult = dialog.m_strResult;
        return true;
    });
}

void RunTagListBatchEdit(CDoc& doc, CTagView& view, int nColumn, bool bSelectedOnly) {
    const std::vector<CTag*> tags = bSelectedOnly ? view.GetSelectedTags() : view.Model().ShownTags();
    if (!tags.empty())
        RunBatchEdit(doc, &view, nColumn, tags);
}
