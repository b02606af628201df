// The Help menu in a real window on the offscreen platform: the bundled
// help page in its own window, the feedback mail handed to the desktop
// (caught here by a mailto: handler of the test's own), the alert when no
// mail program takes it, and the community page handed to the browser.

#include "app/core/Support.h"
#include "app/ui/KelvoApp.h"
#include "app/ui/MainWindow.h"
#include "app/ui/MenuCommands.h"
#include "support/LibraryHarness.h"
#include "support/TestSupport.h"
#include "support/ui/WindowTests.h"
#include "views/HelpWindow.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScrollBar>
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
    ASSERT_TRUE(window->grab().save(TestSupport::outputFolder() + "/help-window.png"));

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

TEST(Feedback, SendFeedbackOpensTheMailProgram) {
    KelvoApp app({"kelvo"});
    app.start();
    UrlCatcher mail;
    QDesktopServices::setUrlHandler("mailto", &mail, "open");
    QGuiApplication::clipboard()->setText("untouched");
    app.menus().action("Send Feedback…")->trigger();
    QDesktopServices::unsetUrlHandler("mailto");
    ASSERT_EQ(mail.urls.size(), 1);
    EXPECT_EQ(mail.urls[0], Support::feedbackUrl(Support::systemInfo()));
    EXPECT_EQ(QUrlQuery(mail.urls[0]).queryItemValue("body", QUrl::FullyDecoded),
              "\n\n\n---\n" + Support::systemInfo());
    // Nothing else happened: no alert, the clipboard as it was.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "untouched");
}

TEST(Feedback, WithoutAMailProgramTheAddressIsCopied) {
    KelvoApp app({"kelvo"});
    app.start();
    // The offscreen desktop has no program for mailto: addresses.
    QString title, text;
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(runUntil([&] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }));
        auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        title = alert->text();
        text = alert->informativeText();
        EXPECT_EQ(alert->buttons().size(), 1);
        ASSERT_TRUE(alert->grab().save(TestSupport::outputFolder() + "/feedback-no-mail.png"));
        alert->button(QMessageBox::Ok)->click();
    });
    EXPECT_FALSE(Feedback::send(&app.mainWindow()));
    EXPECT_EQ(title, "No mail app is set up");
    EXPECT_EQ(text, "The address " + Support::feedbackAddress() +
                        " is copied, so you can paste it into any email.\n\nPlease mention: " + Support::systemInfo());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), Support::feedbackAddress());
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
