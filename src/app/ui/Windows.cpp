#include "app/ui/Windows.h"

#include "library/Library.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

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
