#pragma once
// The main window. For now it lists what the scanner finds in the folder named
// on the command line; the culling views take its place as they land.

#include "model/PhotoScanner.h"

#include <QMainWindow>

class QApplication;
class QLabel;
class QTreeWidget;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    // Fusion with a dark palette built from the theme colours.
    static void applyDarkLook(QApplication& app);

    // Opens the first argument after the executable that does not begin with
    // "-" and names an existing folder.
    void openFromArguments(const QStringList& arguments);
    void openFolder(const QString& folder);

private:
    void showResult(const QString& folder, const PhotoScanner::Result& result);

    QLabel* status_ = nullptr;
    QTreeWidget* folders_ = nullptr;
    QTreeWidget* photos_ = nullptr;
};
