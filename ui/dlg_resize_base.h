// Dialog bases shared by the studio's dialogs.
//
// CDlgReSizeBase: a resizable dialog whose registered controls follow the right and bottom edges by a
// move rule and a size rule, with draggable bars between pairs of controls that shift the border
// between them. Subclasses place their controls, call InitAnchors() once the dialog has its first size,
// and register the controls with AddAnchor / AddVerticalSplitter / AddHorizontalSplitter.
//
// CMyDialog: a dialog that Enter and Escape never close, which receives datagrams from a socket.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QPointer>
#include <QRect>

#include <vector>

class QRubberBand;

// Move modes: 0 stays, 1 follows the right and the bottom edge, 2 follows the bottom edge, 3 follows the
// right edge. Size modes: 0 keeps its size, 1 width follows, 2 height follows, 3 both follow.
struct ResizeAnchor {
    QPointer<QWidget> pControl;
    int nMove = 0;
    int nSize = 0;
    int left = 0, top = 0, right = 0, bottom = 0; // reference rectangle (right and bottom exclusive)
};

// Where an anchored control goes when the dialog has grown by dx, dy since the reference layout.
QRect AnchoredRect(const ResizeAnchor& anchor, int dx, int dy);

class CDlgReSizeBase : public QDialog {
    Q_OBJECT
public:
    explicit CDlgReSizeBase(QWidget* pParent = nullptr);

    // Takes the dialog's current size as the reference; forgets earlier anchors and splitters.
    void InitAnchors();
    void AddAnchor(QWidget* pControl, int nMove, int nSize);
    void AddVerticalSplitter(QWidget* pLeft, QWidget* pRight);
    void AddHorizontalSplitter(QWidget* pUpper, QWidget* pLower);
    // The anchor of a control; a shared empty record when it has none.
    ResizeAnchor& FindAnchor(QWidget* pControl);
    virtual void ReSizeControls();

    static constexpr int MIN_PANE = 20; // a dragged bar keeps this distance to the outer edges

protected:
    void resizeEvent(QResizeEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;

private:
    struct Splitter {
        QPointer<QWidget> pFirst, pSecond;
        bool bHorizontal;
    };
    // The bar of a splitter: the gap between its two controls.
    static QRect BarRect(const Splitter& s);
    std::vector<Splitter*> HitSplitters(const QPoint& pt);
    void MoveChild(QWidget* pControl, const QRect& rect);

    QSize m_InitialSize;
    std::vector<ResizeAnchor> m_Anchors;
    std::vector<Splitter> m_Splitters;
    std::vector<Splitter*> m_Tracked;
    bool m_bDragging = false;
    int m_nBarCentre = 0;
    QRubberBand* m_pTracker = nullptr;
};

class CMyDialog : public QDialog {
    Q_OBJECT
public:
    using QDialog::QDialog;
    // One datagram received by the dialog's socket.
    virtual void OnReceiveData(const QByteArray& datagram) = 0;

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;
};
