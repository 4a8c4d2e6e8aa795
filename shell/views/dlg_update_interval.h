// "View Update Interval": the refresh period of the tag list, 250 to 10 000 milliseconds.
#pragma once

#include <QDialog>

class QLineEdit;

class CDlgUpdateInterval : public QDialog {
    Q_OBJECT
public:
    static constexpr int MIN_INTERVAL = 250;
    static constexpr int MAX_INTERVAL = 10000;

    // The interval shown is the given one brought into the range.
    explicit CDlgUpdateInterval(int nInterval, QWidget* pParent = nullptr);
    // Takes the edit's value; a value outside the range, or no number, is refused with a message and
    // the dialog stays open.
    void accept() override;

    int m_nInterval;
    QLineEdit* m_pEdit;
};
