// The state-text dialogs on the grid control: "Edit Binary Text" (the texts of values 0 and 1),
// "Edit Multistate Text" (value/text pairs, at most 254) and "Add Multiply Rows". Both import and export
// the texts as a small CSV file whose first line is "value,MultistateText".
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <QStringList>

#include <vector>

class CGridCtrl;
class QLineEdit;
class QWidget;

// Runs the state-text dialog of the object type for the named tag: "Edit Binary Text" for a binary type,
// "Edit Multistate Text" for a multi-state one, none for another type. OK keeps the edited texts.
void EditStateTexts(QWidget* pParent, int nObjectType, const QString& strName, QString& strInactiveText,
                    QString& strActiveText, QStringList& stateTexts);

// The most value/text pairs (grid rows below the heading) of a multi-state tag.
inline constexpr int MAX_STATE_ROWS = 254;

// The CSV file's heading line.
inline constexpr char kStateTextHeading[] = "value,MultistateText";

// The bytes of a state-text file: UTF-8 with a byte order mark, the heading, then one line per entry,
// each ending with a carriage return and a line feed.
QByteArray StateTextFileBytes(const QStringList& lines);
// The data lines of a state-text file, each split into its fields at commas. A field in double quotes is
// read whole (commas, line breaks and doubled quotes included) and keeps its place even when empty; of
// the unquoted fields, empty ones between commas are dropped and the last of a line is always kept.
// UTF-8, with or without the mark, or else the legacy 8-bit code page; lines end with a line feed, a
// carriage return before it is dropped, and a last line without a line feed counts. False when the
// heading is missing (compared without case).
bool ParseStateTextFile(const QByteArray& bytes, std::vector<QStringList>& lines);

class CDlgBinaryText : public QDialog {
    Q_OBJECT
public:
    CDlgBinaryText(const QString& strTagName, const QString& strInactiveText, const QString& strActiveText,
                   QWidget* pParent = nullptr);

    void OnImport();
    void OnExport();
    void accept() override;
    // Import and export of a chosen path (the file dialogs are the callers').
    bool ImportFile(const QString& strPath);
    bool ExportFile(const QString& strPath);
    CGridCtrl& Grid() { return *m_pGrid; }

    QString m_strActiveText;   // value 1
    QString m_strInactiveText; // value 0
    QString m_strTagName;

private:
    CGridCtrl* m_pGrid; // 110
};

class CDlgMultiStateText : public QDialog {
    Q_OBJECT
public:
    CDlgMultiStateText(const QString& strTagName, const QStringList& stateTexts, QWidget* pParent = nullptr);

    // Appends a numbered row; at the limit nothing is added and MAX_STATE_ROWS is returned.
    int OnAddRow();
    void OnAddRows();
    void AddRows(int nCount);
    void OnDeleteRow();
    void OnDeleteAll();
    void OnImport();
    void OnExport();
    void accept() override;
    bool ImportFile(const QString& strPath);
    bool ExportFile(const QString& strPath);
    CGridCtrl& Grid() { return *m_pGrid; }

    QString m_strTagName;
    QStringList m_StateTexts; // value, text, value, text, ...

private:
    // Adds a row per pair of m_StateTexts; false (and nothing beyond the limit) when they do not fit.
    bool FillRows();
    void DeleteAllRows();

    CGridCtrl* m_pGrid; // 110
};

class CGridAddMulRowDlg : public QDialog {
    Q_OBJECT
public:
    explicit CGridAddMulRowDlg(QWidget* pParent = nullptr);
    void accept() override;

    int m_nRows;

private:
    QLineEdit* m_pEdit; // 1001
};
