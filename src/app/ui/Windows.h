#pragma once
// The two windows beside the main one. Neither has a parent: closing the main
// window leaves them open, and the application ends only with its last
// window. Their content comes with the preview and settings views.

#include "views/PreviewWindow.h"

#include <QWidget>

class Library;

// The settings window; its tabs start at "general".
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    explicit SettingsWindow(Library& library);
    QString tab() const { return tab_; }
    void bringForward();

private:
    Library& library_;
    QString tab_ = QStringLiteral("general");
};
