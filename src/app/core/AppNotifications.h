#pragma once
// Notices by name that any part of the application posts and any window
// answers, without either knowing the other: the export sheet asks for the
// settings window's Frame tab this way.

#include <QObject>
#include <QString>

class AppNotifications : public QObject {
    Q_OBJECT
public:
    static AppNotifications& shared();
    void post(const QString& name) { emit posted(name); }

signals:
    void posted(const QString& name);
};

// A request to show the Frame tab of the settings window. The flag covers a
// window that is not built yet (it looks when its content is shown); the
// notice covers one that exists. Whoever takes the request resets the flag.
namespace FrameSettingsRequest {
inline constexpr char openNotification[] = "kelvo.openFrameSettings";
// The settings window comes forward on this one.
inline constexpr char showSettingsNotification[] = "kelvo.showSettings";
bool& openTab();
// Sets the flag, posts the notice, then asks for the settings window.
void request();
}  // namespace FrameSettingsRequest
