// "Multiply Tag": asks for the value of a batch edit of a tag column. In sequence mode it gives a base
// text and an interval ("Ascending" only); in choice mode with suggestions it gives one chosen text
// ("Same" only). The option and the interval are kept in the profile for the next run.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

class CDlgMultiplyTag : public QDialog {
    Q_OBJECT
public:
    enum : int { MODE_CHOICE = 0, MODE_SEQUENCE = 1 };
    enum : int { FLAG_SAME = 0, FLAG_ASCENDING = 1 };

    explicit CDlgMultiplyTag(int nMode, QWidget* pParent = nullptr);
    void SetSuggestions(const QStringList& suggestions) { m_Suggestions = suggestions; }

    // Sets the controls up by the mode and the suggestions; exec() calls it.
    void OnInitDialog();
    void OnSame();
    void OnAscending();
    void accept() override;
    int exec() override;

    QComboBox* m_cbBase;      // 1657
    QRadioButton* m_pSame;    // 1127
    QRadioButton* m_pAscend;  // 1129
    QLineEdit* m_pInterval;   // 1658
    QLabel* m_pIntervalLabel; // 1004

    int m_nInterval;
    QString m_strBase;
    int m_nMode;
    int m_nFlag;
    QStringList m_Suggestions;

private:
    void ShowInterval(bool bShow);
};
