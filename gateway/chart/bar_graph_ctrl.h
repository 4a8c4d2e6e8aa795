// A bar chart window: one coloured bar per value with its name below and its value above, a title band,
// an optional grid, a balloon tip with name, value and percentage under the mouse; it prints itself and
// saves its picture as a BMP file. The chart is drawn into a bitmap that painting copies to the window.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <vector>

class QPrinter;

// The colour with each channel moved p away: |channel - p|.
QColor ShiftColor(const QColor& colour, int p);
// Per channel (a - b) * w / 100 + b.
QColor BlendColor(const QColor& a, const QColor& b, int w);

struct CBar {
    QString m_strName;
    double m_dValue = 0;
    QColor m_colour;
};

// The balloon that names the bar under the mouse.
class CBarGraphTip : public QWidget {
    Q_OBJECT
public:
    explicit CBarGraphTip(QWidget* pOwner);

    // Shows the text at a screen position (moved to stay on the screen) and restarts the hide timer.
    void ShowTip(const QPoint& ptScreen, const QString& strText);
    void HideTip();
    QString Text() const { return m_strText; }

    static constexpr int kWidth = 300;
    static constexpr int kHeight = 100;
    static constexpr int kHideMs = 4000;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;

private:
    QFont m_BoldFont;
    QFont m_Font;
    QTimer m_HideTimer;
    QPoint m_ptLast;
    QString m_strText;
};

class CBarGraphCtrl : public QWidget {
    Q_OBJECT
public:
    enum LabelMode { LABEL_PERCENT = 0, LABEL_VALUE = 1 };
    static constexpr int kBarWidth = 24;
    static constexpr int kGap = 4;

    CBarGraphCtrl();
    ~CBarGraphCtrl() override;

    // Makes the chart a visible child of pParent at rect; false when it exists already.
    bool Create(const QRect& rect, QWidget* pParent, int nId, const QString& strTitle);
    bool IsCreated() const { return m_bCreated; }

    void AddBar(const QString& strName, double dValue, const QColor& colour, bool bRedraw = false);
    void InsertBar(const QString& strName, double dValue, const QColor& colour, bool bRedraw = false);
    void RemoveBar(int nIndex);
    void RemoveAllBars();
    void SetBkColor(const QColor& colour);
    // Grid lines: nColumns and nRows divide the chart; 0 takes a line every nStep pixels.
    void SetGridLines(int nColumns, int nRows, int nStep);
    void ShowNames(bool bShow) { m_nNames = bShow; }
    void ShowGrid(bool bShow) { m_bGrid = bShow; }
    void ShowValueLabels(bool bShow, LabelMode mode) {
        m_nValueLabels = bShow;
        m_nLabelMode = mode;
    }
    void SetStretch(bool bStretch) { m_bStretch = bStretch; }
    void ShowTooltip(bool bShow);
    void SetTitle(const QString& strTitle) { m_strTitle = strTitle; }
    void Redraw();
    // Asks for a printer and prints the chart on one page; false when cancelled or failed.
    bool Print();
    // Draws the chart stretched over the printable area of a printer that is ready.
    bool PrintOn(QPrinter* pPrinter);
    // Writes the picture as a BMP file; an empty name asks for one. On failure LastError says why.
    bool SaveAsBmp(const QString& strFileName);
    QString LastError() const { return m_strLastError; }

    const std::vector<CBar>& Bars() const { return m_Bars; }
    double MaxValue() const { return m_dMax; }
    int TotalWidth() const { return m_nTotalWidth; }
    const QImage& Bitmap() const { return m_Bitmap; }
    QColor BkColor() const { return m_BkColor; }
    bool Stretch() const { return m_bStretch; }
    bool NamesShown() const { return m_nNames != 0; }
    bool ValueLabelsShown() const { return m_nValueLabels != 0; }
    QString Title() const { return m_strTitle; }
    // Where bar i lies in the bitmap (its body, from its top to the bottom line of the bars).
    QRect BarRect(int nIndex) const;
    // The label above bar i: its value, or its share of the maximum in percent.
    QString ValueLabel(int nIndex) const;
    // The name under bar i, in the room one bar has: whole when it fits, else the part after its last blank
    // (the time of a history time stamp such as "2026-12-17 17:04:35"), without the seconds of a time
    // that does not fit either. The start of the date ("2026-") would read the same under every bar.
    QString NameLabel(int nIndex) const;
    // The bar drawn under a point of the window, or -1; the tip text for that point, empty without a bar.
    int HitTest(const QPoint& pt) const;
    QString TipText(const QPoint& pt) const;
    CBarGraphTip* Tip() const { return m_pTip; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void leaveEvent(QEvent*) override;

private:
    void RecomputeMax();
    int UsableHeight() const;
    int BarBottom() const;
    QRect DrawnArea() const;
    void DrawGrid(QPainter& dc);
    void DrawBars(QPainter& dc);
    void DrawBar(QPainter& dc, int nIndex);
    void DrawLabels(QPainter& dc);
    void DrawTitle(QPainter& dc);

    // Bars
    std::vector<CBar> m_Bars;
    double m_dMax = 0;
    int m_nTotalWidth = 0;
    int m_nDrawHeight = 0;
    int m_nNames = 1;
    int m_nValueLabels = 1;
    LabelMode m_nLabelMode = LABEL_VALUE;
    QColor m_LabelBk = Qt::white;
    QFont m_LabelFont;
    // Grid
    int m_nGridColumns = 0;
    int m_nGridRows = 0;
    int m_nGridStep = 10;
    QColor m_GridColor;
    // Window
    QColor m_BkColor = QColor(240, 240, 240);
    QColor m_BorderColor;
    QImage m_Bitmap;
    bool m_bStretch = false;
    bool m_bGrid = true;
    bool m_bTooltip = true;
    bool m_bCreated = false;
    QString m_strTitle;
    QString m_strTip;
    CBarGraphTip* m_pTip = nullptr;
    QString m_strLastError;
};
