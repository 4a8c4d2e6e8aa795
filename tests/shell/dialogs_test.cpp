#include "dlg_resize_base.h"
#include "shell_support.h"
#include "ui_services.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

TEST(ResizeAnchors, ControlsFollowTheEdgesByTheirRules) {
    struct Case {
        int nMove, nSize, dx, dy;
        QRect expected; // from the reference (10, 20) 100 x 50
    };
    const Case cases[] = {
        {0, 0, 30, 40, QRect(10, 20, 100, 50)}, // stays
        {1, 0, 30, 40, QRect(40, 60, 100, 50)}, // follows the bottom-right corner
        {2, 0, 30, 40, QRect(10, 60, 100, 50)}, // follows the bottom edge
        {3, 0, 30, 40, QRect(40, 20, 100, 50)}, // follows the right edge
        {0, 3, 30, 40, QRect(10, 20, 130, 90)}, // grows with the dialog
        {0, 1, 30, 40, QRect(10, 20, 130, 50)}, // width only
        {0, 2, 30, 40, QRect(10, 20, 100, 90)}, // height only
        {0, 3, -150, 0, QRect(10, 20, 1, 50)},  // a width that would turn negative stays 1 pixel
        {0, 3, -100, -50, QRect(10, 20, 0, 0)}, // edges that meet exactly give 0
        {3, 1, 30, 0, QRect(10, 20, 130, 50)},  // moved and sized: the left edge stays
        {3, 1, -150, 0, QRect(-41, 20, 1, 50)}, // ... and keeps 1 pixel left of the right edge
        {4, 0, 30, 40, QRect(10, 20, 100, 50)}, // unknown modes change nothing
        {0, 7, 30, 40, QRect(10, 20, 100, 50)},
    };
    for (const Case& c : cases) {
        ResizeAnchor a;
        a.nMove = c.nMove;
        a.nSize = c.nSize;
        a.left = 10, a.top = 20, a.right = 110, a.bottom = 70;
        EXPECT_EQ(AnchoredRect(a, c.dx, c.dy), c.expected) << c.nMove << "/" << c.nSize << " " << c.dx;
    }
}

namespace {

class TwoPanes : public CDlgReSizeBase {
public:
    TwoPanes() {
        resize(300, 200);
        left = new QLineEdit(this);
        right = new QLineEdit(this);
        left->setGeometry(10, 10, 130, 150);
        right->setGeometry(150, 10, 140, 150);
        InitAnchors();
        AddAnchor(left, 0, 2);
        AddAnchor(right, 0, 3);
        AddVerticalSplitter(left, right);
    }
    QLineEdit* left;
    QLineEdit* right;
};

} // namespace

TEST(ResizeDialog, ResizingAndDraggingTheBarKeepTheLayout) {
    EnsureApplication();
    TwoPanes dialog;
    dialog.show();
    dialog.resize(400, 260);
    EXPECT_EQ(dialog.right->geometry(), QRect(150, 10, 240, 210));
    EXPECT_EQ(dialog.left->geometry(), QRect(10, 10, 130, 210));

    // Drag the bar far to the left: it stops 20 pixels right of the left control's left edge.
    QTest::mousePress(&dialog, Qt::LeftButton, Qt::NoModifier, QPoint(145, 50));
    QMouseEvent move(QEvent::MouseMove, QPointF(0, 50), QPointF(0, 50), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&dialog, &move);
    QTest::mouseRelease(&dialog, Qt::LeftButton, Qt::NoModifier, QPoint(0, 50));
    const int nLeftEnd = dialog.left->geometry().right() + 1, nRightStart = dialog.right->geometry().left();
    EXPECT_EQ((nLeftEnd + nRightStart) / 2, 30);
    EXPECT_EQ(nRightStart - nLeftEnd, 10) << "the gap keeps its width";

    // Back to the first size: the dragged split stays.
    dialog.resize(300, 200);
    EXPECT_EQ(dialog.left->geometry(), QRect(10, 10, 15, 150));
    EXPECT_EQ(dialog.right->geometry(), QRect(35, 10, 255, 150));
}

namespace {

class UploadLike : public CMyDialog {
public:
    UploadLike() { edit = new QLineEdit(this); }
    void OnReceiveData(const QByteArray& datagram) override { received.append(datagram); }
    QLineEdit* edit;
    QByteArray received;
};

} // namespace

TEST(MyDialog, EnterAndEscapeDoNotCloseIt) {
    EnsureApplication();
    UploadLike dialog;
    dialog.show();
    dialog.edit->setFocus();
    QTest::keyClick(dialog.edit, Qt::Key_Return);
    QTest::keyClick(dialog.edit, Qt::Key_Escape);
    QTest::keyClick(&dialog, Qt::Key_Enter);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 0);
    dialog.OnReceiveData("abc");
    EXPECT_EQ(dialog.received, "abc");
}

TEST(UiServices, FileFiltersBecomeQtFilters) {
    const std::pair<const char*, const char*> cases[] = {
        {"Log Files (*.log)|*.log|All files (*.*)|*.*|", "Log Files (*.log);;All files (*.*)"},
        {"Projects|*.omx;*.xml|", "Projects (*.omx *.xml)"},
        {"", ""},
        {"Odd|", ""},
    };
    for (auto& [from, to] : cases)
        EXPECT_EQ(ToQtFileFilter(from), to) << from;
}

TEST(UiServices, TheChosenFileTypeGivesTheExtension) {
    EnsureApplication();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        QFile existing(dir.filePath(QStringLiteral("tags.xls")));
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    }
    IUiServices::FileDialog d;
    d.bSave = true;
    d.strDefaultExt = QStringLiteral("xls");
    d.strFolder = dir.path();
    d.strFilter = QStringLiteral("Excel Files (*.xls)|*.xls|CSV Files (*.csv)|*.csv|");
    d.bOverwritePrompt = true;
    SetUiServices(nullptr);
    bool bAskedToReplace = false;
    // As a user does: choose the CSV type, type the name without an extension, press Return.
    QTimer::singleShot(0, [&] {
        auto* pDialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(pDialog, nullptr);
        auto* pTypes = pDialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        auto* pName = pDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(pTypes && pName);
        pTypes->setFocus();
        QTest::keyClick(pTypes, Qt::Key_Down);
        ASSERT_EQ(pDialog->selectedNameFilter(), QStringLiteral("CSV Files (*.csv)"));
        pName->setFocus();
        QTest::keyClicks(pName, QStringLiteral("tags"));
        // An overwrite question would come up inside the Return: answer it No and note it.
        QTimer::singleShot(0, [&] {
            if (auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                bAskedToReplace = true;
                pBox->reject();
                pDialog->reject();
            }
        });
        QTest::keyClick(pName, Qt::Key_Return);
    });
    const QString strPath = UiServices().AskFileName(nullptr, d);
    EXPECT_FALSE(bAskedToReplace) << "tags.csv is not tags.xls";
    EXPECT_EQ(QFileInfo(strPath).fileName(), QStringLiteral("tags.csv"));
}
