/*
 * Collects a base text, an option and an interval, and hands them back in public fields that hold
 * the answer once the dialog is accepted. The constructor seeds option and interval from the
 * profile, exec() fits the controls to the mode and the suggestions, and the two radio button
 * handlers switch the option while the dialog is open. accept() checks the interval before it
 * fills the fields and writes the profile, so Cancel leaves the stored values alone. Suggestions
 * have to be set before exec(), because the combo box is filled there.
 */
#include "dlg_multiply_tag.h"

#include "tag_dialog_support.h"

#include "profile.h"
#include "string_table.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <climits>

namespace {

QString Tr(const char* pszText) {
    return QCoreApplication::translate("CDlgMultiplyTag", pszText);
}

const QString kSection = QStringLiteral("MultiplyTag");

} // namespace

CDlgMultiplyTag::CDlgMultiplyTag(int nMode, QWidget* pParent)
    : QDialog(pParent), m_nInterval(GetProfileInt(kSection, QStringLiteral("Delta"), 1)), m_nMode(nMode),
      m_nFlag(GetProfileInt(kSection, QStringLiteral("Flag"), FLAG_SAME)) {
    setObjectName(QStringLiteral("DlgMultiplyTag"));
    setWindowTitle(Tr("Multiply Tag"));
    m_cbBase = new QComboBox(this);
    m_cbBase->setObjectName(QStringLiteral("1657"));
    m_cbBase->setEditable(true);
    m_cbBase->setInsertPolicy(QComboBox::NoInsert);
    m_cbBase->setMinimumContentsLength(30);
    // The width comes from the 30 characters above and not from the longest suggestion, so long
    // texts do not stretch the dialog.
    m_cbBase->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    auto* pBaseLabel = new QLabel(Tr("Base Value:"), this);
    pBaseLabel->setBuddy(m_cbBase);

    auto* pOption = new QGroupBox(Tr("Option"), this);
    m_pSame = new QRadioButton(Tr("Same"), pOption);
    m_pSame->setObjectName(QStringLiteral("1127"));
    m_pAscend = new QRadioButton(Tr("Ascending"), pOption);
    m_pAscend->setObjectName(QStringLiteral("1129"));
    // Neither is checked until the mode or the stored flag says so.
    auto* pGroup = new QButtonGroup(this);
    // An exclusive group would not let its checked button be unchecked, yet OnInitDialog() clears
    // both. OnSame() and OnAscending() therefore keep the two buttons apart themselves.
    pGroup->setExclusive(false);
    pGroup->addButton(m_pSame);
    pGroup->addButton(m_pAscend);
    m_pInterval = new QLineEdit(this);
    m_pInterval->setObjectName(QStringLiteral("1658"));
    m_pInterval->setValidator(new QIntValidator(0, INT_MAX, m_pInterval));
    m_pIntervalLabel = new QLabel(Tr("Interval:"), this);
    m_pIntervalLabel->setObjectName(QStringLiteral("1004"));
    m_pIntervalLabel->setBuddy(m_pInterval);
    auto* pOptionLayout = new QGridLayout(pOption);
    pOptionLayout->addWidget(m_pSame, 0, 0);
    pOptionLayout->addWidget(m_pAscend, 0, 1);
    pOptionLayout->addWidget(m_pIntervalLabel, 1, 0);
    pOptionLayout->addWidget(m_pInterval, 1, 1);

    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    pButtons->button(QDialogButtonBox::Ok)->setText(Tr("OK"));
    pButtons->button(QDialogButtonBox::Cancel)->setText(Tr("Cancel"));
    connect(pButtons, &QDialogButtonBox::accepted, this, &CDlgMultiplyTag::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_pSame, &QRadioButton::clicked, this, &CDlgMultiplyTag::OnSame);
    connect(m_pAscend, &QRadioButton::clicked, this, &CDlgMultiplyTag::OnAscending);

    auto* pLayout = new QGridLayout(this);
    pLayout->addWidget(pBaseLabel, 0, 0);
    pLayout->addWidget(m_cbBase, 0, 1);
    pLayout->addWidget(pOption, 1, 0, 1, 2);
    pLayout->addWidget(pButtons, 2, 0, 1, 2);
    // The dialog keeps to its size hint, so it shrinks and grows when ShowInterval() hides or
    // shows the interval row.
    pLayout->setSizeConstraint(QLayout::SetFixedSize);
}

int CDlgMultiplyTag::exec() {
    OnInitDialog();
    return QDialog::exec();
}

void CDlgMultiplyTag::OnInitDialog() {
    m_pInterval->setText(QString::number(m_nInterval));
    m_pSame->setChecked(false);
    m_pAscend->setChecked(false);
    if (m_nMode == MODE_SEQUENCE) {
        m_pSame->hide();
        m_nFlag = FLAG_ASCENDING;
        m_pAscend->setChecked(true);
    } else if (!m_Suggestions.isEmpty()) {
        m_pAscend->setEnabled(false);
        m_pInterval->setEnabled(false);
        m_nFlag = FLAG_SAME;
        m_pSame->setChecked(true);
    }
    m_cbBase->clear();
    m_cbBase->addItems(m_Suggestions);
    // Without suggestions, index -1 leaves the edit field empty for a typed value.
    m_cbBase->setCurrentIndex(m_Suggestions.isEmpty() ? -1 : 0);
    ShowInterval(m_nFlag == FLAG_ASCENDING);
}

void CDlgMultiplyTag::ShowInterval(bool bShow) {
    m_pInterval->setVisible(bShow);
    m_pIntervalLabel->setVisible(bShow);
}

void CDlgMultiplyTag::OnSame() {
    m_nFlag = FLAG_SAME;
    // In a group that is not exclusive, a click on the checked button unchecks it; setting it
    // again keeps the option selected.
    m_pSame->setChecked(true);
    m_pAscend->setChecked(false);
    ShowInterval(false);
}

void CDlgMultiplyTag::OnAscending() {
    m_nFlag = FLAG_ASCENDING;
    m_pAscend->setChecked(true);
    m_pSame->setChecked(false);
    ShowInterval(true);
}

void CDlgMultiplyTag::accept() {
    bool bOk = false;
    // The validator lets the field be empty while typing, so an empty interval reaches this point;
    // toInt() fails on it and the dialog stays open.
    const int nInterval = m_pInterval->text().trimmed().toInt(&bOk);
    if (!bOk) {
        Refuse(this, IDS_ENTER_INTEGER_RANGE, {QStringLiteral("0"), QString::number(INT_MAX)});
        m_pInterval->setFocus();
        return;
    }
    m_nInterval = nInterval;
    m_strBase = m_cbBase->currentText();
    // This stores the option in effect, including one that OnInitDialog() forced: after a sequence
    // run the profile holds 1.
    WriteProfileInt(kSection, QStringLiteral("Flag"), m_nFlag);
    WriteProfileInt(kSection, QStringLiteral("Delta"), m_nInterval);
    QDialog::accept();
}
