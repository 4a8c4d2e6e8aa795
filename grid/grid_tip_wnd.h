// CGridTipWnd: the grid's title tip. When a cell's text does not fit, the tip shows the whole text laid
// over the cell, in the cell's font and colours, as a borderless top-most window that never takes the
// focus. It holds the mouse while the pointer stays on the cell; a move off the cell, a click, a double
// click, the wheel or a key hides it and goes on to the window beneath, so the grid answers as if no tip
// were there.
#pragma once

#include <QColor>
#include <QEvent>
#include <QFont>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <optional>

class CGridTipWnd : public QWidget {
    Q_OBJECT
public:
    // pParent: the window whose client coordinates Show takes (the grid's cell area).
    explicit CGridTipWnd(QWidget* pParent);

    // Shows text over rectTitle (parent coordinates) when it is wider than the rectangle less xoffset;
    // the tip stays while the pointer is inside the hover rectangle (rectTitle when none is given).
    // Nothing happens when the tip is shown already or the application has no focus window.
    void Show(QRect rectTitle, const QString& text, int xoffset = 0, const QRect* pHoverRect = nullptr,
              const QFont* pFont = nullptr, std::optional<QColor> textClr = std::nullopt,
              std::optional<QColor> backClr = std::nullopt);
    void Hide();

    QString Text() const { return m_strText; }
    QRect HoverRect() const { return m_HoverRect; }

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
    void wheelEvent(QWheelEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    // Hides the tip and hands the mouse event, as type, to the widget under its global point.
    void PassOn(QMouseEvent* pEvent, QEvent::Type type);

    QPointer<QWidget> m_pParent;
    QRect m_HoverRect; // in parent coordinates
    QString m_strText;
    std::optional<QColor> m_TextClr, m_BackClr;
    qint64 m_nLastPress = -1; // time of the last left-button press on the tip, in ms
    QPointer<QWidget> m_pPressTarget; // where the last press went, for its release
};
