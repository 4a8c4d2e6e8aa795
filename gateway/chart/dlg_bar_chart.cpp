/*
 * Shows a series of timed values as a bar chart and lets the user step through it, scale, print
 * and save it. AddItem only fills the list, and the first show event creates the chart from it, so
 * items have to be added before the dialog is shown. From then on the visible list and the chart's
 * bars run in the same order, and Previous and Next must change both together. The chart's setters
 * do not draw, so the handlers that change it end with a Redraw.
 */
#include "dlg_bar_chart.h"

#include "icons.h"
#include "string_table.h"
#include "text_helpers.h"
#include "ui_services.h"

#include <QCheckBox>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>

#include <ctime>

namespace {

constexpr int kChartId = 1050;
constexpr int kChartLeft = 110;
constexpr int kChartTop = 50;

QPushButton* AddButton(QWidget* pParent, int nId, const QString& strText, int y) {
    auto* pButton = new QPushButton(strText, pParent);
    pButton->setObjectName(QString::number(nId));
    pButton->setGeometry(10, y, 90, 28);
    // Keeps the Enter key from pressing one of these buttons.
    pButton->setAutoDefault(false);
    return pButton;
}

} // namespace

CDlgBarChart::CDlgBarChart(const QString& strUnit, QWidget* pParent)
    : QDialog(pParent), m_strUnit(strUnit), m_Random(unsigned(std::time(nullptr))) {
    setObjectName(QStringLiteral("3627"));
    setWindowTitle(tr("Bar Chart"));
    setWindowIcon(ResourceIcon("ombrelux"));
    setSizeGripEnabled(true);
    setMinimumSize(360, 240);
    resize(820, 480);

    auto* pPrevious = AddButton(this, 1006, tr("Previous"), kChartTop);
    auto* pNext = AddButton(this, 1008, tr("Next"), kChartTop + 36);
    m_pScale = new QCheckBox(tr("Scale"), this);
    m_pScale->setObjectName(QStringLiteral("1010"));
    m_pScale->setGeometry(14, kChartTop + 76, 86, 24);
    m_pPrint = AddButton(this, 1014, tr("Print"), kChartTop + 116);
    auto* pSave = AddButton(this, 1020, tr("Save..."), kChartTop + 152);
    auto* pCancel = AddButton(this, 2, tr("Cancel"), kChartTop + 204);

    connect(pPrevious, &QPushButton::clicked, this, &CDlgBarChart::OnPrevious);
    connect(pNext, &QPushButton::clicked, this, &CDlgBarChart::OnNext);
    connect(m_pScale, &QCheckBox::clicked, this, &CDlgBarChart::OnScale);
    connect(m_pPrint, &QPushButton::clicked, this, &CDlgBarChart::OnPrint);
    connect(pSave, &QPushButton::clicked, this, &CDlgBarChart::OnSave);
    connect(pCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CDlgBarChart::AddItem(const CBarChartItem& item) {
    m_Visible.push_back(item);
}

double CDlgBarChart::ValueOf(const QString& strValue) {
    // Takes the number at the start and ignores what follows: "12.5 kWh" gives 12.5, and text
    // without a leading number gives 0. Only a point counts as the decimal sign, whatever the
    // user's locale, so "1,5" gives 1.
    static const QRegularExpression number(QStringLiteral(R"(^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?)"));
    const QRegularExpressionMatch match = number.match(strValue);
    return match.hasMatch() ? QLocale::c().toDouble(match.captured(0).trimmed()) : 0.0;
}

QColor CDlgBarChart::RandomColour() {
    const int b = int(m_Random() % 255);
    const int g = int(m_Random() % 255);
    const int r = int(m_Random() % 255);
    return QColor(r, g, b);
}

void CDlgBarChart::PlaceChart() {
    // Leaves 110 pixels at the left for the buttons and a margin of 10 at the right and bottom: a
    // dialog of 820 by 480 gives a chart of 700 by 420. The lower bound of 1 avoids an empty or
    // negative size.
    m_Chart.setGeometry(kChartLeft, kChartTop, std::max(1, width() - 120), std::max(1, height() - 60));
}

bool CDlgBarChart::OnInitDialog() {
    m_Chart.SetGridLines(0, 0, 10);
    const QRect rect(kChartLeft, kChartTop, std::max(1, width() - 120), std::max(1, height() - 60));
    if (!m_Chart.Create(rect, this, kChartId, QString())) {
        if (!m_Chart.IsCreated()) {
            MessageBoxId(this, IDS_CHART_CREATE_FAILED, {}, IUiServices::MB_OK,
                         IUiServices::ICON_INFORMATION);
            return false;
        }
        // A chart that exists already is emptied first, or its old bars would stand beside the new
        // ones.
        m_Chart.RemoveAllBars();
        m_Chart.SetStretch(true);
    }
    QString strTitle = FormatMessage(LoadString(IDS_CHART_TITLE_UNIT), {m_strUnit});
    // The period needs a first and a last item, so an empty list gets the title with the unit
    // only.
    if (!m_Visible.empty())
        strTitle +=
            QLatin1Char(' ') + FormatMessage(LoadString(IDS_CHART_TITLE_PERIOD),
                                             {m_Visible.front().m_strTime, m_Visible.back().m_strTime});
    m_Chart.SetTitle(strTitle);
    m_Chart.SetBkColor(QColor(255, 255, 240));
    m_Chart.ShowGrid(false);
    m_Chart.ShowTooltip(true);
    for (const CBarChartItem& item : m_Visible)
        m_Chart.AddBar(item.m_strTime, ValueOf(item.m_strValue), RandomColour());
    // The bars were added without drawing; one Redraw here covers them all.
    m_Chart.Redraw();
    return true;
}

void CDlgBarChart::showEvent(QShowEvent* pEvent) {
    QDialog::showEvent(pEvent);
    // Show events can come again, for instance after the dialog was hidden; a second run would
    // fill the chart anew.
    if (!m_bInitialised) {
        m_bInitialised = true;
        if (!OnInitDialog())
            reject();
    }
}

void CDlgBarChart::resizeEvent(QResizeEvent* pEvent) {
    QDialog::resizeEvent(pEvent);
    // A resize can arrive before the first show, when there is no chart to place yet.
    if (m_Chart.IsCreated())
        PlaceChart();
}

void CDlgBarChart::OnPrevious() {
    if (!m_Visible.empty()) {
        // m_Hidden works as a stack: from A, B, C one step hides A and shows B, C. OnNext takes
        // the item hidden last and puts it back in front, which restores the order.
        m_Hidden.push_back(m_Visible.front());
        m_Visible.pop_front();
        // Bar 0 belongs to the front item just removed. The chart finds its maximum again, so the
        // remaining bars may change height.
        m_Chart.RemoveBar(0);
    }
    m_Chart.Redraw();
}

void CDlgBarChart::OnNext() {
    if (!m_Hidden.empty()) {
        const CBarChartItem item = m_Hidden.back();
        m_Hidden.pop_back();
        m_Visible.push_front(item);
        // The colour is drawn anew, so a bar that comes back usually looks different from before.
        m_Chart.InsertBar(item.m_strTime, ValueOf(item.m_strValue), RandomColour());
    }
    m_Chart.Redraw();
}

void CDlgBarChart::OnScale() {
    m_bScale = m_pScale->isChecked();
    m_Chart.ShowNames(false);
    m_Chart.ShowValueLabels(!m_bScale, CBarGraphCtrl::LABEL_VALUE);
    m_Chart.SetStretch(m_bScale);
    PlaceChart();
    // Needed even after PlaceChart: when the geometry is unchanged no resize event follows, and
    // the switches above only set flags.
    m_Chart.Redraw();
    update();
}

void CDlgBarChart::OnPrint() {
    if (m_Chart.IsCreated())
        m_Chart.Print();
}

void CDlgBarChart::OnSave() {
    // Keeps the tip from showing while the file dialog is open; it is switched on again on every
    // way out.
    m_Chart.ShowTooltip(false);
    IUiServices::FileDialog dialog;
    dialog.bSave = true;
    dialog.strDefaultExt = QStringLiteral("bmp");
    dialog.strFilter = QStringLiteral("All Files(*.bmp)|*.bmp||");
    dialog.bOverwritePrompt = true;
    const QString strPath = UiServices().AskFileName(this, dialog);
    // An empty path means that the user cancelled. It must not reach SaveAsBmp, which would take
    // it as a request to ask for a name again.
    if (!strPath.isEmpty() && !m_Chart.SaveAsBmp(strPath))
        UiServices().MessageBox(this, 0, m_Chart.LastError(), IUiServices::MB_OK,
                                IUiServices::ICON_INFORMATION);
    m_Chart.ShowTooltip(true);
}
