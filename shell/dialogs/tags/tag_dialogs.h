// How the studio reaches the tag dialogs.
#pragma once

#include <QDialog>

#include <memory>

class CTag;
class QWidget;

// "Tag Properties" for a tag: the new-tag form when the tag is not yet in its owner's list (it is filled
// on OK), else the edit form. Null for a tag without an owner.
std::unique_ptr<QDialog> CreateTagPropertiesDialog(CTag& tag, QWidget* pParent);
