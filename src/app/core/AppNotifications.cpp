/*
 * Keeps one notifier and one flag for the whole process; a request raises the flag before posting,
 * so a window built in answer finds it set.
 */
#include "app/core/AppNotifications.h"

AppNotifications& AppNotifications::shared() {
    static AppNotifications* instance = new AppNotifications;
    return *instance;
}

namespace FrameSettingsRequest {

bool& openTab() {
    static bool flag = false;
    return flag;
}

void request() {
    openTab() = true;
    AppNotifications::shared().post(QString::fromLatin1(openNotification));
    AppNotifications::shared().post(QString::fromLatin1(showSettingsNotification));
}

}  // namespace FrameSettingsRequest
