/*
 * Builds the From and To pickers and turns their values into profile text and back. Create makes
 * the four widgets and must run before the other methods, as the pointers are null until then.
 * StartText and EndText write the form that ParseDateTimeText reads, and LoadProfile passes the
 * stored texts through it to SetTo and SetFrom. No step converts between time zones.
 */
#include "history_time.h"

#include "profile.h"

#include <QCoreApplication>
#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QTimeEdit>

namespace {

QString Tr(const char* pszText) {
    return QCoreApplication::translate("CDlgReadHistory", pszText);
}

QDateEdit* MakeDate(QWidget* pParent, const char* pszName) {
    auto* pEdit = new QDateEdit(QDate::currentDate(), pParent);
    pEdit->setObjectName(QLatin1String(pszName));
    pEdit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    pEdit->setCalendarPopup(true);
    return pEdit;
}

QTimeEdit* MakeTime(QWidget* pParent, const char* pszName) {
    auto* pEdit = new QTimeEdit(QTime::currentTime(), pParent);
    pEdit->setObjectName(QLatin1String(pszName));
    pEdit->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    return pEdit;
}

} // namespace

QDateTime ParseDateTimeText(const QString& strText) {
    // Read as a wall-clock time (held in UTC, which has no gaps): a local time that a daylight-saving
    // change skips is still the time the user chose.
    const QStringList parts = strText.split(QLatin1Char(' '));
    // An empty text gives one part, and two spaces between date and time give three, so both are
    // rejected.
    if (parts.size() != 2)
        return {};
    const QDate date = QDate::fromString(parts[0], QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(parts[1], QStringLiteral("HH:mm:ss"));
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::UTC);
}

// pParent owns the pickers and labels; the struct only points at them, so it must not be used
// after the parent is gone.
void CRangePickers::Create(QWidget* pParent, QGridLayout* pGrid) {
    pFromDate = MakeDate(pParent, "1274");
    pFromTime = MakeTime(pParent, "1275");
    pToDate = MakeDate(pParent, "1276");
    pToTime = MakeTime(pParent, "1277");
    pGrid->addWidget(new QLabel(Tr("From:"), pParent), 0, 0);
    pGrid->addWidget(pFromDate, 0, 1);
    pGrid->addWidget(pFromTime, 0, 2);
    pGrid->addWidget(new QLabel(Tr("To:"), pParent), 1, 0);
    pGrid->addWidget(pToDate, 1, 1);
    pGrid->addWidget(pToTime, 1, 2);
}

// Copies the date and time fields as they stand, so the UTC mark from ParseDateTimeText shifts
// nothing.
void CRangePickers::SetFrom(const QDateTime& time) {
    pFromDate->setDate(time.date());
    pFromTime->setTime(time.time());
}

void CRangePickers::SetTo(const QDateTime& time) {
    pToDate->setDate(time.date());
    pToTime->setTime(time.time());
}

// The two ends are set independently: a missing or unreadable entry leaves its pair of pickers as
// it was.
void CRangePickers::LoadProfile(const QString& strSection) {
    const QDateTime end =
        ParseDateTimeText(GetProfileString(strSection, QStringLiteral("EndTime"), QString()));
    if (end.isValid())
        SetTo(end);
    const QDateTime start =
        ParseDateTimeText(GetProfileString(strSection, QStringLiteral("StartTime"), QString()));
    if (start.isValid())
        SetFrom(start);
}

QString CRangePickers::StartText() const {
    return pFromDate->date().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') +
           pFromTime->time().toString(QStringLiteral("HH:mm:ss"));
}

QString CRangePickers::EndText() const {
    return pToDate->date().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') +
           pToTime->time().toString(QStringLiteral("HH:mm:ss"));
}

void CRangePickers::SetEnabled(bool bEnabled) {
    // The casts give the braced list one element type, without which the loop could not deduce it.
    for (QWidget* p : {static_cast<QWidget*>(pFromDate), static_cast<QWidget*>(pFromTime),
                       static_cast<QWidget*>(pToDate), static_cast<QWidget*>(pToTime)})
        p->setEnabled(bEnabled);
}
