// The header's popover button, driven with real clicks through the window
// system: a click opens its panel below it, 320 wide with the panel in 288
// whatever the panel asks for; a second click on the button closes it and
// leaves it closed; a click elsewhere or Escape closes it too. In the real
// header each tool opens its own panel this way. Leaves screenshots of the
// button faces and an open popover in build/test-output.

#include "app/ui/KelvoApp.h"
#include "app/ui/MainWindow.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "support/LibraryHarness.h"
#include "support/TestSupport.h"
#include "support/ui/WindowTests.h"
#include "views/HeaderBar.h"
#include "views/HeaderPopoverButton.h"
#include "views/RootView.h"
#include "views/SessionView.h"
#include "views/Theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QWindow>

using LibraryHarness::runFor;
using LibraryHarness::runUntil;

namespace {

// A click as the window system delivers it: to the window under the
// pointer, which hands it to an open popup first.
void clickAt(QWidget* target, QPoint local = {}) {
    if (local.isNull())
        local = target->rect().center();
    QWidget* window = target->window();
    const QPoint inWindow = target->mapTo(window, local);
    // While a popup is open it has the pointer: the press goes to it, as
    // the window system sends it. The release comes as a later event, after
    // whatever the press set going.
    if (QWidget* popup = QApplication::activePopupWidget(); popup && popup != window)
        QTest::mousePress(popup->windowHandle(), Qt::LeftButton, {}, popup->mapFromGlobal(target->mapToGlobal(local)));
    else
        QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, inWindow);
    runFor(30);
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, inWindow);
    runFor(60);
}

struct Bench {
    QWidget window;
    HeaderPopoverButton* plain;
    HeaderPopoverButton* counted;
    int built = 0;
    explicit Bench(int panelWidth = 200) {
        window.resize(600, 400);
        auto* row = new QHBoxLayout(&window);
        row->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        auto panel = [this, panelWidth](QWidget* parent) -> QWidget* {
            ++built;
            auto* label = new QLabel(QStringLiteral("A panel"), parent);
            label->setMinimumWidth(panelWidth);
            label->setMinimumHeight(60);
            return label;
        };
        plain =
            new HeaderPopoverButton(Symbol::target, QStringLiteral("Set how many photos to deliver"), panel, &window);
        counted = new HeaderPopoverButton(Symbol::aperture, QStringLiteral("Filter by camera"), panel, &window);
        row->addWidget(plain);
        row->addWidget(counted);
        window.show();
        window.activateWindow();
        runFor(50);
    }
};

}  // namespace

TEST(HeaderPopover, FaceShowsTheSymbolAndTheBadgeInTheStateColour) {
    Bench bench;
    EXPECT_EQ(bench.plain->badge(), QString());
    EXPECT_GE(bench.plain->width(), 26);
    EXPECT_GE(bench.plain->height(), 26);
    EXPECT_EQ(bench.plain->color(), Theme::text2);
    EXPECT_EQ(bench.plain->toolTip(), "Set how many photos to deliver");

    bench.counted->setState(QStringLiteral("12"), true);
    runFor(50);
    EXPECT_EQ(bench.counted->badge(), "12");
    EXPECT_EQ(bench.counted->color(), Theme::pick);
    EXPECT_GT(bench.counted->width(), bench.plain->width()) << "the count sits beside the symbol";
    // Both the symbol and the count are drawn in the highlight colour.
    const QImage face = bench.counted->grab().toImage();
    int tinted = 0, right = 0;
    for (int y = 0; y < face.height(); ++y)
        for (int x = 0; x < face.width(); ++x) {
            const QColor c = face.pixelColor(x, y);
            if (qAbs(c.red() - Theme::pick.red()) < 30 && qAbs(c.green() - Theme::pick.green()) < 30 &&
                qAbs(c.blue() - Theme::pick.blue()) < 30) {
                ++tinted;
                if (x > face.width() / 2 + 2)
                    ++right;
            }
        }
    EXPECT_GT(tinted, 10);
    EXPECT_GT(right, 3) << "the count is drawn too";

    // The whole face reacts, not only the drawn symbol: a click in its corner opens it.
    clickAt(bench.plain, QPoint(1, 1));
    EXPECT_TRUE(bench.plain->popoverOpen());
    bench.plain->closePopover();

    QImage shot(QSize(120, 40), QImage::Format_ARGB32);
    shot.fill(Theme::bar);
    {
        QPainter p(&shot);
        bench.plain->render(&p, QPoint(10, 7));
        bench.counted->render(&p, QPoint(50, 7));
    }
    shot.save(TestSupport::outputFolder() + "/popover-button-faces.png");
}

TEST(HeaderPopover, ASecondClickOnTheButtonClosesItAndLeavesItClosed) {
    Bench bench;
    clickAt(bench.plain);
    ASSERT_TRUE(bench.plain->popoverOpen());
    QWidget* popover = bench.plain->popover();
    EXPECT_EQ(popover->windowType(), Qt::Popup);
    EXPECT_EQ(QApplication::activePopupWidget(), popover);
    // Below the button, around its middle.
    const QRect button(bench.plain->mapToGlobal(QPoint(0, 0)), bench.plain->size());
    EXPECT_GT(popover->geometry().top(), button.bottom());
    EXPECT_LE(popover->geometry().top(), button.bottom() + 8);
    popover->grab().save(TestSupport::outputFolder() + "/popover-open.png");

    int closed = 0;
    QObject::connect(bench.plain, &HeaderPopoverButton::closed, [&] { ++closed; });
    // The press reaches the popup, which closes; it must not then open it again.
    clickAt(bench.plain);
    runFor(100);
    EXPECT_FALSE(bench.plain->popoverOpen());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(closed, 1);

    // And the next click opens it again, the same panel.
    clickAt(bench.plain);
    EXPECT_TRUE(bench.plain->popoverOpen());
    EXPECT_EQ(bench.built, 1);

    // A click on another tool closes this one; the next click opens that one.
    clickAt(bench.counted);
    runFor(100);
    EXPECT_FALSE(bench.plain->popoverOpen());
    if (!bench.counted->popoverOpen())
        clickAt(bench.counted);
    EXPECT_TRUE(bench.counted->popoverOpen());

    // A click on empty space closes it; so does Escape.
    clickAt(&bench.window, QPoint(500, 300));
    runFor(100);
    EXPECT_FALSE(bench.counted->popoverOpen());
    clickAt(bench.counted);
    ASSERT_TRUE(bench.counted->popoverOpen());
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    runFor(60);
    EXPECT_FALSE(bench.counted->popoverOpen());
    clickAt(bench.counted);
    EXPECT_TRUE(bench.counted->popoverOpen()) << "Escape leaves the button ready for the next click";
    bench.counted->closePopover();
}

TEST(HeaderPopover, ThePanelGets288WhateverItAsksFor) {
    for (int asked : {100, 288, 500}) {
        Bench bench(asked);
        clickAt(bench.plain);
        ASSERT_TRUE(bench.plain->popoverOpen()) << asked;
        EXPECT_EQ(bench.plain->popover()->width(), 320) << asked;
        EXPECT_EQ(bench.plain->content()->width(), 288) << asked;
        EXPECT_EQ(bench.plain->content()->geometry().topLeft(), QPoint(16, 16)) << asked;
        EXPECT_EQ(bench.plain->popover()->height(), bench.plain->content()->height() + 32) << asked;
        bench.plain->closePopover();
    }
}

TEST(HeaderPopover, EachHeaderToolOpensItsPanelAndClosesOnASecondClick) {
    QTemporaryDir root;
    const QString folder = root.filePath("Shoot");
    TestSupport::copyCameraJpegs(folder, 2);
    KelvoApp app({"kelvo", folder});
    app.start();
    MainWindow& main = app.mainWindow();
    Library& lib = app.library();
    ASSERT_TRUE(runUntil([&] { return lib.folder().photos().size() == 2 && !lib.folder().isLoading(); }));
    main.resize(1440, 900);
    main.activateWindow();
    runFor(100);
    HeaderBar* header = main.rootView()->sessionView()->header();
    const QList<HeaderPopoverButton*> tools = header->findChildren<HeaderPopoverButton*>();
    ASSERT_EQ(tools.size(), 4);
    for (HeaderPopoverButton* tool : tools) {
        ASSERT_TRUE(tool->isVisible());
        clickAt(tool);
        ASSERT_TRUE(tool->popoverOpen()) << qPrintable(tool->toolTip());
        EXPECT_EQ(tool->popover()->width(), 320);
        clickAt(tool);
        runFor(60);
        EXPECT_FALSE(tool->popoverOpen()) << qPrintable(tool->toolTip());
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    }
}

int main(int argc, char** argv) {
    return WindowTests::run(argc, argv);
}
