// The Help menu in a real window on the offscreen platform: the bundled
// help page in its own window, the feedback mail handed to the desktop
// (caught here by a mailto: handler of the test's own), the alert when no
// mail program takes it, and the community page handed to the browser.

#include "app/core/KeyBindings.h"
#include "app/core/Support.h"
#include "app/ui/KelvoApp.h"
#include "app/ui/MainWindow.h"
#include "app/ui/MenuCommands.h"
#include "support/LibraryHarness.h"
#include "support/TestSupport.h"
#include "support/ui/WindowTests.h"
#include "views/HelpWindow.h"

#include <gtest/gtest.h>
#include <optional>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QUrlQuery>

using LibraryHarness::runUntil;

// Stands in for the desktop's mail program and browser: keeps what it is
// handed.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.append(url); }
};

namespace {

QMenu* helpMenu(MainWindow& main) {
    for (QAction* a : main.menuBar()->actions())
        if (a->text() == "Help")
            return a->menu();
    return nullptr;
}

}  // namespace

TEST(Help, MenuItemsInOrder) {
    KelvoApp app({"kelvo"});
    app.start();
    QMenu* help = helpMenu(app.mainWindow());
    ASSERT_NE(help, nullptr);
    QStringList titles;
    for (QAction* a : help->actions())
        titles.append(a->isSeparator() ? QStringLiteral("|") : a->text());
    const QStringList expected = {"Keyboard Shortcuts",     "Kelvo FAQ", "What's New in Kelvo", "|", "Send Feedback…",
                                  "Join the Kelvo Discord", "|"};
    ASSERT_GE(titles.size(), expected.size());
    EXPECT_EQ(titles.mid(0, expected.size()), expected);
    for (const char* title :
         {"Keyboard Shortcuts", "Kelvo FAQ", "What's New in Kelvo", "Send Feedback…", "Join the Kelvo Discord"}) {
        SCOPED_TRACE(title);
        EXPECT_TRUE(app.menus().action(QString::fromUtf8(title))->isEnabled());
        EXPECT_TRUE(app.menus().action(QString::fromUtf8(title))->shortcut().isEmpty());
    }
}

TEST(Help, TheBundledPageOpensInItsOwnWindow) {
    KelvoApp app({"kelvo"});
    app.start();
    app.menus().action("Kelvo FAQ")->trigger();
    HelpWindow* window = app.mainWindow().findChild<HelpWindow*>();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(runUntil([&] { return window->isVisible(); }));
    EXPECT_TRUE(window->isWindow());
    const QString text = window->browser()->toPlainText();
    EXPECT_TRUE(text.contains("Questions and answers"));
    EXPECT_TRUE(text.contains("Where are my marks kept?"));
    EXPECT_TRUE(text.contains("What's new"));
    EXPECT_TRUE(text.contains("P picks, X rejects and U clears either; 1, 2,")) << text.toStdString();
    EXPECT_TRUE(text.contains("Press C to see two to four photos")) << text.toStdString();
    ASSERT_TRUE(window->grab().save(TestSupport::outputFolder() + "/help-window.png"));

    // The answers follow the keys the user chose, also while the page is open.
    KeyBindings& bindings = KeyBindings::of(app.library());
    KeyMap map = bindings.map();
    map.set(QString("w"), KeyAction::pick);
    map.set(QString("<"), KeyAction::compare);
    map.set(std::nullopt, KeyAction::reject);
    bindings.set(map);
    const QString rebound = window->browser()->toPlainText();
    EXPECT_TRUE(rebound.contains("W picks, — rejects")) << rebound.toStdString();
    EXPECT_FALSE(rebound.contains("P picks"));
    EXPECT_TRUE(rebound.contains("Press < to see")) << "a sign is shown as text, never read as markup";
    EXPECT_FALSE(HelpWindow::page(map).contains("%key:"));
    bindings.set(KeyMap::defaults());

    // The same window again, at the news.
    window->hide();
    app.menus().action("What's New in Kelvo")->trigger();
    EXPECT_EQ(app.mainWindow().findChildren<HelpWindow*>().size(), 1);
    EXPECT_TRUE(window->isVisible());
    EXPECT_GT(window->browser()->verticalScrollBar()->value(), 0);
}

TEST(Feedback, SystemInformationLine) {
    EXPECT_EQ(Support::systemInfo("1.5", "42", "Debian GNU/Linux 12 (bookworm)", "MacBookPro18,3"),
              "Kelvo 1.5 (42) · Debian GNU/Linux 12 (bookworm) · MacBookPro18,3");
    // This build's own line: a version or "dev", a build or "0", a system and a model.
    const QString line = Support::systemInfo();
    EXPECT_TRUE(line.startsWith("Kelvo " + Support::version() + " (" + Support::build() + ") · "));
    EXPECT_FALSE(Support::model().isEmpty());
    EXPECT_FALSE(Support::systemName().isEmpty());
}

TEST(Feedback, MailAddressEncodesSubjectAndBody) {
    struct Case {
        const char* info;
    } cases[] = {
        {"Kelvo 1.5 (42) · Debian GNU/Linux 12 (bookworm) · MacBookPro18,3"},
        // What a firmware may name: signs that mean something in an address.
        {"Kelvo dev (0) · Linux · A&B=C?d#e+f%20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info);
        const QString info = QString::fromUtf8(c.info);
        const QUrl url = Support::feedbackUrl(info);
        ASSERT_TRUE(url.isValid());
        EXPECT_EQ(url.scheme(), "mailto");
        EXPECT_EQ(url.path(), Support::feedbackAddress());
        EXPECT_TRUE(url.fragment().isEmpty());
        const QUrlQuery query(url);
        const auto items = query.queryItems(QUrl::FullyDecoded);
        ASSERT_EQ(items.size(), 2);
        EXPECT_EQ(items[0].first, "subject");
        EXPECT_EQ(items[0].second, "Kelvo feedback");
        EXPECT_EQ(items[1].first, "body");
        EXPECT_EQ(items[1].second, "\n\n\n---\n" + info);
        const QByteArray encoded = url.toEncoded();
        EXPECT_TRUE(encoded.startsWith("mailto:" + Support::feedbackAddress().toUtf8() +
                                       "?subject=Kelvo%20feedback&body=%0A%0A%0A---%0AKelvo%20"))
            << encoded.toStdString();
        EXPECT_FALSE(encoded.contains(' '));
        EXPECT_FALSE(encoded.contains('\n'));
    }
    EXPECT_TRUE(Support::feedbackUrl("Kelvo 1 (0) · x · y").toEncoded().contains("%C2%B7"));
}

namespace {

// The desktop's opener as the feedback command meets it: a program named
// xdg-open first on the PATH, which writes down the address it was given and
// exits with the code given (3 is xdg-open's "no program for this"). With no
// code, no such program is on the PATH at all.
class Opener {
public:
    explicit Opener(std::optional<int> exitCode) : path_(qgetenv("PATH")) {
        if (exitCode) {
            const QString script = dir_.filePath("xdg-open");
            TestSupport::writeFile(dir_.path(), "xdg-open",
                                   QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\nexit %2\n")
                                       .arg(dir_.filePath("asked"))
                                       .arg(*exitCode)
                                       .toUtf8());
            QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            qputenv("PATH", QFile::encodeName(dir_.path()) + ":/usr/bin:/bin");
        } else {
            qputenv("PATH", QFile::encodeName(dir_.path()));
        }
    }
    ~Opener() { qputenv("PATH", path_); }
    QString asked() const { return QString::fromUtf8(TestSupport::readAll(dir_.filePath("asked"))); }

private:
    QTemporaryDir dir_;
    QByteArray path_;
};

}  // namespace

TEST(Feedback, SendFeedbackOpensTheMailProgram) {
    KelvoApp app({"kelvo"});
    app.start();
    Opener opener(0);
    QGuiApplication::clipboard()->setText("untouched");
    app.menus().action("Send Feedback…")->trigger();
    ASSERT_TRUE(runUntil([&] { return !opener.asked().isEmpty(); }));
    const QUrl url = QUrl::fromEncoded(opener.asked().toUtf8());
    EXPECT_EQ(url, Support::feedbackUrl(Support::systemInfo()));
    EXPECT_EQ(QUrlQuery(url).queryItemValue("body", QUrl::FullyDecoded), "\n\n\n---\n" + Support::systemInfo());
    LibraryHarness::runFor(200);
    // Nothing else happened: no alert, the clipboard as it was.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "untouched");
}

// No mail program: the opener says so (exit 3) or there is no opener at all.
// Either way the address is copied and the alert says so; Qt alone would
// have reported the address as opened.
TEST(Feedback, WithoutAMailProgramTheAddressIsCopied) {
    KelvoApp app({"kelvo"});
    app.start();
    for (const std::optional<int> exitCode : {std::optional<int>(3), std::optional<int>()}) {
        SCOPED_TRACE(exitCode ? "the opener exits 3" : "no opener");
        Opener opener(exitCode);
        QGuiApplication::clipboard()->setText("untouched");
        QString title, text;
        bool alerted = false;
        std::optional<bool> opened;
        // The alert is modal: it is answered from inside its own loop.
        QTimer answer;
        answer.setInterval(20);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!alert || alerted)
                return;
            alerted = true;
            title = alert->text();
            text = alert->informativeText();
            EXPECT_EQ(alert->buttons().size(), 1);
            EXPECT_TRUE(alert->grab().save(TestSupport::outputFolder() + "/feedback-no-mail.png"));
            alert->button(QMessageBox::Ok)->click();
        });
        answer.start();
        Feedback::send(&app.mainWindow(), [&](bool o) { opened = o; });
        ASSERT_TRUE(runUntil([&] { return opened.has_value(); }));
        EXPECT_EQ(opened, false);
        EXPECT_TRUE(alerted);
        EXPECT_EQ(title, "No mail app is set up");
        EXPECT_EQ(text,
                  "The address " + Support::feedbackAddress() +
                      " is copied, so you can paste it into any email.\n\nPlease mention: " + Support::systemInfo());
        EXPECT_EQ(QGuiApplication::clipboard()->text(), Support::feedbackAddress());
    }
}

TEST(Help, TheCommunityPageGoesToTheBrowser) {
    KelvoApp app({"kelvo"});
    app.start();
    UrlCatcher browser;
    QDesktopServices::setUrlHandler("https", &browser, "open");
    app.menus().action("Join the Kelvo Discord")->trigger();
    QDesktopServices::unsetUrlHandler("https");
    ASSERT_EQ(browser.urls.size(), 1);
    EXPECT_EQ(browser.urls[0], Support::discordUrl());
}

int main(int argc, char** argv) {
    return WindowTests::run(argc, argv);
}

#include "help_uitest.moc"
