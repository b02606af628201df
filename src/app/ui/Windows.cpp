#include "app/ui/Windows.h"

#include "app/core/AppNotifications.h"
#include "app/core/AppUpdater.h"
#include "library/Library.h"
#include "views/SettingsView.h"

#include <QShortcut>
#include <QVBoxLayout>

SettingsWindow::SettingsWindow(Library& library, AppUpdater* updater)
    : QWidget(nullptr, Qt::Window),
      library_(library),
      view_(new SettingsView(library, updater ? *updater : AppUpdater::shared(), this)) {
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(QStringLiteral("Settings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    resize(SettingsView::pageWidth, SettingsView::pageHeight);
    // Closed from the keyboard as desktop settings windows are. A key being
    // recorded in the shortcut editor takes Escape first and ends the
    // recording instead.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }
    // The export sheet's frame button asks for the window this way.
    connect(&AppNotifications::shared(), &AppNotifications::posted, this, [this](const QString& name) {
        if (name == QLatin1String(FrameSettingsRequest::showSettingsNotification))
            bringForward();
    });
}

QString SettingsWindow::tab() const {
    return view_->tab();
}

void SettingsWindow::bringForward() {
    show();
    raise();
    activateWindow();
}
