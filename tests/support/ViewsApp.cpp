/*
 * Makes one QApplication on the first call, after the environment it reads is set, and returns
 * that same object later, when the name is ignored.
 */
#include "support/ViewsApp.h"

#include "app/ui/MainWindow.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QTemporaryDir>

#include <cstring>

namespace ViewsApp {

QApplication& instance(const char* name) {
    // QApplication keeps references to argc and argv, so both must outlive it.
    static int argc = 1;
    static char program[64] = {};
    static char* argv[] = {program, nullptr};
    static QTemporaryDir scratch;
    static QApplication* application = [name] {
        // The last byte stays zero, so a longer name is cut to 63 characters.
        std::strncpy(program, name, sizeof program - 1);
        TestSupport::isolateDesktopFolders(scratch);
        qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* made = new QApplication(argc, argv);
        MainWindow::applyDarkLook(*made);
        return made;
    }();
    return *application;
}

}  // namespace ViewsApp
