/*
 * Places a dialog's registered controls from stored reference rectangles, not from where they
 * currently are: each resize takes the total growth since InitAnchors and passes every anchor
 * through AnchoredRect. A mouse press collects the splitter bars under the pointer, moves shift
 * the controls beside them, and a release ends the drag. The shift is also written into the
 * anchors, so the next resize keeps it. InitAnchors has to run before controls are registered,
 * because it empties the lists.
 */
#include "dlg_resize_base.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QRubberBand>

#include <set>

// Works with exclusive right and bottom edges; a mode outside 0 to 3 leaves the reference
// rectangle unchanged. With left 10, right 110 and dx 30, moving gives 40 to 140 and sizing gives
// 10 to 140. Move and size together also give 10 to 140; the two differ only when the rectangle
// would turn inside out. At dx -120 sizing alone keeps the left edge (10 to 11), while both
// together keep the right edge (-11 to -10).
QRect AnchoredRect(const ResizeAnchor& a, int dx, int dy) {
    int l = a.left, t = a.top, r = a.right, b = a.bottom;
    if (a.nMove >= 0 && a.nMove <= 3 && a.nSize >= 0 && a.nSize <= 3) {
        // The two mode tables differ: 1 means both directions for a move but width only for a
        // size, so the vertical tests use other numbers than the horizontal ones.
        const bool bMoveX = a.nMove == 1 || a.nMove == 3, bSizeX = a.nSize == 1 || a.nSize == 3;
        const bool bMoveY = a.nMove == 1 || a.nMove == 2, bSizeY = a.nSize == 2 || a.nSize == 3;
        if (bMoveX && !bSizeX) {
            l += dx;
            r += dx;
        } else if (bSizeX && !bMoveX) {
            r += dx;
            if (r < l)
                r = l + 1;
        } else if (bSizeX && bMoveX) {
            r += dx;
            if (l > r)
                l = r - 1;
        }
        if (bMoveY && !bSizeY) {
            t += dy;
            b += dy;
        } else if (bSizeY && !bMoveY) {
            b += dy;
            if (b < t)
                b = t + 1;
        } else if (bSizeY && bMoveY) {
            b += dy;
            if (t > b)
                t = b - 1;
        }
    }
    // QRect takes inclusive corners, hence the -1: edges 10 and 110 become 10 and 109, a width of
    // 100.
    return QRect(QPoint(l, t), QPoint(r - 1, b - 1));
}

CDlgReSizeBase::CDlgReSizeBase(QWidget* pParent) : QDialog(pParent) {
    setSizeGripEnabled(true);
    // Without tracking, move events arrive only while a button is held, and the cursor could not
    // change when hovering over a bar.
    setMouseTracking(true);
}

void CDlgReSizeBase::InitAnchors() {
    m_Anchors.clear();
    m_Splitters.clear();
    // These point into m_Splitters, so they must not outlive its contents.
    m_Tracked.clear();
    m_InitialSize = size();
}

// The control's present geometry becomes its reference, so place it first and call this while the
// dialog still has the size InitAnchors recorded.
void CDlgReSizeBase::AddAnchor(QWidget* pControl, int nMove, int nSize) {
    ResizeAnchor a;
    a.pControl = pControl;
    a.nMove = nMove;
    a.nSize = nSize;
    if (pControl) {
        const QRect g = pControl->geometry();
        a.left = g.left();
        a.top = g.top();
        // Taken from the width because QRect::right() is one less than the exclusive edge.
        a.right = g.left() + g.width();
        a.bottom = g.top() + g.height();
    }
    m_Anchors.push_back(a);
}

// The reference points into m_Anchors, so a later AddAnchor can invalidate it. The shared record
// is reset on each call, so anything written to it for an unregistered control is forgotten.
ResizeAnchor& CDlgReSizeBase::FindAnchor(QWidget* pControl) {
    for (ResizeAnchor& a : m_Anchors)
        if (a.pControl == pControl)
            return a;
    static ResizeAnchor s_Empty;
    s_Empty = ResizeAnchor{};
    return s_Empty;
}

// A control without an anchor gets a fixed one, so that a drag has a record to update. Call
// AddAnchor first for a control that needs other modes: a second record added later would win on
// resize, while drags would update the first.
void CDlgReSizeBase::AddVerticalSplitter(QWidget* pLeft, QWidget* pRight) {
    for (QWidget* p : {pLeft, pRight})
        if (FindAnchor(p).pControl != p)
            AddAnchor(p, 0, 0);
    m_Splitters.push_back({pLeft, pRight, false});
}

void CDlgReSizeBase::AddHorizontalSplitter(QWidget* pUpper, QWidget* pLower) {
    for (QWidget* p : {pUpper, pLower})
        if (FindAnchor(p).pControl != p)
            AddAnchor(p, 0, 0);
    // A horizontal bar separates upper from lower and is dragged up and down.
    m_Splitters.push_back({pUpper, pLower, true});
}

// The pointer is null once a registered control has been destroyed, since the anchors hold it in a
// QPointer.
void CDlgReSizeBase::MoveChild(QWidget* pControl, const QRect& rect) {
    if (pControl) {
        pControl->setGeometry(rect);
        pControl->update();
    }
}

void CDlgReSizeBase::ReSizeControls() {
    // The size is invalid until InitAnchors has run, so earlier resize events move nothing.
    if (!m_InitialSize.isValid())
        return;
    // Measured from the reference size, not the previous one, so shrinking and growing back
    // restores the same rectangles.
    const int dx = width() - m_InitialSize.width(), dy = height() - m_InitialSize.height();
    for (const ResizeAnchor& a : m_Anchors)
        MoveChild(a.pControl, AnchoredRect(a, dx, dy));
}

void CDlgReSizeBase::resizeEvent(QResizeEvent* pEvent) {
    QDialog::resizeEvent(pEvent);
    ReSizeControls();
}

// With a left control ending at x 99 and a right one starting at 105, the bar covers 100 to 104
// over the joint height of both. Controls that touch, or one that is gone, give an empty rectangle
// that no point hits.
QRect CDlgReSizeBase::BarRect(const Splitter& s) {
    if (!s.pFirst || !s.pSecond)
        return {};
    const QRect a = s.pFirst->geometry(), b = s.pSecond->geometry();
    if (!s.bHorizontal)
        return QRect(QPoint(a.right() + 1, std::min(a.top(), b.top())),
                     QPoint(b.left() - 1, std::max(a.bottom(), b.bottom())));
    return QRect(QPoint(std::min(a.left(), b.left()), a.bottom() + 1),
                 QPoint(std::max(a.right(), b.right()), b.top() - 1));
}

// Overlapping bars are returned together: one left pane paired with two stacked right panes has
// two bars, and both must move in one drag. The pointers are valid only while m_Splitters is
// unchanged.
std::vector<CDlgReSizeBase::Splitter*> CDlgReSizeBase::HitSplitters(const QPoint& pt) {
    std::vector<Splitter*> hits;
    for (bool bHorizontal : {false, true}) // vertical bars first
        for (Splitter& s : m_Splitters)
            if (s.bHorizontal == bHorizontal && BarRect(s).contains(pt))
                hits.push_back(&s);
    // Bars of one orientation only: those of the first hit.
    if (!hits.empty())
        std::erase_if(hits, [&](Splitter* s) { return s->bHorizontal != hits.front()->bHorizontal; });
    return hits;
}

void CDlgReSizeBase::mousePressEvent(QMouseEvent* pEvent) {
    m_Tracked = HitSplitters(pEvent->position().toPoint());
    if (!m_Tracked.empty() && pEvent->button() == Qt::LeftButton) {
        m_bDragging = true;
        // Both controls exist here, because a bar missing one cannot be hit.
        const Splitter& s = *m_Tracked.front();
        const QRect bar = BarRect(s);
        // The middle of the gap between the two controls.
        const QRect a = s.pFirst->geometry(), b = s.pSecond->geometry();
        // Edges 99 and 105 give (100 + 105) / 2 = 102; later moves are measured from this centre.
        m_nBarCentre = s.bHorizontal ? (a.bottom() + 1 + b.top()) / 2 : (a.right() + 1 + b.left()) / 2;
        if (!m_pTracker)
            m_pTracker = new QRubberBand(QRubberBand::Line, this);
        m_pTracker->setGeometry(bar.adjusted(-1, -1, 1, 1));
        m_pTracker->show();
        // The grab keeps moves coming while the pointer is over child controls or outside the
        // dialog.
        grabMouse(s.bHorizontal ? Qt::SizeVerCursor : Qt::SizeHorCursor);
    }
    QDialog::mousePressEvent(pEvent);
}

void CDlgReSizeBase::mouseMoveEvent(QMouseEvent* pEvent) {
    const QPoint pt = pEvent->position().toPoint();
    if (!m_bDragging) {
        std::vector<Splitter*> hits = HitSplitters(pt);
        if (hits.empty())
            unsetCursor();
        else
            setCursor(hits.front()->bHorizontal ? Qt::SizeVerCursor : Qt::SizeHorCursor);
    } else if (!m_Tracked.empty() && m_Tracked.front()->pFirst && m_Tracked.front()->pSecond) {
        const Splitter& first = *m_Tracked.front();
        const QRect a = first.pFirst->geometry(), b = first.pSecond->geometry();
        int dx = 0, dy = 0;
        if (!first.bHorizontal) {
            // With outer edges 0 and 299 the bar stays within 20 to 279. If the panes are too
            // narrow for both limits, the left one wins. From centre 102, a pointer at 130 gives
            // dx 28.
            const int nPos = std::max(std::min(pt.x(), b.right() - MIN_PANE), a.left() + MIN_PANE);
            dx = nPos - m_nBarCentre;
        } else {
            const int nPos = std::max(std::min(pt.y(), b.bottom() - MIN_PANE), a.top() + MIN_PANE);
            dy = nPos - m_nBarCentre;
        }
        // A control shared by several tracked bars must shift once per event; otherwise a common
        // left pane would grow by dx for each bar.
        std::set<QWidget*> moved;
        for (Splitter* s : m_Tracked) {
            if (!s->pFirst || !s->pSecond)
                continue;
            if (moved.insert(s->pFirst).second) {
                QRect g = s->pFirst->geometry();
                ResizeAnchor& anchor = FindAnchor(s->pFirst);
                if (!s->bHorizontal) {
                    g.setRight(g.right() + dx);
                    // The same shift goes into the reference rectangle; without it the next resize
                    // would put the old border back.
                    anchor.right += dx;
                } else {
                    g.setBottom(g.bottom() + dy);
                    anchor.bottom += dy;
                }
                MoveChild(s->pFirst, g);
            }
            if (moved.insert(s->pSecond).second) {
                QRect g = s->pSecond->geometry();
                ResizeAnchor& anchor = FindAnchor(s->pSecond);
                if (!s->bHorizontal) {
                    g.setLeft(g.left() + dx);
                    anchor.left += dx;
                } else {
                    g.setTop(g.top() + dy);
                    anchor.top += dy;
                }
                MoveChild(s->pSecond, g);
            }
        }
        // Advances by the limited shift rather than to the pointer, so the next step starts from
        // where the bar really is.
        m_nBarCentre += first.bHorizontal ? dy : dx;
        if (m_pTracker)
            m_pTracker->setGeometry(m_pTracker->geometry().translated(dx, dy));
    }
    QDialog::mouseMoveEvent(pEvent);
}

void CDlgReSizeBase::mouseReleaseEvent(QMouseEvent* pEvent) {
    if (m_bDragging) {
        m_bDragging = false;
        // Must match the grab made on press, or the dialog would go on taking all mouse input.
        releaseMouse();
        if (m_pTracker)
            m_pTracker->hide();
        m_Tracked.clear();
        update();
    }
    QDialog::mouseReleaseEvent(pEvent);
}

// QDialog's own handler would click the default button on Enter and reject on Escape, so these
// keys stop here; other keys keep their usual handling.
void CMyDialog::keyPressEvent(QKeyEvent* pEvent) {
    switch (pEvent->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        pEvent->accept(); // never OK or Cancel
        return;
    default:
        QDialog::keyPressEvent(pEvent);
    }
}
