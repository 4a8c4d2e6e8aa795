/*
 * Builds the whole dialog in its constructor: an icon beside the product name, build line and
 * link, with an OK button below that closes it. The widgets and layouts belong to the dialog
 * through Qt's parent links, so nothing is deleted by hand.
 */
#include "about_dlg.h"

#include "icons.h"
#include "static_link.h"

#include "string_table.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The build date as the compiler writes it ("Mar 20 2017").
constexpr char kBuildDate[] = __DATE__;

} // namespace

CAboutDlg::CAboutDlg(QWidget* pParent) : QDialog(pParent) {
    setObjectName(QStringLiteral("AboutDlg"));
    setWindowTitle(tr("About Ombrelux"));

    auto* pIcon = new QLabel(this);
    pIcon->setPixmap(ResourceIcon("ombrelux").pixmap(32, 32));
    pIcon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    auto* pProduct = new QLabel(tr("Ombrelux, Version 3.0"), this);
    // __DATE__ is fixed when this source file is compiled, so a build that does not recompile it
    // keeps the earlier date.
    m_strBuild = tr("Build: %1(Unicode)").arg(QString::fromLatin1(kBuildDate));
    m_pBuild = new QLabel(m_strBuild, this);
    m_pBuild->setObjectName(QStringLiteral("1000"));
    m_pLink = new CStaticLink(this);
    m_pLink->setObjectName(QStringLiteral("1001"));
    m_pLink->setText(tr("Ombrelux-Korvane"));
    m_pLink->m_strAddress = LoadString(IDS_WEB_ADDRESS);
    // The link's text is a name, so the tooltip is where the user can read the address.
    m_pLink->setToolTip(m_pLink->m_strAddress);

    auto* pGrid = new QGridLayout;
    // The icon spans the three rows of text in the column beside it.
    pGrid->addWidget(pIcon, 0, 0, 3, 1);
    pGrid->addWidget(pProduct, 0, 1);
    pGrid->addWidget(m_pBuild, 1, 1);
    pGrid->addWidget(m_pLink, 2, 1, Qt::AlignLeft);
    pGrid->setColumnStretch(1, 1);
    pGrid->setHorizontalSpacing(16);
    pGrid->setVerticalSpacing(8);

    auto* pOK = new QPushButton(tr("OK"), this);
    pOK->setObjectName(QStringLiteral("1"));
    pOK->setDefault(true);
    connect(pOK, &QPushButton::clicked, this, &QDialog::accept);
    auto* pButtons = new QHBoxLayout;
    pButtons->addStretch(1);
    pButtons->addWidget(pOK);

    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(16, 16, 16, 12);
    pLayout->setSpacing(12);
    pLayout->addLayout(pGrid);
    pLayout->addStretch(1);
    pLayout->addLayout(pButtons);
    pLayout->setSizeConstraint(QLayout::SetFixedSize);
    // The dialog is fixed at its layout's size hint, so this minimum, not a resize, is what widens
    // it beyond the text.
    pGrid->setColumnMinimumWidth(1, 240);
}
