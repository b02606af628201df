#include "app/ui/Windows.h"

#include "library/Library.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

PreviewWindow::PreviewWindow(Library& library) : QWidget(nullptr, Qt::Window), library_(library) {
    setObjectName(QStringLiteral("preview"));
    setWindowTitle(QStringLiteral("Preview"));
    resize(900, 640);
}

void PreviewWindow::bringForward() {
    show();
    if (!placed_) {
        // Default place: the top trailing corner of the screen, frame
        // included, which is known only once the window is shown.
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            move(area.right() - frameGeometry().width() + 1, area.top());
        }
        placed_ = true;
    }
    raise();
    activateWindow();
}

SettingsWindow::SettingsWindow(Library& library) : QWidget(nullptr, Qt::Window), library_(library) {
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(QStringLiteral("Settings"));
    // Its tabs come with the settings features; until then it says so.
    auto* layout = new QVBoxLayout(this);
    auto* note = new QLabel(QStringLiteral("Settings are not in this build yet."), this);
    note->setTextFormat(Qt::PlainText);
    note->setAlignment(Qt::AlignCenter);
    layout->addWidget(note);
}

void SettingsWindow::bringForward() {
    show();
    raise();
    activateWindow();
}
