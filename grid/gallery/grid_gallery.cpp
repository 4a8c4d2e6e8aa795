// The grid gallery: one grid that shows every cell type, each in a row of its own, for anyone who wants
// to see and try them. "grid_gallery --save FILE.png" writes a picture of the window and ends.
#include "grid_bridge_cells.h"
#include "grid_browse_cell.h"
#include "grid_cell_types.h"
#include "grid_colour_cell.h"
#include "grid_ctrl.h"

#include <QApplication>
#include <QPainter>
#include <QTimer>

namespace {

// Names the row in column 0, makes the cell in column 1 a T and returns it for further set-up. The
// lookup has to follow SetCellType, since the cast gives null for a cell of another type and the
// calls below use the result at once.
template <class T> T* Put(CGridCtrl& grid, int row, const char* name) {
    grid.SetItemText(row, 0, QString::fromUtf8(name));
    grid.SetCellType(row, 1, [] { return std::unique_ptr<CGridCellBase>(new T); });
    return dynamic_cast<T*>(grid.GetCell(row, 1));
}

// A 64 by 32 picture with a ring on the left and a filled block on the right. A QPixmap needs a
// running application object, so call this only after app exists.
QPixmap SamplePicture() {
    QPixmap pixmap(64, 32);
    pixmap.fill(QColor(255, 250, 230));
    QPainter p(&pixmap);
    p.setPen(QPen(QColor(40, 90, 160), 3));
    p.drawEllipse(QRect(6, 4, 24, 24));
    p.fillRect(QRect(36, 8, 22, 16), QColor(220, 120, 40));
    return pixmap;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Grid gallery"));
    // Row 0 takes the headings and rows 1 to 14 one cell type each, so the 15 here, both loop
    // bounds and the hints table have to change together when a type is added.
    CGridCtrl grid(15, 3, 1, 1);
    grid.setWindowTitle(QStringLiteral("Grid gallery"));
    grid.SetBackgroundColor(Qt::white);
    grid.SetColumnWidth(0, 175);
    grid.SetColumnWidth(1, 320);
    grid.SetColumnWidth(2, 180);
    grid.SetItemText(0, 0, QStringLiteral("Cell type"));
    grid.SetItemText(0, 1, QStringLiteral("Cell"));
    grid.SetItemText(0, 2, QStringLiteral("Try"));
    for (int row = 1; row < 15; ++row)
        grid.SetRowHeight(row, 30);

    grid.SetItemText(1, 0, QStringLiteral("Text"));
    grid.SetItemText(1, 1, QStringLiteral("Plain text, edited in place"));
    Put<CGridCellCheck>(grid, 2, "Check box")->SetText(QStringLiteral("Enabled"));
    static_cast<CGridCellCheck*>(grid.GetCell(2, 1))->SetCheck(true);
    Put<CGridCellClick>(grid, 3, "Button")->SetText(QStringLiteral("Press the button"));
    Put<CGridCellCombo>(grid, 4, "Drop-down list")
        ->SetOptions({QStringLiteral("Analog"), QStringLiteral("Binary"), QStringLiteral("Multi-state")}, 1,
                     true);
    // scaled() ignores the aspect ratio unless told otherwise, so the 64 by 32 picture is squeezed
    // into a 16 by 16 square.
    grid.SetImageList({SamplePicture().scaled(16, 16), SamplePicture().scaled(16, 16)});
    Put<CGridCellCustomComboBox>(grid, 5, "Drop-down with images")->SetText(QStringLiteral("First"));
    static_cast<CGridCellCombo*>(grid.GetCell(5, 1))->SetStyle(CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED);
    grid.GetCell(5, 1)->SetOptions({QStringLiteral("First"), QStringLiteral("Second")}, 0, false);
    auto* pDate = Put<CGridCellDateTime>(grid, 6, "Date and time");
    pDate->SetFormatStyle(DTS_LONGDATEFORMAT);
    pDate->SetTime(QDateTime(QDate(2026, 12, 17), QTime(7, 30, 0)));
    // In this row and the next the larger number is passed before the smaller one: 100 then -40,
    // and 65535 then 0.
    Put<CGridCellDouble>(grid, 7, "Number")->SetDoubleValue(21.5, false, 100, -40);
    Put<CGridCellNumeric>(grid, 8, "Integer")->SetIntValue(47808, false, 65535, 0);
    Put<CGridImageCell>(grid, 9, "Bitmap")->SetBitmap(SamplePicture());
    Put<CGridURLCell>(grid, 10, "Hyperlink")->SetText(QStringLiteral("Visit https://www.example.com today"));
    Put<CGridCellColorSingle>(grid, 11, "Colour")->SetColour(QColor(0, 128, 192));
    Put<CGridCellEditBrowse>(grid, 12, "Browse")->SetText(QStringLiteral("Project.omx"));
    Put<CGridCableCell>(grid, 13, "Bridge (cables)");
    Put<CGridGraphCell>(grid, 14, "Bridge (mode shape)")->SetMode(2);
    // These three heights replace the 30 that the loop above gave each row, so they have to come
    // after it. Row 9 needs the room because its picture alone is 32 high.
    grid.SetRowHeight(13, 90);
    grid.SetRowHeight(14, 70);
    grid.SetRowHeight(9, 44);
    // Indexed by row number. Entry 0 stands for the heading row and is not read; an empty entry
    // leaves the third column blank.
    const char* hints[] = {"",
                           "F2 or type",
                           "Click the box",
                           "Click ...",
                           "Type or pick",
                           "Pick",
                           "Type digits",
                           "Type a number",
                           "Type digits",
                           "",
                           "Click the link",
                           "Click to pick",
                           "Click ...",
                           "",
                           ""};
    for (int row = 1; row < 15; ++row)
        grid.SetItemText(row, 2, QString::fromUtf8(hints[row]));
    // Comes after the filling, so the grid starts unmodified whatever the calls above have marked.
    grid.SetModified(false);
    grid.SetFocusCell(1, 1);
    grid.SetSelectedRange(1, 1, 1, 1);
    grid.resize(705, 640);
    grid.show();

    // The file name has to follow the option directly. A "--save" at the end of the line is
    // ignored and the window simply stays open.
    const QStringList args = QApplication::arguments();
    const qsizetype save = args.indexOf(QStringLiteral("--save"));
    if (save >= 0 && save + 1 < args.size()) {
        // The timer can fire only once exec() runs the event loop, which leaves 300 ms for the
        // window to be shown. The lambda refers to locals of main, and these stay alive because
        // exec() runs inside main.
        QTimer::singleShot(300, [&] {
            grid.grab().save(args[save + 1]);
            QApplication::quit();
        });
    }
    return QApplication::exec();
}
