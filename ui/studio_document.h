// What the main frame and the views need of the document. The frame and the views talk to this
// interface only; CStudioDocument implements it on the model's project (CDoc).
#pragma once

#include <QString>

#include <memory>

class CDoc;

class IStudioDocument {
public:
    virtual ~IStudioDocument() = default;

    virtual CDoc& Doc() = 0;
    virtual QString GetPathName() const = 0;
    // The file name without its folder and extension, or "Untitled".
    virtual QString GetTitle() const = 0;
    virtual bool IsModified() const = 0;
    virtual void SetModified(bool bModified) = 0;

    // Each gives false (and changes nothing that the user had) when it fails.
    virtual bool OnNewDocument() = 0;
    virtual bool OnOpenDocument(const QString& strPath, QString* pError) = 0;
    virtual bool OnSaveDocument(const QString& strPath, QString* pError) = 0;
};

class CStudioDocument : public IStudioDocument {
public:
    CStudioDocument();
    ~CStudioDocument() override;

    CDoc& Doc() override { return *m_pDoc; }
    QString GetPathName() const override { return m_strPathName; }
    QString GetTitle() const override;
    bool IsModified() const override;
    void SetModified(bool bModified) override;
    bool OnNewDocument() override;
    bool OnOpenDocument(const QString& strPath, QString* pError) override;
    bool OnSaveDocument(const QString& strPath, QString* pError) override;

private:
    std::unique_ptr<CDoc> m_pDoc;
    QString m_strPathName;
};
