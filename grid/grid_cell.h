// The cells of the grid control.
//
// CGridCellBase is the interface every cell offers the grid; CGridCell is the plain text cell the grid
// creates for each position; CGridDefaultCell is the cell of which the grid keeps four (ordinary, fixed
// column, fixed row, corner) to supply whatever a cell leaves unset. A cell holds only what differs from
// its default cell: colours, format, margin and font are optional and fall back to the default cell.
#pragma once

#include "grid_types.h"

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QDataStream;
class QPainter;
class QPaintDevice;
class CGridCore;
class CGridDefaultCell;

// What a cell needs of a running in-place editor.
class IGridEditor {
public:
    virtual ~IGridEditor() = default;
    // Report the text to the grid and close.
    virtual void EndEdit() = 0;
    // Close without reporting more than a focus loss would.
    virtual void CloseEditor() = 0;
    // A further key for the cell while the editor runs.
    virtual void SendChar(unsigned nChar) = 0;
};

class CGridCellBase {
public:
    virtual ~CGridCellBase() = default;

    virtual void CloseEditor() = 0;
    virtual void SetMergeRange(const CCellRange& range) = 0;
    virtual void SetMergeState(int nState) = 0;
    virtual void SetText(const QString& text) = 0;
    virtual void SetImage(int nImage) = 0;
    virtual void SetData(quintptr data) = 0;
    virtual void SetOptions(const QStringList& options, int nSelected, bool bEditable) = 0;
    virtual void SetIntValue(int nValue, bool bEmptyAllowed, int nMax, int nMin) = 0;
    virtual void SetDoubleValue(double dValue, bool bEmptyAllowed, double dMax, double dMin) = 0;
    virtual void SetTextEx(const QString& text, bool bEmptyAllowed) = 0;
    virtual void SetExtraValue(int nValue) = 0;
    virtual void SetState(quint32 nState) = 0;
    virtual void SetFormat(std::optional<quint32> nFormat) = 0;
    virtual void SetTextClr(std::optional<QColor> clr) = 0;
    virtual void SetBackClr(std::optional<QColor> clr) = 0;
    virtual void SetFont(const QFont* pFont) = 0;
    virtual void SetMargin(std::optional<int> nMargin) = 0;
    virtual void SetGrid(CGridCore* pGrid) = 0;
    virtual void SetCoords(int nRow, int nCol) = 0;

    virtual CCellRange GetMergeRange() const = 0;
    virtual int GetMergeState() const = 0;
    virtual QString GetText() const = 0;
    virtual QString GetTipText() const { return GetText(); }
    virtual int GetImage() const = 0;
    virtual quintptr GetData() const = 0;
    virtual quint32 GetState() const = 0;
    virtual quint32 GetFormat() const = 0;
    virtual std::optional<quint32> GetOwnFormat() const = 0;
    virtual std::optional<QColor> GetTextClr() const = 0;
    virtual std::optional<QColor> GetBackClr() const = 0;
    virtual const QFont* GetFont() const = 0;
    virtual CGridCore* GetGrid() const = 0;
    virtual QObject* GetEditWnd() const = 0;
    virtual int GetMargin() const = 0;
    virtual std::optional<int> GetOwnMargin() const = 0;
    virtual CGridDefaultCell* GetDefaultCell() const = 0;
    virtual bool IsDefaultFont() const = 0;
    virtual bool IsEditing() const = 0;

    bool IsFocused() const { return GetState() & GVIS_FOCUSED; }
    bool IsFixed() const { return GetState() & GVIS_FIXED; }
    bool IsFixedCol() const { return GetState() & GVIS_FIXEDCOL; }
    bool IsFixedRow() const { return GetState() & GVIS_FIXEDROW; }
    bool IsSelected() const { return GetState() & GVIS_SELECTED; }
    bool IsReadOnly() const { return GetState() & GVIS_READONLY; }
    bool IsModified() const { return GetState() & GVIS_MODIFIED; }
    bool IsDropHighlighted() const { return GetState() & GVIS_DROPHILITED; }

    // Copies the other cell's look and contents (see CGridCell::CopyFrom).
    virtual void CopyFrom(const CGridCellBase& other) = 0;
    virtual void Reset() = 0;

    // Paints the cell into rect (right and bottom inclusive, as QRect keeps them).
    virtual bool Draw(QPainter* pDC, int nRow, int nCol, QRect rect, bool bEraseBkgnd = true) = 0;
    virtual bool GetTextRect(QRect& rect) = 0;
    virtual bool GetTipTextRect(QRect& rect) { return GetTextRect(rect); }
    // The size the text needs in the cell's font, margins included; without a text the default size.
    virtual QSize GetTextExtent(const QString& text) const = 0;
    virtual QSize GetCellExtent() const = 0;

    virtual bool Edit(int nRow, int nCol, QRect rect, QPoint point, unsigned nChar) = 0;
    virtual bool ValidateEdit(const QString& text) = 0;
    virtual void EndEdit() = 0;
    virtual bool PrintCell(QPainter* pDC, int nRow, int nCol, QRect rect) = 0;
    virtual bool ValidateText(QString& message) = 0;
    virtual int GetIntValue() const { return -1; }
    virtual double GetDoubleValue() const { return 0.0; }
    virtual void OnEndEdit() = 0;

    // Mouse hooks; points relative to the cell's origin (OnClickUp: grid viewport pixels).
    virtual void OnMouseEnter() {}
    virtual void OnMouseOver() {}
    virtual void OnMouseLeave() {}
    virtual bool OnMouseWheel(Qt::KeyboardModifiers, int /*nDelta*/) { return false; }
    virtual void OnMouseMove(Qt::MouseButtons, QPoint /*ref*/, QPoint /*point*/) {}
    virtual void OnClick(QPoint) {}
    virtual void OnClickDown(QPoint) {}
    virtual void OnClickUp(QPoint) {}
    virtual void OnRClick(QPoint) {}
    virtual void OnDblClick(QPoint) {}
    // The cursor over a point of the cell (relative to its origin); the standard arrow.
    virtual Qt::CursorShape OnSetCursor(QPoint /*point*/) { return Qt::ArrowCursor; }

    virtual int GetExtraValue() const = 0;

    // Writes (bStoring) or reads the cell's block; false when a block cannot be read (an unknown
    // version or a value out of range), in which case the stream is marked as failed and the fields
    // not yet read keep their values.
    virtual bool Serialize(QDataStream& ar, bool bStoring) = 0;
};

class CGridCell : public CGridCellBase {
public:
    CGridCell();
    ~CGridCell() override;

    void CloseEditor() override;
    void SetMergeRange(const CCellRange& range) override {
        if (m_pExtras || !(range == CCellRange()))
            Extras().mergeRange = range;
    }
    void SetMergeState(int nState) override { m_nMergeState = nState; }
    void SetText(const QString& text) override { m_strText = text; }
    void SetImage(int nImage) override { m_nImage = nImage; }
    void SetData(quintptr data) override { m_lParam = data; }
    void SetOptions(const QStringList&, int, bool) override {}
    void SetIntValue(int, bool, int, int) override {}
    void SetDoubleValue(double, bool, double, double) override {}
    void SetTextEx(const QString& text, bool bEmptyAllowed) override {
        m_bEmptyAllowed = bEmptyAllowed;
        SetText(text);
    }
    void SetExtraValue(int nValue) override {
        if (m_pExtras || nValue)
            Extras().extraValue = nValue;
    }
    void SetState(quint32 nState) override { m_nState = nState; }
    void SetFormat(std::optional<quint32> nFormat) override { m_nFormat = nFormat; }
    void SetTextClr(std::optional<QColor> clr) override {
        if (m_pExtras || clr)
            Extras().fgClr = clr;
    }
    void SetBackClr(std::optional<QColor> clr) override {
        if (m_pExtras || clr)
            Extras().bkClr = clr;
    }
    void SetFont(const QFont* pFont) override;
    void SetMargin(std::optional<int> nMargin) override {
        if (m_pExtras || nMargin)
            Extras().margin = nMargin;
    }
    void SetGrid(CGridCore* pGrid) override { m_pGrid = pGrid; }
    void SetCoords(int, int) override {}

    CCellRange GetMergeRange() const override { return m_pExtras ? m_pExtras->mergeRange : CCellRange(); }
    int GetMergeState() const override { return m_nMergeState; }
    QString GetText() const override { return m_strText; }
    int GetImage() const override { return m_nImage; }
    quintptr GetData() const override { return m_lParam; }
    quint32 GetState() const override { return m_nState; }
    quint32 GetFormat() const override;
    std::optional<quint32> GetOwnFormat() const override { return m_nFormat; }
    std::optional<QColor> GetTextClr() const override { return m_pExtras ? m_pExtras->fgClr : std::nullopt; }
    std::optional<QColor> GetBackClr() const override { return m_pExtras ? m_pExtras->bkClr : std::nullopt; }
    const QFont* GetFont() const override;
    CGridCore* GetGrid() const override { return m_pGrid; }
    QObject* GetEditWnd() const override { return m_pExtras ? m_pExtras->editor.data() : nullptr; }
    int GetMargin() const override;
    std::optional<int> GetOwnMargin() const override { return m_pExtras ? m_pExtras->margin : std::nullopt; }
    CGridDefaultCell* GetDefaultCell() const override;
    bool IsDefaultFont() const override { return !m_pExtras || !m_pExtras->font; }
    bool IsEditing() const override { return m_bEditing; }

    // Grid, text, image, data, state, format (resolved), colours, font, margin (resolved) and the merge
    // fields; the empty-allowed flag and the extra value stay.
    void CopyFrom(const CGridCellBase& other) override;
    CGridCell& operator=(const CGridCell& other) {
        CopyFrom(other);
        return *this;
    }
    // State 0, empty text, no image, format, margin, colours or font, not editing, no grid. Data, merge
    // fields, empty-allowed flag and extra value keep their values.
    void Reset() override;

    bool Draw(QPainter* pDC, int nRow, int nCol, QRect rect, bool bEraseBkgnd = true) override;
    bool GetTextRect(QRect& rect) override;
    QSize GetTextExtent(const QString& text) const override;
    QSize GetCellExtent() const override;
    bool Edit(int nRow, int nCol, QRect rect, QPoint point, unsigned nChar) override;
    bool ValidateEdit(const QString&) override { return true; }
    void EndEdit() override;
    bool PrintCell(QPainter* pDC, int nRow, int nCol, QRect rect) override;
    bool ValidateText(QString& message) override;
    void OnEndEdit() override;
    int GetExtraValue() const override { return m_pExtras ? m_pExtras->extraValue : 0; }
    bool Serialize(QDataStream& ar, bool bStoring) override;
    static constexpr quint32 kSerialVersion = 10001;

    bool GetEmptyAllowed() const { return m_bEmptyAllowed; }
    void SetEmptyAllowed(bool b) { m_bEmptyAllowed = b; }

protected:
    // The font the cell draws with: its own, else its default cell's, else the application font.
    QFont EffectiveFont() const;
    // The image the grid's image list holds for this cell, or a null size.
    QSize ImageSize() const;
    // Draws the raised edge of a fixed cell and shrinks rect by one pixel on every side.
    void DrawFixedBevel(QPainter* pDC, QRect& rect) const;
    // Draws the text into rect with the cell's format.
    void DrawCellText(QPainter* pDC, const QRect& rect) const;

    // The fields of a stored font block that QFont has no use for; a loaded cell keeps them so that it
    // stores them again unchanged.
    struct CStoredFontFields {
        qint32 nWidth = 0;
        qint32 nEscapement = 0;
        qint32 nOrientation = 0;
        quint8 nCharSet = 1;
        quint8 nOutPrecision = 0;
        quint8 nClipPrecision = 0;
        quint8 nQuality = 0;
        quint8 nPitchAndFamily = 0;
    };

    // What most cells never set lives in a block made on first use, so that a plain cell stays small.
    struct CellExtras {
        CCellRange mergeRange;
        std::optional<QColor> fgClr, bkClr;
        std::unique_ptr<QFont> font;
        std::optional<int> margin;
        int extraValue = 0;
        QPointer<QObject> editor;
        std::optional<CStoredFontFields> storedFont;
    };
    CellExtras& Extras() {
        if (!m_pExtras)
            m_pExtras = std::make_unique<CellExtras>();
        return *m_pExtras;
    }

    quint32 m_nState = 0;
    int m_nMergeState = 0;
    int m_nImage = -1;
    bool m_bEditing = false;
    bool m_bEmptyAllowed = true;
    std::optional<quint32> m_nFormat;
    QString m_strText;
    quintptr m_lParam = 0;
    CGridCore* m_pGrid = nullptr;
    std::unique_ptr<CellExtras> m_pExtras;

    friend class CGridCore;
};

class CGridDefaultCell : public CGridCell {
public:
    CGridDefaultCell();

    void SetData(quintptr) override {}
    void SetState(quint32) override {}
    quint32 GetState() const override { return m_nState | GVIS_READONLY; }
    // Takes the font and measures from it the margin (a blank), the width (" XXXXXXXXXXXX ") and the
    // height (one and a half lines).
    void SetFont(const QFont* pFont) override;
    const QFont* GetFont() const override { return m_pExtras ? m_pExtras->font.get() : nullptr; }
    quint32 GetFormat() const override { return m_nFormat.value_or(kDefaultCellFormat); }
    int GetMargin() const override { return GetOwnMargin().value_or(0); }

    quint32 GetStyle() const { return m_nStyle; }
    void SetStyle(quint32 nStyle) { m_nStyle = nStyle; }
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    void SetWidth(int nWidth) { m_nWidth = nWidth; }
    void SetHeight(int nHeight) { m_nHeight = nHeight; }

private:
    int m_nWidth = 30;
    int m_nHeight = 10;
    quint32 m_nStyle = 0;
};
