#pragma once
// The windowed application: the one library of the run, its three windows,
// the menus, and the way open requests from outside reach the library.

#include <QHash>
#include <QObject>
#include <QStringList>

#include <memory>

class Library;
class MainWindow;
class MenuCommands;
class PreviewWindow;
class SettingsWindow;
class SingleInstance;
class QTimer;

class KelvoApp : public QObject {
    Q_OBJECT
public:
    explicit KelvoApp(const QStringList& arguments);
    ~KelvoApp() override;

    // Serves later launches, takes the command line's photo files as an open
    // request, and shows the main window.
    void start();

    // The arguments after the program that name existing files or folders,
    // made absolute; options (beginning with "-") are skipped.
    static QStringList existingPaths(const QStringList& arguments, const QString& workingFolder);

    Library& library() { return *library_; }
    MainWindow& mainWindow() { return *main_; }
    PreviewWindow& previewWindow() { return *preview_; }
    SettingsWindow& settingsWindow() { return *settings_; }
    MenuCommands& menus() { return *menus_; }

private:
    // Runs each time the main window comes on screen: the command-line
    // folder unless requests from outside came first, then those requests.
    void appear();
    void activate();
    void received(const QStringList& paths);
    void previewRequested();
    void openExternal(const QStringList& paths);
    template <typename Outcome>
    void count(Outcome outcome) {
        count(int(outcome));
    }
    void count(int outcome);
    // Test hooks, only with their environment variables set.
    void startStateReport(const QString& file);
    void writeStateReport();
    void maybeScreenshot();

    QStringList arguments_;
    std::unique_ptr<Library> library_;
    std::unique_ptr<MainWindow> main_;
    std::unique_ptr<PreviewWindow> preview_;
    std::unique_ptr<SettingsWindow> settings_;
    MenuCommands* menus_ = nullptr;
    SingleInstance* instance_ = nullptr;
    int seenPreviewRequest_ = 0;
    QString stateFile_;
    QByteArray lastState_;
    QString screenshotFile_;
    bool screenshotTaken_ = false;
    int requests_ = 0;
    QHash<int, int> outcomes_;
};
