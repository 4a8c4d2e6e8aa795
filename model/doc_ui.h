// What the document needs of the windows: the edit dialogs, the wait cursor, the beep, message boxes
// and the window title. The studio supplies the implementation; without one the document runs headless
// (every dialog counts as cancelled).
#pragma once

#include <QString>

class CDoc;
class CDriver;
class CChannel;
class CDevice;
class CGroup;
class CTag;

class IDocUi {
public:
    virtual ~IDocUi() = default;

    // Each edit dialog fills the new object (already parented) and gives true for OK.
    virtual bool RunDriverDialog(CDoc& doc, CDriver& driver) = 0;
    // The network or serial form by the driver's plug-in type.
    virtual bool RunChannelDialog(CDoc& doc, CChannel& channel) = 0;
    virtual bool RunDeviceDialog(CDoc& doc, CDevice& device) = 0;
    virtual bool RunGroupDialog(CDoc& doc, CGroup& group) = 0;
    virtual bool RunTagDialog(CDoc& doc, CTag& tag) = 0;
    // Whether the node dialogs (driver, channel, device, group) and the tag dialogs are there; until
    // they are, the views keep the commands that open them disabled.
    virtual bool HasNodeDialogs() const { return false; }
    virtual bool HasTagDialogs() const { return false; }

    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;
    virtual void Beep() = 0;
    // An OK box with the text of the string id.
    virtual void ShowMessage(unsigned nStringId, const QString& strText) = 0;
    // The title with the modified mark (" *") when the project is modified.
    virtual void SetWindowTitle(const QString& strTitle) = 0;
};
