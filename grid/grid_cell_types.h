// Optional cell types of the grid: check box, "..." button, drop-down lists (plain and with images),
// date and time, floating-point and integer numbers with a range check, bitmap and hyperlink. Each is a
// CGridCell; a grid makes cells of a type once its cell class is set (SetDefaultCellType<T>()) or puts
// one at a position with SetCellType. The editors report their end to the grid like the text editor.
#pragma once

#include "grid_cell.h"

#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QPixmap>
#include <QUrl>

#include <functional>

class CGridCtrl;

// Combo styles.
enum : quint32 { CBS_DROPDOWN = 2, CBS_DROPDOWNLIST = 3, CBS_OWNERDRAWFIXED = 0x10 };
// Date-time format styles.
enum : quint32 { DTS_SHORTDATEFORMAT = 0, DTS_LONGDATEFORMAT = 4, DTS_TIMEFORMAT = 9 };
// Notification codes of the button types.
enum : int { GVN_BROWSE = -200, GVN_BUTTONCLICK = -201 };

// The grid widget of a cell, or nullptr for a cell of a bare core.
CGridCtrl* GridWidgetOf(const CGridCellBase* pCell);
// The extent of a cell with a drop-down or browse button: wider by a scroll-bar width, at least that tall.
QSize ButtonCellExtent(const CGridCell& cell);

class CGridCellCheck : public CGridCell {
public:
    bool SetCheck(bool bChecked = true);
    bool GetCheck() const { return m_bChecked; }
    bool Draw(QPainter* pDC, int nRow, int nCol, QRect rect, bool bEraseBkgnd = true) override;
    bool GetTextRect(QRect& rect) override;
    QSize GetCellExtent() const override;
    // Toggles the box (not in a read-only cell or grid) and notifies GVN_ENDLABELEDIT.
    void OnClick(QPoint point) override;
    // The box's square inside a cell rectangle.
    QRect CheckRect(const QRect& cell) const;

private:
    bool m_bChecked = false;
    QRect m_Rect;
    int m_nRow = 0, m_nCol = 0;
};

class CGridCellClick : public CGridCell {
public:
    bool Draw(QPainter* pDC, int nRow, int nCol, QRect rect, bool bEraseBkgnd = true) override;
    // The text stops where the button starts, so a click on the button is never a click on the text.
    bool GetTextRect(QRect& rect) override;
    bool Edit(int, int, QRect, QPoint, unsigned) override { return true; }
    // A click on the button notifies GVN_BUTTONCLICK.
    void OnClick(QPoint point) override;
    // The button inside a cell rectangle, in the same coordinates.
    static QRect ButtonRect(const QRect& cell);
    QRect GetButtonRect() const { return m_ButtonRect; }

private:
    int m_nRow = 0, m_nCol = 0;
    QRect m_ButtonRect; // relative to the cell's top-left corner
};

class CGridCellCombo : public CGridCell {
public:
    CGridCellCombo();
    void SetOptions(const QStringList& options, int nSelected, bool bEditable) override;
    QStringList GetOptions() const { return m_Strings; }
    quint32 GetStyle() const { return m_dwStyle; }
    void SetStyle(quint32 dwStyle) { m_dwStyle = dwStyle; }
    bool IsOptionsEditable() const { return m_bEditable; }
    QObject* GetEditWnd() const override;
    bool Draw(QPainter* pDC, int nRow, int nCol, QRect rect, bool bEraseBkgnd = true) override;
    QSize GetCellExtent() const override { return ButtonCellExtent(*this); }
    bool Edit(int nRow, int nCol, QRect rect, QPoint point, unsigned nChar) override;
    void EndEdit() override;
    // The trimmed text must be one of the options.
    bool ValidateText(QString& message) override;
    // The index of the option equal to the trimmed text, -1 when none.
    int GetIntValue() const override;
    bool Serialize(QDataStream& ar, bool bStoring) override;
    // The width of the opened list: the widest option plus a scroll bar and a "0", at most 200 pixels.
    static int DroppedWidth(const QStringList& options, const QFont& font);

protected:
    QStringList m_Strings;
    quint32 m_dwStyle;
    bool m_bEditable = true;
};

// A drop-down list whose items show the images of the grid's image list.
class CGridCellCustomComboBox : public CGridCellCombo {
public:
    CGridCellCustomComboBox();
    QObject* GetEditWnd() const override { return nullptr; }
    bool Edit(int nRow, int nCol, QRect rect, QPoint point, unsigned nChar) override;
};

// The editor of the drop-down list cells.
class CCellDropList : public QComboBox, public IGridEditor {
    Q_OBJECT
public:
    CCellDropList(CGridCtrl* pGrid, const QRect& rect, quint32 dwStyle, int nRow, int nCol,
                  const QStringList& items, const QString& initText, unsigned nFirstChar, bool bImages);
    void EndEdit() override;
    void CloseEditor() override;
    void SendChar(unsigned nChar) override;
    unsigned GetLastKey() const { return m_nLastChar; }

protected:
    bool event(QEvent* pEvent) override;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void focusOutEvent(QFocusEvent* pEvent) override;

private:
    bool HandleKey(QKeyEvent* pEvent);
    void EndWithKey(unsigned nKey, bool bShift = false);
    void FocusLost();

    QPointer<CGridCtrl> m_pGrid;
    QString m_strInitText;
    int m_nRow, m_nCol;
    unsigned m_nLastChar = 0;
    bool m_bShift = false;
    bool m_bEnded = false;
};

class CGridCellDateTime : public CGridCell {
public:
    CGridCellDateTime();
    // Sets the value and writes it into the text in the format of the style.
    void SetTime(const QDateTime& time);
    QDateTime GetTime() const { return m_cTime; }
    void SetFormatStyle(quint32 dwStyle) { m_dwStyle = dwStyle; }
    quint32 GetFormatStyle() const { return m_dwStyle; }
    QObject* GetEditWnd() const override;
    QSize GetCellExtent() const override { return ButtonCellExtent(*this); }
    bool Edit(int nRow, int nCol, QRect rect, QPoint point, unsigned nChar) override;
    void EndEdit() override;
    bool Serialize(QDataStream& ar, bool bStoring) override;
    // The cell text of a value in a style ("" for a style of no format) and the picker's display format.
    static QString TextOf(const QDateTime& time, quint32 dwStyle);
    static QString PickerFormat(quint32 dwStyle);
    // Stores the picker's value (the picker's end of editing).
    void SetPicked(const QDateTime& time) { m_cTime = time; }

private:
    QDateTime m_cTime;
    quint32 m_dwStyle = DTS_SHORTDATEFORMAT;
};

class CCellDateTimePicker : public QDateTimeEdit, public IGridEditor {
    Q_OBJECT
public:
    CCellDateTimePicker(CGridCtrl* pGrid, const QRect& rect, quint32 dwStyle, int nRow, int nCol,
                        const QDateTime& time, unsigned nFirstChar);
    void EndEdit() override;
    void CloseEditor() override;
    void SendChar(unsigned nChar) override;

protected:
    bool event(QEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void focusOutEvent(QFocusEvent* pEvent) override;

private:
    void EndWithKey(unsigned nKey, bool bShift = false);
    QPointer<CGridCtrl> m_pGrid;
    int m_nRow, m_nCol;
    unsigned m_nLastChar = 0;
    bool m_bShift = false;
    bool m_bExitOnArrows = false;
    bool m_bEnded = false;
};

class CGridCellDouble : public CGridCell {
public:
    void SetDoubleValue(double dValue, bool bEmptyAllowed, double dMax, double dMin) override;
    double GetDoubleValue() const override { return m_dValue; }
    // The trimmed text must begin with a finite number, inside the range when one is set.
    bool ValidateText(QString& message) override;
    bool Serialize(QDataStream& ar, bool bStoring) override;
    // The text of a number: up to 15 significant digits.
    static QString FormatNumber(double d);

private:
    double m_dValue = 0.0, m_dMax = 0.0, m_dMin = 0.0;
};

class CGridCellNumeric : public CGridCell {
public:
    void SetIntValue(int nValue, bool bEmptyAllowed, int nMax, int nMin) override;
    int GetIntValue() const override { return m_nValue; }
    // The editor takes digits and a leading sign only.
    bool Edit(int nRow, int nCol, QRect rect, QPoint point, unsigned nChar) override;
    // The trimmed text must begin with an integer that fits, inside the range when one is set.
    bool ValidateText(QString& message) override;
    bool Serialize(QDataStream& ar, bool bStoring) override;

private:
    int m_nValue = 0, m_nMax = 0, m_nMin = 0;
};

class CGridImageCell : public CGridCell {
public:
    void SetBitmap(const QPixmap& bitmap) { m_Bitmap = bitmap; }
    QPixmap GetBitmap() const { return m_Bitmap; }
    // The bitmap scaled into the cell less 5 pixels on every side; without one, the text cell.
    bool Draw(QPainter* pDC, int nRow, int nCol, QRect rect, bool bEraseBkgnd = true) override;
    bool PrintCell(QPainter* pDC, int nRow, int nCol, QRect rect) override;
    bool Serialize(QDataStream& ar, bool bStoring) override;

private:
    QPixmap m_Bitmap;
};

class CGridURLCell : public CGridCell {
public:
    CGridURLCell();
    bool Draw(QPainter* pDC, int nRow, int nCol, QRect rect, bool bEraseBkgnd = true) override;
    bool Edit(int, int, QRect, QPoint, unsigned) override { return false; }
    // Opens the link under the point when it is an http, https or mailto address.
    void OnClick(QPoint point) override;
    Qt::CursorShape OnSetCursor(QPoint point) override;
    bool Serialize(QDataStream& ar, bool bStoring) override;
    void SetLinkColour(const QColor& clr) { m_clrUrl = clr; }
    QColor GetLinkColour() const { return m_clrUrl; }
    void SetAutoLaunchUrl(bool b) { m_bLaunchUrl = b; }
    bool GetAutoLaunchUrl() const { return m_bLaunchUrl; }

    // Whether a text contains one of the link prefixes.
    static bool HasUrl(const QString& text);
    // The link word under a point of the cell (relative to its origin); empty when none.
    QString LinkAt(QPoint point) const;
    // The address a link word opens, or an empty URL for one that is not opened (only http, https and
    // mailto addresses are; "www." words open as http).
    static QUrl OpenableUrl(const QString& link);
    // Opens a URL (the desktop's handler by default; tests replace it).
    static void SetUrlOpener(std::function<void(const QUrl&)> opener);

private:
    QColor m_clrUrl;
    bool m_bLaunchUrl = true;
    QRect m_Rect;
};
