/*
 * Ties a CDoc to the path, title and modified flag of the project it holds.
 */
#include "studio_document.h"

#include "doc.h"
#include "string_table.h"

#include <QFileInfo>

CStudioDocument::CStudioDocument() : m_pDoc(std::make_unique<CDoc>()) {}

CStudioDocument::~CStudioDocument() = default;

QString CStudioDocument::GetTitle() const {
    // Only the last extension is cut off: plant.v2.xml gives plant.v2.
    return m_strPathName.isEmpty() ? LoadString(IDS_UNTITLED) : QFileInfo(m_strPathName).completeBaseName();
}

bool CStudioDocument::OnNewDocument() {
    m_pDoc->DeleteContents();
    m_strPathName.clear();
    m_bModified = false;
    // Sent last, so that a view asking for the title finds the path already cleared.
    emit m_pDoc->UpdateAllViews(HINT_PROJECT_LOADED, nullptr);
    return true;
}

bool CStudioDocument::OnOpenDocument(const QString& strPath, QString* pError) {
    if (!m_pDoc->OpenProjectFile(strPath, pError))
        return false;
    // Reached only on success; a failed load leaves path and flag alone.
    m_strPathName = QFileInfo(strPath).absoluteFilePath();
    m_bModified = false;
    return true;
}

bool CStudioDocument::OnSaveDocument(const QString& strPath, QString* pError) {
    if (!m_pDoc->SaveProjectFile(strPath, pError))
        return false;
    m_strPathName = QFileInfo(strPath).absoluteFilePath();
    m_bModified = false;
    return true;
}
