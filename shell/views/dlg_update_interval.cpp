/*
 * Asks for an interval in milliseconds and takes only a whole number within the range. The
 * constructor clamps the given value and builds the controls; accept checks the text and stores it
 * in m_nInterval, which the caller reads afterwards.
 */
#include "dlg_update_interval.h"

#include "dialog_helpers.h"
#include "ui_services.h"

#include "string_table.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace {

QString Text(const char* pszText) {
    return QCoreApplication::translate("CDlgUpdateInterval", pszText);
}

} // namespace

CDlgUpdateInterval::CDlgUpdateInterval(int nInterval, QWidget* pParent)
    : QDialog(pParent), m_nInterval(std::clamp(nInterval, MIN_INTERVAL, MAX_INTERVAL)) {
    setObjectName(QStringLiteral("DlgUpdateInterval"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(Text("View Update Interval"));
    m_pEdit = new QLineEdit(QString::number(m_nInterval), this);
    m_pEdit->setObjectName(QStringLiteral("1052"));
    m_pEdit->setMaxLength(7);
    auto* pLabel = new QLabel(Text("&Interval (ms):"), this);
    pLabel->setBuddy(m_pEdit);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    pButtons->button(QDialogButtonBox::Ok)->setText(Text("OK"));
    pButtons->button(QDialogButtonBox::Cancel)->setText(Text("Cancel"));
    // accept is virtual, so this connection runs the override below and its check, not only the
    // base class.
    connect(pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* pLayout = new QGridLayout(this);
    pLayout->addWidget(pLabel, 0, 0);
    pLayout->addWidget(m_pEdit, 0, 1);
    pLayout->addWidget(pButtons, 1, 0, 1, 2);
    // A fixed size, wide enough for the whole title beside the window buttons.
    const QSize hint = sizeHint();
    setFixedSize(std::max(hint.width(), CaptionWidth(this)), hint.height());
    m_pEdit->selectAll();
}

void CDlgUpdateInterval::accept() {
    bool bOk = false;
    // Outer spaces are dropped, so " 500 " is read as 500. Empty text, "abc" and "250.5" leave bOk
    // false, while 250 and 10000 themselves pass.
    const int nValue = m_pEdit->text().trimmed().toInt(&bOk);
    if (!bOk || nValue < MIN_INTERVAL || nValue > MAX_INTERVAL) {
        MessageBoxId(this, IDS_ENTER_INTEGER_RANGE,
                     {QString::number(MIN_INTERVAL), QString::number(MAX_INTERVAL)}, IUiServices::MB_OK,
                     IUiServices::ICON_WARNING);
        m_pEdit->setFocus();
        m_pEdit->selectAll();
        return;
    }
    // Written only after the check, so Cancel or a refused entry leaves the clamped starting value
    // in place.
    m_nInterval = nValue;
    QDialog::accept();
}
