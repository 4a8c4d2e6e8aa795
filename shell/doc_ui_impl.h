// The studio's side of the document's window services: the node dialogs, the wait cursor, the beep, message
// boxes through the UI services and the main window's title. The main frame installs one on the document for
// its lifetime.
#pragma once

#include "doc_ui.h"

class QWidget;

class CStudioDocUi : public IDocUi {
public:
    // pWindow: the main window whose title shows the document and which parents the message boxes.
    explicit CStudioDocUi(QWidget& window);
    // Gives back any wait cursor still outstanding.
    ~CStudioDocUi() override;
    CStudioDocUi(const CStudioDocUi&) = delete;
    CStudioDocUi& operator=(const CStudioDocUi&) = delete;

    bool RunDriverDialog(CDoc& doc, CDriver& driver) override;
    bool RunChannelDialog(CDoc& doc, CChannel& channel) override;
    bool RunDeviceDialog(CDoc& doc, CDevice& device) override;
    bool RunGroupDialog(CDoc& doc, CGroup& group) override;
    bool RunTagDialog(CDoc& doc, CTag& tag) override;
    bool HasNodeDialogs() const override { return true; }
    bool HasTagDialogs() const override { return true; }

    // Nested calls are counted; an end without a begin is ignored, so that a wait cursor set by
    // someone else is never taken away.
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void Beep() override;
    void ShowMessage(unsigned nStringId, const QString& strText) override;
    // The window shows "<document title> - <application title>".
    void SetWindowTitle(const QString& strTitle) override;

    int WaitCursorDepth() const { return m_nWaitDepth; }

private:
    QWidget& m_Window;
    int m_nWaitDepth = 0;
};
