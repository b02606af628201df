#pragma once
// The "Updates" section at the end of the General settings tab, and the
// windows that tell the user what a check or an install came to.

#include <QWidget>

class AppUpdater;
class QCheckBox;
class QLabel;
class QPushButton;

class UpdateSettings : public QWidget {
    Q_OBJECT
public:
    explicit UpdateSettings(AppUpdater& updater, QWidget* parent = nullptr);
    AppUpdater& updater() const { return updater_; }
    // Present only while updates are on.
    QCheckBox* automatic() const { return automatic_; }
    QPushButton* checkNow() const { return checkNow_; }
    // The text shown while updates are off; null while they are on.
    QLabel* offNote() const { return offNote_; }
    // What the last check found, while updates are on.
    QLabel* status() const { return status_; }

private:
    void refresh();

    AppUpdater& updater_;
    QCheckBox* automatic_ = nullptr;
    QPushButton* checkNow_ = nullptr;
    QLabel* offNote_ = nullptr;
    QLabel* status_ = nullptr;
};

namespace UpdateWindows {
// Shows a window after every user-initiated check (and after a scheduled
// one that found an update), with "Install Update" for an offer, and one
// after an install. Once per updater; further calls change nothing.
void attach(AppUpdater& updater);
// What "Check for Updates…" says while updates are off.
void showPackageManagerNote(QWidget* parent);
// The object name of every window shown here.
inline constexpr char windowName[] = "updateWindow";
}  // namespace UpdateWindows
