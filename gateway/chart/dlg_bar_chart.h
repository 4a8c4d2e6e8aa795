// The "Bar Chart" dialog: the values of a list as bars named by their times, a window over them that
// Previous and Next slide, Scale to fit all shown bars into the window, Print and Save as a BMP file.
#pragma once

#include "bar_graph_ctrl.h"

#include <QDialog>

#include <deque>
#include <random>

class QCheckBox;
class QPushButton;

// One value of the chart: its text and the time it was taken.
struct CBarChartItem {
    QString m_strValue;
    QString m_strTime;
};

class CDlgBarChart : public QDialog {
    Q_OBJECT
public:
    explicit CDlgBarChart(const QString& strUnit, QWidget* pParent = nullptr);

    // Appends an item to the shown ones; items are added before the dialog is shown.
    void AddItem(const CBarChartItem& item);
    void AddItem(const QString& strValue, const QString& strTime) {
        AddItem(CBarChartItem{strValue, strTime});
    }

    // Sets the chart up from the items; runs once, when the dialog is first shown.
    bool OnInitDialog();
    void OnPrevious();
    void OnNext();
    void OnScale();
    void OnPrint();
    void OnSave();

    CBarGraphCtrl& Chart() { return m_Chart; }
    const std::deque<CBarChartItem>& VisibleItems() const { return m_Visible; }
    const std::deque<CBarChartItem>& HiddenItems() const { return m_Hidden; }
    QCheckBox* ScaleBox() const { return m_pScale; }

    // The number a value text starts with (0 when it starts with none), read the same in every locale.
    static double ValueOf(const QString& strValue);

protected:
    void showEvent(QShowEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    QColor RandomColour();
    void PlaceChart();

    CBarGraphCtrl m_Chart;
    std::deque<CBarChartItem> m_Visible;
    std::deque<CBarChartItem> m_Hidden;
    QString m_strUnit;
    bool m_bScale = false;
    bool m_bInitialised = false;
    std::mt19937 m_Random;
    QCheckBox* m_pScale;
    QPushButton* m_pPrint;
};
