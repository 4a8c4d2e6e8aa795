// The date and time pickers of the history dialogs: a From and a To date with their times, and the
// "yyyy-MM-dd HH:mm:ss" texts under which the dialogs keep a range in the profile.
#pragma once

#include <QDateTime>
#include <QString>

class QDateEdit;
class QGridLayout;
class QTimeEdit;
class QWidget;

struct CRangePickers {
    QDateEdit* pFromDate = nullptr; // 1274
    QTimeEdit* pFromTime = nullptr; // 1275
    QDateEdit* pToDate = nullptr;   // 1276
    QTimeEdit* pToTime = nullptr;   // 1277

    // The four pickers at the current time, with the labels "From:" and "To:" in rows 0 and 1.
    void Create(QWidget* pParent, QGridLayout* pGrid);
    void SetFrom(const QDateTime& time);
    void SetTo(const QDateTime& time);
    // The section's "StartTime" and "EndTime" set the pickers when they hold a date-time text.
    void LoadProfile(const QString& strSection);
    QString StartText() const;
    QString EndText() const;
    void SetEnabled(bool bEnabled);
};

// "yyyy-MM-dd HH:mm:ss" as a wall-clock date-time (its fields as written, held as UTC); an invalid
// date-time for any other text.
QDateTime ParseDateTimeText(const QString& strText);
