#include "tag_dialogs.h"

#include "dlg_tag.h"

#include "node.h"
#include "tag.h"

#include <algorithm>

std::unique_ptr<QDialog> CreateTagPropertiesDialog(CTag& tag, QWidget* pParent) {
    CGroup* pOwner = tag.m_pOwner;
    if (!pOwner)
        return nullptr;
    if (std::find(pOwner->m_Tags.begin(), pOwner->m_Tags.end(), &tag) != pOwner->m_Tags.end())
        return std::make_unique<CDlgTag>(&tag, pParent);
    return std::make_unique<CDlgTag>(pOwner, pParent, &tag);
}
