/*
 * Forwards document operations to one owned CDoc and keeps the file path beside it. The path
 * changes only after the model reports success, so a failed open or save leaves the title as it
 * was.
 */
#include "studio_document.h"

#include "doc.h"
#include "string_table.h"

#include <QFileInfo>

CStudioDocument::CStudioDocument() : m_pDoc(std::make_unique<CDoc>()) {}

// Defined here because unique_ptr needs the complete CDoc to delete it.
CStudioDocument::~CStudioDocument() = default;

QString CStudioDocument::GetTitle() const {
    // Only the last extension is cut: "plant.v2.dat" gives "plant.v2".
    return m_strPathName.isEmpty() ? LoadString(IDS_UNTITLED) : QFileInfo(m_strPathName).completeBaseName();
}

bool CStudioDocument::IsModified() const {
    return m_pDoc->IsModified();
}

void CStudioDocument::SetModified(bool bModified) {
    m_pDoc->SetModified(bModified);
}

bool CStudioDocument::OnNewDocument() {
    if (!m_pDoc->OnNewDocument())
        return false;
    // Cleared before the views are told, so one that asks for the title already gets the untitled
    // name.
    m_strPathName.clear();
    emit m_pDoc->UpdateAllViews(HINT_PROJECT_LOADED, nullptr);
    return true;
}

bool CStudioDocument::OnOpenDocument(const QString& strPath, QString* pError) {
    if (!m_pDoc->OnOpenDocument(strPath, pError))
        return false;
    m_strPathName = QFileInfo(strPath).absoluteFilePath();
    return true;
}

bool CStudioDocument::OnSaveDocument(const QString& strPath, QString* pError) {
    if (!m_pDoc->OnSaveDocument(strPath, pError))
        return false;
    m_strPathName = QFileInfo(strPath).absoluteFilePath();
    return true;
}
