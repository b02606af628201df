// The Frame tab of the settings window, offscreen and driven with real clicks
// and keys: the starting styles, the background and its colour, the sliders
// and their labels, the font, the layout with its line titles, typing into a
// line, the preview (landscape, portrait, an empty band), every change kept
// in the settings file and shown again by a window built after a restart.
// Screenshots of the tab go to the build's test-output folder.

#include "app/core/AppUpdater.h"
#include "app/ui/Windows.h"
#include "checks/V15Test.h"
#include "export/FrameStyle.h"
#include "library/Library.h"
#include "platform/Settings.h"
#include "support/LibraryHarness.h"
#include "support/TestSupport.h"
#include "support/ui/WindowTests.h"
#include "views/FrameSettings.h"
#include "views/PaneMakers.h"
#include "views/SettingsView.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace LibraryHarness;

void PrintTo(const FrameStyle& style, std::ostream* os) {
    *os << style.toJson().toStdString();
}

namespace {

struct Window {
    explicit Window(const QString& file) : settings(file), lib(settings), updater(settings), window(lib, &updater) {
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTabBar* bar = window.view().tabWidget()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(2).center());
    }
    FrameSettings& tab() const {
        auto* page = qobject_cast<FrameSettings*>(window.view().page("frame"));
        EXPECT_TRUE(page);
        return *page;
    }
    template <typename T>
    T* find(const QString& name) const {
        T* w = tab().findChild<T*>(name);
        EXPECT_TRUE(w) << name.toStdString();
        return w;
    }
    void click(const QString& name) const {
        auto* b = find<QAbstractButton>(name);
        ASSERT_TRUE(b);
        tab().ensureWidgetVisible(b);
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Arrow keys on a slider: each press is one step of the control.
    void step(const QString& name, int steps) const {
        auto* s = find<QSlider>(name);
        ASSERT_TRUE(s);
        tab().ensureWidgetVisible(s);
        s->setFocus();
        for (int i = 0; i < std::abs(steps); ++i)
            QTest::keyClick(s, steps > 0 ? Qt::Key_Right : Qt::Key_Left);
    }
    QString text(const QString& name) const {
        auto* l = find<QLabel>(name);
        return l ? l->text() : QString();
    }
    void save(const QString& name) {
        runFor(50);  // a row shown or hidden is laid out first
        EXPECT_TRUE(window.grab().save(QDir(TestSupport::outputFolder()).filePath(name)));
    }

    Settings settings;
    Library lib;
    AppUpdater updater;
    SettingsWindow window;
};

// What the settings file holds, as a later launch reads it, once what the
// window stored is written out.
FrameStyle stored(Window& w) {
    w.settings.flush();
    Settings later(w.settings.file());
    return FrameStyle::load(later);
}

QImage previewImage(const Window& w) {
    return w.tab().preview()->pixmap().toImage();
}

void choose(const Window& w, QComboBox* box, int index) {
    w.tab().ensureWidgetVisible(box);
    QTest::mouseClick(box, Qt::LeftButton);
    QAbstractItemView* list = box->view();
    ASSERT_TRUE(runUntil([&] { return list->isVisible(); }));
    runFor(QApplication::doubleClickInterval() + 100);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualRect(box->model()->index(index, 0)).center());
    ASSERT_TRUE(runUntil([&] { return !list->isVisible(); }));
}

}  // namespace

TEST(FrameSettings, EditsAreSavedAtOnceAndSurviveARestart) {
    QTemporaryDir dir;
    const QString file = dir.filePath("settings.json");
    FrameStyle edited;
    {
        Window w(file);
        ASSERT_EQ(w.window.tab(), "frame");
        EXPECT_EQ(w.tab().style(), FrameStyle{});
        EXPECT_EQ(w.text("frame.border.value"), "3.5 %");
        EXPECT_EQ(w.text("frame.band.value"), "13.0 %");
        EXPECT_EQ(w.text("frame.textScale.value"), "100 %");
        EXPECT_EQ(w.text("frame.topLeft.title"), "Left, first line");
        EXPECT_FALSE(w.find<QWidget>("frame.colour")->isVisibleTo(&w.tab()));
        EXPECT_TRUE(w.text("frame.help").startsWith("Type any text and these values: {camera} {make} {model}"));
        // The preview draws the sample's details into its band.
        const QImage shown = previewImage(w);
        ASSERT_FALSE(shown.isNull());
        EXPECT_EQ(shown.height(), 240);
        EXPECT_GT(shown.width(), shown.height());
        EXPECT_GT(V15Test::ink(shown, 20), 0.001);
        w.save("frame-settings-default.png");

        // Custom shows the colour; a colour picked in the dialog is kept.
        w.click("frame.background.custom");
        EXPECT_TRUE(w.find<QWidget>("frame.colour")->isVisibleTo(&w.tab()));
        w.click("frame.colour");
        QColorDialog* dialog = nullptr;
        ASSERT_TRUE(runUntil([&] {
            dialog = w.tab().findChild<QColorDialog*>("frame.colourDialog");
            return dialog && dialog->isVisible();
        }));
        EXPECT_FALSE(dialog->testOption(QColorDialog::ShowAlphaChannel));
        dialog->setCurrentColor(QColor(0x20, 0x30, 0x40));
        QPushButton* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        QTest::mouseClick(ok, Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] { return w.tab().style().customColor == 0x203040; }));
        EXPECT_TRUE(w.tab().style().isDark());
        EXPECT_EQ(stored(w).customColor, 0x203040);
        w.save("frame-settings-custom.png");
        // White hides the control and keeps the colour.
        w.click("frame.background.white");
        EXPECT_FALSE(w.find<QWidget>("frame.colour")->isVisibleTo(&w.tab()));
        EXPECT_EQ(stored(w).background, FrameStyle::Background::white);
        EXPECT_EQ(stored(w).customColor, 0x203040);

        // Sliders step by 0.5 % and 5 %.
        w.step("frame.border", 3);
        EXPECT_EQ(w.text("frame.border.value"), "5.0 %");
        w.step("frame.band", -2);
        EXPECT_EQ(w.text("frame.band.value"), "12.0 %");
        w.step("frame.textScale", -1);
        EXPECT_EQ(w.text("frame.textScale.value"), "95 %");
        EXPECT_EQ(stored(w).textScale, 0.95);

        choose(w, w.find<QComboBox>("frame.font"), 1);
        EXPECT_EQ(w.tab().style().font, FrameStyle::Font::serif);

        w.click("frame.layout.centered");
        EXPECT_EQ(w.text("frame.topLeft.title"), "First line, left part");
        EXPECT_EQ(w.text("frame.bottomRight.title"), "Second line, right part");

        // Typing: every key is saved, and the preview follows.
        auto* line = w.find<QLineEdit>("frame.topLeft");
        w.tab().ensureWidgetVisible(line);
        QTest::mouseClick(line, Qt::LeftButton);
        QTest::keyClick(line, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(line, "Shot on {mod");
        EXPECT_EQ(stored(w).topLeft, "Shot on {mod");
        QTest::keyClicks(line, "el}");
        EXPECT_EQ(stored(w).topLeft, "Shot on {model}");

        // Portrait changes the preview only.
        const QByteArray before = FrameStyle::load(w.settings).toJson();
        w.click("frame.preview.portrait");
        EXPECT_TRUE(w.tab().portrait());
        EXPECT_LT(previewImage(w).width(), previewImage(w).height());
        EXPECT_EQ(stored(w).toJson(), before);
        w.save("frame-settings-edited.png");
        edited = w.tab().style();
        w.settings.flush();
    }

    // After a restart the tab shows what was left.
    {
        Window w(file);
        EXPECT_EQ(w.tab().style(), edited);
        EXPECT_FALSE(w.tab().portrait());
        EXPECT_EQ(w.text("frame.border.value"), "5.0 %");
        EXPECT_EQ(w.text("frame.band.value"), "12.0 %");
        EXPECT_EQ(w.text("frame.textScale.value"), "95 %");
        EXPECT_EQ(w.find<QComboBox>("frame.font")->currentText(), "DejaVu Serif");
        EXPECT_EQ(w.find<QLineEdit>("frame.topLeft")->text(), "Shot on {model}");
        EXPECT_EQ(w.text("frame.topLeft.title"), "First line, left part");
        EXPECT_TRUE(w.find<QAbstractButton>("frame.layout.centered")->isChecked());
        EXPECT_TRUE(w.find<QAbstractButton>("frame.preview.landscape")->isChecked());
    }
}

TEST(FrameSettings, StartingStylesAndAnEmptyBand) {
    QTemporaryDir dir;
    const QString file = dir.filePath("settings.json");
    Window w(file);
    w.click("frame.background.custom");
    w.tab().pickColour(QColor(200, 10, 10));
    EXPECT_EQ(w.tab().style().customColor, 0xC80A0A);

    w.click("Classic black");
    EXPECT_EQ(stored(w), FrameStyle::classicBlack());
    EXPECT_EQ(w.tab().style().customColor, 0xF4EFE6);
    EXPECT_TRUE(w.find<QAbstractButton>("frame.background.black")->isChecked());
    w.save("frame-settings-black.png");

    w.click("Minimal");
    EXPECT_EQ(stored(w), FrameStyle::minimal());
    EXPECT_EQ(w.text("frame.topLeft.title"), "First line, left part");
    EXPECT_EQ(w.find<QLineEdit>("frame.topLeft")->text(), "{model}");
    EXPECT_EQ(w.find<QLineEdit>("frame.bottomRight")->text(), "{focal} · {aperture} · {shutter} · {iso}");
    EXPECT_EQ(w.text("frame.textScale.value"), "90 %");
    w.save("frame-settings-minimal.png");

    w.click("Classic white");
    EXPECT_EQ(stored(w), FrameStyle{});
    // All four lines emptied with the keyboard: the band shows no text.
    for (const char* name : {"frame.topLeft", "frame.bottomLeft", "frame.topRight", "frame.bottomRight"}) {
        auto* line = w.find<QLineEdit>(name);
        w.tab().ensureWidgetVisible(line);
        QTest::mouseClick(line, Qt::LeftButton);
        QTest::keyClick(line, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(line, Qt::Key_Backspace);
    }
    EXPECT_EQ(stored(w).topLeft, "");
    EXPECT_EQ(stored(w).bottomRight, "");
    EXPECT_EQ(V15Test::ink(previewImage(w), 20), 0);
    w.tab().ensureWidgetVisible(w.find<QLabel>("frame.help"));
    w.save("frame-settings-lines.png");
}

int main(int argc, char** argv) {
    return WindowTests::run(argc, argv, [] { PaneMakers::installBrowsingPanes(); });
}
