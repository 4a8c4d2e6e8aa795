// A text label that works as a hyperlink: underlined, in the link colour until its address has been
// opened and in the visited colour afterwards, with a hand cursor. A click hands the address to the
// desktop's URL handler; a refused address beeps and leaves the label as it was.
#pragma once

#include <QColor>
#include <QLabel>

class CStaticLink : public QLabel {
    Q_OBJECT
public:
    explicit CStaticLink(QWidget* pParent = nullptr);

    // Opens the address (the label's text when the address is empty; that text is then kept as the
    // address). True when the desktop accepted it.
    bool Open();
    bool IsVisited() const { return m_bVisited != 0; }

    QColor m_LinkColor = QColor(0, 0, 0xFF);
    QColor m_VisitedColor = QColor(0x80, 0, 0x80);
    int m_bVisited = 0;
    QString m_strAddress;

protected:
    void mouseReleaseEvent(QMouseEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    void ApplyColor();
};
