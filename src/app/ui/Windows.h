#pragma once
// The two windows beside the main one. Neither has a parent: closing the main
// window leaves them open, and the application ends only with its last
// window.

#include "views/PreviewWindow.h"

#include <QWidget>

class AppUpdater;
class Library;
class SettingsView;

// The settings window; its tabs start at "general".
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    // The updater is the process's unless a test gives one of its own.
    explicit SettingsWindow(Library& library, AppUpdater* updater = nullptr);
    QString tab() const;
    SettingsView& view() const { return *view_; }
    void bringForward();

private:
    Library& library_;
    SettingsView* view_;
};
