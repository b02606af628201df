// Delivery to a client, offscreen, on copied camera photos: the contact
// sheet and client gallery sheets driven by mouse and keys, and the gallery
// page itself run in headless Chromium. The page's own script makes the
// choice there (hearts clicked and keys pressed through the browser's input,
// by the DevTools protocol over a pipe), the browser downloads its
// selection.txt, and the client selection sheet marks those photos. The
// sheets, the PDF pages and the page land in build/test-output.

#include "library/BrowseState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/MarkBook.h"
#include "library/Marks.h"
#include "views/ClientGallerySheet.h"
#include "views/ClientSelectionSheet.h"
#include "views/ContactSheetSheet.h"
#include "views/Panes.h"

#include "support/LibraryAccess.h"
#include "support/LibraryHarness.h"
#include "support/TestSupport.h"
#include "support/ViewsApp.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <memory>

using namespace LibraryHarness;

namespace {

// Shoot calls this from its first member, so the application exists before a fixture or widget is
// built.
QApplication& app() {
    return ViewsApp::instance("views_delivery_test");
}

QString artefact(const QString& name) {
    return QDir(TestSupport::outputFolder()).filePath(name);
}

// Holds one test's copied photos together with the library that opens them. Members are
// initialised in the order they are declared: the application comes before the fixture, and the
// folder path is worked out from the fixture, so the order must stay as it is.
struct Shoot {
    QApplication& application = app();
    Fixture f;
    QString folder = f.at(QStringLiteral("Shoot 12"));
    QStringList names;

    // Copies the photos but does not open them, so the setting below is stored before open()
    // starts the library on the folder. Each test calls open() itself and stops if it fails.
    explicit Shoot(int count) {
        names = TestSupport::copyCameraJpegs(folder, count);
        f.settings().set(QStringLiteral("analyzeAutomatically"), false);
    }
    bool open() { return f.openAndWait(folder); }
    Library& lib() { return f.library(); }
    // The index counts the copied files from 0 and is not checked, so i must be below the count
    // given to the constructor.
    qint64 id(int i) { return f.idOf(names[i]); }
    // The change sets the flag alone, so other fields of a mark pass through it untouched.
    void pick(const QList<qint64>& ids) {
        lib().marks().applyMarks(ids, [](Mark& m) { m.flag = Flag::pick; });
    }
};

// Looks through the whole widget tree by object name and type. A missing widget is recorded as a
// failure with its name; gtest's fatal ASSERT cannot be used here, because it needs a function
// that returns void.
template <typename T>
T* child(QWidget* sheet, const char* name) {
    T* found = sheet->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Asks the pdfinfo tool and reads its "Pages:" line, so "Pages:  2" gives 2. A tool that is
// missing, too slow or unable to read the file gives 0, which no test expects.
int pdfPages(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {pdf});
    p.waitForFinished(60000);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(out);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// Headless Chromium spoken to over the DevTools protocol on a pipe: requests
// go to the browser's fd 3, answers come from its fd 4, each message a JSON
// text ended by a NUL. No port, no websocket.
class Browser {
public:
    // Any step that fails leaves started_ false, which the tests check before they send anything.
    explicit Browser(const QString& profile) {
        // In each pair, index 0 is read and index 1 is written. The browser therefore gets
        // toBrowser[0] and fromBrowser[1], and this process keeps the other two.
        int toBrowser[2], fromBrowser[2];
        // Close-on-exec keeps the pipe ends from leaking into the browser under their original
        // numbers. An end that leaked would hold the pipe open and hide the end of file from the
        // other side.
        if (pipe2(toBrowser, O_CLOEXEC) != 0 || pipe2(fromBrowser, O_CLOEXEC) != 0)
            return;
        // The browser's ends moved well above 4, so that placing them on 3
        // and 4 in the child never overwrites one with the other.
        const int childIn = fcntl(toBrowser[0], F_DUPFD_CLOEXEC, 200);
        // The call returns the lowest free descriptor at or above 200, so this one differs from
        // childIn although both ask for the same minimum.
        const int childOut = fcntl(fromBrowser[1], F_DUPFD_CLOEXEC, 200);
        ::close(toBrowser[0]);
        ::close(fromBrowser[1]);
        write_ = toBrowser[1];
        read_ = fromBrowser[0];
        QStringList args = {QStringLiteral("--headless"),
                            QStringLiteral("--remote-debugging-pipe"),
                            QStringLiteral("--user-data-dir=") + profile,
                            QStringLiteral("--no-first-run"),
                            QStringLiteral("--no-default-browser-check"),
                            QStringLiteral("--disable-gpu"),
                            QStringLiteral("--hide-scrollbars"),
                            QStringLiteral("--window-size=1280,900"),
                            QStringLiteral("about:blank")};
        // Chromium refuses to sandbox itself as root; any other user keeps it.
        if (geteuid() == 0)
            args.prepend(QStringLiteral("--no-sandbox"));
        // The path is empty when no chromium is found; the start then fails and started() says so.
        process_.setProgram(QStandardPaths::findExecutable(QStringLiteral("chromium")));
        process_.setArguments(args);
        // The protocol uses only descriptors 3 and 4, so ordinary output is thrown away instead of
        // piling up in QProcess, where nothing reads it.
        process_.setStandardErrorFile(QProcess::nullDevice());
        process_.setStandardOutputFile(QProcess::nullDevice());
        // Runs in the child between fork and exec, where only simple system calls are allowed. The
        // copies that dup2 makes do not carry close-on-exec, so 3 and 4 are open in the browser
        // while the high-numbered originals close.
        process_.setChildProcessModifier([childIn, childOut] {
            ::dup2(childIn, 3);
            ::dup2(childOut, 4);
        });
        // Once the child has been forked it has its own copies, so this process closes its own. If
        // childOut stayed open here, the read in call() would never see end of file after the
        // browser had gone.
        process_.start();
        ::close(childIn);
        ::close(childOut);
        // This shows only that the program was launched. Whether it answers on the pipe is found
        // out by the first call().
        started_ = process_.waitForStarted(30000);
    }
    // Asks the browser to close, then ends its input, and only kills it if it has not left after
    // ten seconds. The read end is closed last, so that the browser can still write while it shuts
    // down.
    ~Browser() {
        if (started_)
            call(QStringLiteral("Browser.close"));
        // The value is still -1 when the constructor returned before the pipes were in place.
        if (write_ >= 0)
            ::close(write_);
        // The wait also returns false for a process that never started; kill() then has nothing to
        // do.
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(10000);
        }
        if (read_ >= 0)
            ::close(read_);
    }

    // True once the process has launched; it stays true even if the browser exits later.
    bool started() const { return started_; }
    // Empty until open() has attached to a tab.
    const QString& session() const { return session_; }

    // The answer's "result", or an object with "error" when there was none.
    QJsonObject call(const QString& method, const QJsonObject& params = {}, const QString& session = {}) {
        // Ids start at 1. An event has no "id", which reads as 0 below, so it can never be taken
        // for an answer.
        const int id = ++lastId_;
        QJsonObject message{
            {QStringLiteral("id"), id}, {QStringLiteral("method"), method}, {QStringLiteral("params"), params}};
        // Without a session the request goes to the browser as a whole, as Browser and Target
        // commands need. With one it goes to the attached tab.
        if (!session.isEmpty())
            message.insert(QStringLiteral("sessionId"), session);
        // JSON text writes a NUL character as an escape, so the byte appended next cannot occur
        // inside the message and marks its end without doubt.
        QByteArray data = QJsonDocument(message).toJson(QJsonDocument::Compact);
        data.append('\0');
        // A pipe may accept only part of a long message, so the rest is sent from where the last
        // write stopped.
        for (qsizetype sent = 0; sent < data.size();) {
            const ssize_t n = ::write(write_, data.constData() + sent, size_t(data.size() - sent));
            if (n <= 0)
                return {{QStringLiteral("error"), QStringLiteral("write failed")}};
            sent += n;
        }
        // Each pass takes one whole message from the buffer and reads from the pipe only when none
        // is complete. If an event and the answer arrive in one read, the first pass stores the
        // event and the second returns the answer without waiting.
        for (;;) {
            const qsizetype end = buffer_.indexOf('\0');
            if (end >= 0) {
                const QJsonObject answer = QJsonDocument::fromJson(buffer_.left(end)).object();
                // Bytes after the NUL belong to the next message and stay in the buffer, even
                // across calls.
                buffer_.remove(0, end + 1);
                // Events are kept in order of arrival for event(). Other messages are dropped,
                // such as the late answer to a call that had already given up.
                if (answer.value(QStringLiteral("id")).toInt() != id) {
                    if (answer.contains(QStringLiteral("method")))
                        events_.append(answer);
                    continue;
                }
                // Protocol errors take the same shape as the pipe failures, so callers need only
                // look for "error".
                if (answer.contains(QStringLiteral("error")))
                    return {{QStringLiteral("error"), answer.value(QStringLiteral("error"))}};
                return answer.value(QStringLiteral("result")).toObject();
            }
            // The thirty seconds apply to each wait for more bytes, not to the whole call, so a
            // steady flow of events can make it last longer.
            pollfd p{read_, POLLIN, 0};
            if (::poll(&p, 1, 30000) <= 0)
                return {{QStringLiteral("error"), QStringLiteral("no answer")}};
            char chunk[65536];
            const ssize_t n = ::read(read_, chunk, sizeof chunk);
            // Zero bytes mean that the browser has closed its end of the pipe.
            if (n <= 0)
                return {{QStringLiteral("error"), QStringLiteral("browser gone")}};
            buffer_.append(chunk, n);
        }
    }

    // The parameters of the first event of that name, waiting for it when it
    // has not come yet; an empty object when it does not come.
    QJsonObject event(const QString& method) {
        // With 50 ms after each miss, a hundred rounds wait at least about five seconds before
        // giving up.
        for (int round = 0; round < 100; ++round) {
            // Events stored by earlier calls count too, oldest first. The match is taken out of
            // the list, so the next wait for the same name needs a new event.
            for (qsizetype i = 0; i < events_.size(); ++i)
                if (events_[i].value(QStringLiteral("method")).toString() == method)
                    return events_.takeAt(i).value(QStringLiteral("params")).toObject();
            // Any request brings the events queued before its answer along.
            call(QStringLiteral("Browser.getVersion"));
            runFor(50);
        }
        return {};
    }

    // A page in a tab of its own; the session that drives it.
    QString open(const QString& url) {
        // A failed call has no targetId, so the text is empty, the attach fails as well and the
        // returned session is empty.
        const QString target =
            call(QStringLiteral("Target.createTarget"), {{QStringLiteral("url"), url}})["targetId"].toString();
        // With flatten the tab's messages travel over the same pipe and are told apart by
        // sessionId, which is what call() sends. The session is stored, so evaluate(), click(),
        // key() and screenshot() act on the page opened last.
        session_ = call(QStringLiteral("Target.attachToTarget"),
                        {{QStringLiteral("targetId"), target}, {QStringLiteral("flatten"), true}})["sessionId"]
                       .toString();
        return session_;
    }
    // returnByValue makes arrays and objects arrive as JSON rather than as a handle to something
    // in the page. A failed call gives an undefined value, which reads as false, an empty text or
    // an empty array.
    QJsonValue evaluate(const QString& expression) {
        const QJsonObject r =
            call(QStringLiteral("Runtime.evaluate"),
                 {{QStringLiteral("expression"), expression}, {QStringLiteral("returnByValue"), true}}, session_);
        return r[QStringLiteral("result")].toObject()[QStringLiteral("value")];
    }
    // A failed evaluation reads as false, so the polling simply goes on while a page is still
    // loading.
    bool waitFor(const QString& expression) {
        return runUntil([&] { return evaluate(expression).toBool(); }, 30000);
    }
    // A left click at the centre of the element, as the mouse makes it.
    bool click(const QString& selector) {
        // Mouse events take coordinates within the visible window, so the element is brought into
        // view first and measured afterwards. A box with left 100 and width 40 is clicked at x =
        // 120.
        evaluate(QStringLiteral("document.querySelector(%1).scrollIntoView({block:'center'})").arg(quoted(selector)));
        const QJsonArray box =
            evaluate(QStringLiteral("(function(){var r=document.querySelector(%1).getBoundingClientRect();"
                                    "return [r.left+r.width/2,r.top+r.height/2];})()")
                         .arg(quoted(selector)))
                .toArray();
        // A selector that matches nothing makes the script throw, so no pair comes back and no
        // mouse event is sent.
        if (box.size() != 2)
            return false;
        for (const char* type : {"mouseMoved", "mousePressed", "mouseReleased"}) {
            const QJsonObject r = call(QStringLiteral("Input.dispatchMouseEvent"),
                                       {{QStringLiteral("type"), QString::fromLatin1(type)},
                                        {QStringLiteral("x"), box[0]},
                                        {QStringLiteral("y"), box[1]},
                                        {QStringLiteral("button"), QStringLiteral("left")},
                                        {QStringLiteral("buttons"), std::strcmp(type, "mousePressed") == 0 ? 1 : 0},
                                        {QStringLiteral("clickCount"), 1}},
                                       session_);
            if (r.contains(QStringLiteral("error")))
                return false;
        }
        return true;
    }
    // A key pressed and released, as the keyboard sends it.
    void key(const QString& key, const QString& code, int keyCode, const QString& text = {}) {
        // A key with text is sent as keyDown, which also types the character; one without, such as
        // an arrow, is sent as rawKeyDown and types nothing.
        QJsonObject down{
            {QStringLiteral("type"), text.isEmpty() ? QStringLiteral("rawKeyDown") : QStringLiteral("keyDown")},
            {QStringLiteral("key"), key},
            {QStringLiteral("code"), code},
            {QStringLiteral("windowsVirtualKeyCode"), keyCode}};
        if (!text.isEmpty())
            down.insert(QStringLiteral("text"), text);
        // The answers are not looked at. A key that did not get through shows up in the page state
        // that the test checks next.
        call(QStringLiteral("Input.dispatchKeyEvent"), down, session_);
        call(QStringLiteral("Input.dispatchKeyEvent"),
             {{QStringLiteral("type"), QStringLiteral("keyUp")},
              {QStringLiteral("key"), key},
              {QStringLiteral("code"), code},
              {QStringLiteral("windowsVirtualKeyCode"), keyCode}},
             session_);
    }
    // A failed capture decodes to no bytes, and that is tested before the file is opened, so no
    // empty picture is left behind.
    bool screenshot(const QString& file) {
        const QJsonObject r = call(QStringLiteral("Page.captureScreenshot"),
                                   {{QStringLiteral("format"), QStringLiteral("png")}}, session_);
        const QByteArray png = QByteArray::fromBase64(r[QStringLiteral("data")].toString().toLatin1());
        QFile out(file);
        return !png.isEmpty() && out.open(QIODevice::WriteOnly) && out.write(png) == png.size();
    }
    // Turns a text into a JavaScript string literal with its quotes and backslashes escaped.
    // QJsonDocument needs an array or object at the top, so the text is wrapped and the brackets
    // are cut off again: ["#dl"] becomes "#dl", quotes included.
    static QString quoted(const QString& text) {
        return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    }

private:
    QProcess process_;
    int write_ = -1, read_ = -1;
    bool started_ = false;
    int lastId_ = 0;
    // Bytes received but not yet handled, possibly ending in half a message.
    QByteArray buffer_;
    // Filled only while call() is waiting for an answer; emptied one by one by event().
    QList<QJsonObject> events_;
    QString session_;
};

}  // namespace

// Saves twice from one sheet, first with success and then to a path that cannot exist, and opens a
// second sheet to see which choices were kept.
TEST(ContactSheetSheet, SavesThePdfOfTheSelectionAndRemembersItsChoices) {
    Shoot shoot(9);
    ASSERT_TRUE(shoot.open());
    Library& lib = shoot.lib();
    // The picks (1 and 4) and the selection below (0, 2 and 3) share no photo and differ in size,
    // so the counts 9, 2 and 3 tell the scopes apart.
    shoot.pick({shoot.id(1), shoot.id(4)});
    lib.click(shoot.id(0));
    lib.click(shoot.id(2), Qt::ControlModifier);
    lib.click(shoot.id(3), Qt::ControlModifier);
    // The sheet is made only once the selection is in place, because its first scope depends on
    // it.
    ASSERT_TRUE(runUntil([&] { return lib.browse().selectedKeys().size() == 3; }));

    QString proposed;
    QTemporaryDir out;
    // The chooser below captures this by reference, so giving it a new value later changes where
    // the next save goes.
    std::optional<QString> answer = out.filePath(QStringLiteral("proof.pdf"));
    ContactSheetSheet::setFileChooser([&](QWidget*, const QString& name) {
        proposed = name;
        return answer;
    });
    ContactSheetSheet::install();
    bool dismissed = false;
    std::unique_ptr<QWidget> sheet(Sheets::make(
        AppSheet{.kind = AppSheet::Kind::contactSheet}, lib, [&] { dismissed = true; }, nullptr));
    // Gives null if a sheet of another class was made for this kind.
    auto* self = qobject_cast<ContactSheetSheet*>(sheet.get());
    ASSERT_NE(self, nullptr);
    sheet->show();
    // A selection is offered first; the title is the folder's name.
    EXPECT_EQ(self->which(), ContactSheetSheet::selected);
    EXPECT_EQ(child<QAbstractButton>(sheet.get(), "contactSheet.shown")->text(), "9 shown");
    EXPECT_EQ(child<QAbstractButton>(sheet.get(), "contactSheet.picks")->text(), "2 picks");
    EXPECT_EQ(child<QAbstractButton>(sheet.get(), "contactSheet.selected")->text(), "3 selected");
    EXPECT_EQ(child<QLineEdit>(sheet.get(), "contactSheet.title")->text(), "Shoot 12");
    EXPECT_EQ(self->photos().size(), 3);
    EXPECT_TRUE(sheet->grab().save(artefact(QStringLiteral("contact-sheet-sheet.png"))));

    // The shown photos, two columns.
    QTest::mouseClick(child<QAbstractButton>(sheet.get(), "contactSheet.shown"), Qt::LeftButton);
    EXPECT_EQ(self->photos().size(), 9);
    QComboBox* columns = child<QComboBox>(sheet.get(), "contactSheet.columns");
    // Looks the entry up by its stored value, so the test does not depend on the wording or order
    // of the list.
    columns->setCurrentIndex(columns->findData(2));
    QAbstractButton* save = child<QAbstractButton>(sheet.get(), "contactSheet.save");
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_EQ(proposed, "Shoot 12.pdf");
    // The click may return while the PDF is still being made, so the result is read only after
    // working() has ended.
    ASSERT_TRUE(runUntil([&] { return !self->working(); }, 60000));
    ASSERT_TRUE(self->result().has_value()) << self->error().value_or(QString()).toStdString();
    EXPECT_EQ(child<QLabel>(sheet.get(), "contactSheet.saved")->text(), "Saved proof.pdf");
    EXPECT_EQ(child<QAbstractButton>(sheet.get(), "contactSheet.close")->text(), "Done");
    EXPECT_EQ(pdfPages(*answer), 2);  // nine photos at six a page
    EXPECT_TRUE(sheet->grab().save(artefact(QStringLiteral("contact-sheet-sheet-saved.png"))));
    EXPECT_EQ(lib.settings().intValue(QStringLiteral("sheetColumns")), 2);

    // A file that cannot be made says so; the sheet stays ready.
    answer = out.filePath(QStringLiteral("missing/x.pdf"));
    // The save that follows fails, yet the second sheet is expected to open in landscape:
    // remembering a choice does not depend on a finished PDF.
    QTest::mouseClick(child<QAbstractButton>(sheet.get(), "contactSheet.landscape"), Qt::LeftButton);
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return !self->working(); }, 60000));
    EXPECT_EQ(self->error(), QStringLiteral("Could not create x.pdf"));
    // The earlier success no longer counts after a failed save, so the button goes back from
    // "Done" to "Cancel".
    EXPECT_EQ(child<QAbstractButton>(sheet.get(), "contactSheet.close")->text(), "Cancel");
    EXPECT_TRUE(child<QLabel>(sheet.get(), "contactSheet.error")->isVisible());
    sheet->setFocus();
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_TRUE(dismissed);
    // The dismiss callback only sets a flag, so the sheet is still owned here and is deleted
    // before the second one is made.
    sheet.reset();

    // Opened again: columns and orientation kept, scope and title not.
    lib.click(shoot.id(0));
    std::unique_ptr<QWidget> again(Sheets::make(
        AppSheet{.kind = AppSheet::Kind::contactSheet}, lib, [] {}, nullptr));
    auto* second = qobject_cast<ContactSheetSheet*>(again.get());
    EXPECT_EQ(second->options().columns, 2);
    EXPECT_TRUE(second->options().landscape);
    QLineEdit* title = child<QLineEdit>(again.get(), "contactSheet.title");
    // An emptied title falls back to "Contact sheet", both for the file name and for the heading
    // in the options.
    title->clear();
    EXPECT_EQ(second->proposedName(), "Contact sheet.pdf");
    EXPECT_EQ(second->options().title, "Contact sheet");
    // The chooser refers to variables of this test, so it must not outlive it.
    ContactSheetSheet::setFileChooser({});
    settle(lib);
}

// Follows one choice all the way round: the sheet writes the gallery, the page's script records
// the hearts, and the downloaded list sets colours in the same library the photos came from.
TEST(ClientGallery, MadeByTheSheetChosenInChromiumAndMarkedBack) {
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    ASSERT_FALSE(chromium.isEmpty()) << "chromium is needed (scripts/install-deps.sh)";
    Shoot shoot(5);
    ASSERT_TRUE(shoot.open());
    Library& lib = shoot.lib();
    // The fifth photo stays unpicked, so a page that counts "of 4" holds the picks and not the
    // whole folder.
    shoot.pick({shoot.id(0), shoot.id(1), shoot.id(2), shoot.id(3)});

    QTemporaryDir parent;
    ClientGallerySheet::setFolderChooser([&](QWidget*) { return std::optional<QString>(parent.path()); });
    ClientGallerySheet::install();
    std::unique_ptr<QWidget> sheet(Sheets::make(
        AppSheet{.kind = AppSheet::Kind::clientGallery}, lib, [] {}, nullptr));
    auto* self = qobject_cast<ClientGallerySheet*>(sheet.get());
    ASSERT_NE(self, nullptr);
    sheet->show();
    EXPECT_EQ(self->which(), ClientGallerySheet::picks);
    EXPECT_EQ(child<QAbstractButton>(sheet.get(), "clientGallery.picks")->text(), "4 picks");
    // No photo is selected, so that scope is not offered and the picks are the first choice.
    EXPECT_FALSE(child<QAbstractButton>(sheet.get(), "clientGallery.selected")->isVisible());
    // The folder's name is only a placeholder; with the field left empty it still names the
    // gallery folder checked below.
    EXPECT_EQ(child<QLineEdit>(sheet.get(), "clientGallery.title")->placeholderText(), "Shoot 12");
    QComboBox* size = child<QComboBox>(sheet.get(), "clientGallery.size");
    EXPECT_EQ(size->currentText(), "1600 px");
    size->setCurrentIndex(size->findData(1200));
    // The size is stored as soon as it is changed, before a gallery is made.
    EXPECT_EQ(lib.settings().intValue(QStringLiteral("galleryLongEdge")), 1200);
    EXPECT_TRUE(sheet->grab().save(artefact(QStringLiteral("client-gallery-sheet.png"))));
    sheet->setFocus();
    // Return starts the gallery without a click on the create button.
    QTest::keyClick(sheet.get(), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return !self->working(); }, 60000));
    ASSERT_TRUE(self->result().has_value()) << self->error().value_or(QString()).toStdString();
    const QString gallery = *self->result();
    EXPECT_EQ(gallery, parent.filePath(QStringLiteral("Shoot 12 gallery")));
    EXPECT_EQ(child<QLabel>(sheet.get(), "clientGallery.written")->text(), "Gallery written to Shoot 12 gallery");
    EXPECT_EQ(child<QAbstractButton>(sheet.get(), "clientGallery.close")->text(), "Done");
    EXPECT_FALSE(child<QAbstractButton>(sheet.get(), "clientGallery.create")->isVisible());
    EXPECT_TRUE(sheet->grab().save(artefact(QStringLiteral("client-gallery-sheet-written.png"))));
    ClientGallerySheet::setFolderChooser({});
    ASSERT_EQ(QDir(gallery + QStringLiteral("/photos")).entryList(QDir::Files).size(), 4);

    // The client's side: the page in a browser, its own script at work.
    QTemporaryDir profile, downloads;
    // The fresh profile means no choice is stored from an earlier run. It is declared before the
    // browser and so destroyed after it, once the browser has let go of its files.
    Browser browser(profile.path());
    ASSERT_TRUE(browser.started());
    ASSERT_FALSE(
        browser
            .call(QStringLiteral("Browser.setDownloadBehavior"), {{QStringLiteral("behavior"), QStringLiteral("allow")},
                                                                  {QStringLiteral("downloadPath"), downloads.path()}})
            .contains(QStringLiteral("error")));
    browser.open(QUrl::fromLocalFile(gallery + QStringLiteral("/index.html")).toString());
    // The tab starts on a blank page of its own: wait for the gallery's.
    ASSERT_TRUE(browser.waitFor(QStringLiteral("location.protocol === 'file:' && document.readyState === 'complete'")));
    EXPECT_EQ(browser.evaluate(QStringLiteral("document.getElementById('count').textContent")).toString(),
              " · 0 of 4 chosen");
    // The names are read from the page in its own order, so the checks below do not assume how the
    // gallery sorts the photos.
    const QStringList names = [&] {
        QStringList out;
        for (const QJsonValue& v : browser
                                       .evaluate(QStringLiteral("Array.from(document.querySelectorAll('figure'))"
                                                                ".map(function(f){return f.dataset.name;})"))
                                       .toArray())
            out.append(v.toString());
        return out;
    }();
    ASSERT_EQ(names.size(), 4);
    // Hearts on the third, then the first photo.
    ASSERT_TRUE(browser.click(QStringLiteral("figure:nth-of-type(3) .heart")));
    // nth-of-type counts from 1, so the hearts are on names[2] and names[0]. They are clicked out
    // of page order, which lets the later lists prove that they follow the page and not the
    // clicks.
    ASSERT_TRUE(browser.click(QStringLiteral("figure:nth-of-type(1) .heart")));
    EXPECT_TRUE(browser.waitFor(QStringLiteral("document.getElementById('count').textContent === ' · 2 of 4 chosen'")));
    // The large view on the last photo: Arrow Right wraps to the first, Arrow
    // Left back to the last, which F chooses; Escape closes.
    ASSERT_TRUE(browser.click(QStringLiteral("figure:nth-of-type(4) img")));
    EXPECT_TRUE(browser.waitFor(QStringLiteral("getComputedStyle(document.getElementById('box')).display === 'flex'")));
    browser.key(QStringLiteral("ArrowRight"), QStringLiteral("ArrowRight"), 39);
    EXPECT_EQ(browser.evaluate(QStringLiteral("document.querySelector('#box .name').textContent")).toString(),
              names[0]);
    // The first photo already has its heart, so the large view must show it as chosen as soon as
    // it gets there.
    EXPECT_TRUE(browser.evaluate(QStringLiteral("document.getElementById('box').classList.contains('fav')")).toBool());
    browser.key(QStringLiteral("ArrowLeft"), QStringLiteral("ArrowLeft"), 37);
    EXPECT_EQ(browser.evaluate(QStringLiteral("document.querySelector('#box .name').textContent")).toString(),
              names[3]);
    browser.key(QStringLiteral("f"), QStringLiteral("KeyF"), 70, QStringLiteral("f"));
    EXPECT_TRUE(browser.waitFor(QStringLiteral("document.getElementById('box').classList.contains('fav')")));
    // The picture may still be loading when the view opens, and the screenshot would miss it.
    EXPECT_TRUE(browser.waitFor(QStringLiteral("document.querySelector('#box img').complete")));
    EXPECT_TRUE(browser.screenshot(artefact(QStringLiteral("client-gallery-page-large.png"))));
    browser.key(QStringLiteral("Escape"), QStringLiteral("Escape"), 27);
    EXPECT_TRUE(browser.waitFor(QStringLiteral("getComputedStyle(document.getElementById('box')).display === 'none'")));
    // Keys do nothing while no photo is open.
    browser.key(QStringLiteral("f"), QStringLiteral("KeyF"), 70, QStringLiteral("f"));
    // Another F handled here would have changed the count. It stays at three: names[0], names[2]
    // and names[3].
    EXPECT_EQ(browser.evaluate(QStringLiteral("document.getElementById('count').textContent")).toString(),
              " · 3 of 4 chosen");

    // The choice survives a reload. Chromium hands the page's storage to its
    // browser process in the background: a reload at once can come first.
    // On a loaded machine that takes longer than a second, so the page is
    // reloaded until the choice shows, for at most ten seconds: a page that
    // never stored it still fails below.
    for (int tries = 0; tries < 10; ++tries) {
        runFor(1000);
        browser.evaluate(QStringLiteral("location.reload()"));
        // The count is empty until the page's script has filled it in, so a text there means that
        // the script has run after loading.
        ASSERT_TRUE(
            browser.waitFor(QStringLiteral("document.readyState === 'complete' && "
                                           "document.getElementById('count').textContent !== ''")));
        if (browser.evaluate(QStringLiteral("document.getElementById('count').textContent")).toString() ==
            " · 3 of 4 chosen")
            break;
    }
    // Repeats the loop's check as an expectation, so that running out of tries is reported as a
    // failure.
    EXPECT_EQ(browser.evaluate(QStringLiteral("document.getElementById('count').textContent")).toString(),
              " · 3 of 4 chosen");
    EXPECT_EQ(browser.evaluate(QStringLiteral("document.querySelectorAll('figure.fav').length")).toInt(), 3);
    EXPECT_TRUE(browser.waitFor(
        QStringLiteral("Array.from(document.querySelectorAll('figure img')).every(function(i){return i.complete;})")));
    EXPECT_TRUE(browser.screenshot(artefact(QStringLiteral("client-gallery-page.png"))));

    // Copied: the same list on the clipboard, and the page says how many.
    browser.call(QStringLiteral("Browser.grantPermissions"),
                 {{QStringLiteral("permissions"),
                   QJsonArray{QStringLiteral("clipboardReadWrite"), QStringLiteral("clipboardSanitizedWrite")}}});
    // The tab reports its dialogs only after this, so it has to come before the click.
    browser.call(QStringLiteral("Page.enable"), {}, browser.session());
    ASSERT_TRUE(browser.click(QStringLiteral("#copy")));
    // The dialog may have opened during the click, in which case its event is already stored and
    // is found at once.
    const QJsonObject dialog = browser.event(QStringLiteral("Page.javascriptDialogOpening"));
    EXPECT_EQ(dialog.value(QStringLiteral("message")).toString(), "Copied 3 file names. Paste them into an email.");
    // The message box holds up the page's script until it is answered, so the clipboard can be
    // read only afterwards.
    browser.call(QStringLiteral("Page.handleJavaScriptDialog"), {{QStringLiteral("accept"), true}}, browser.session());
    // The page's write to the clipboard finishes in the background.
    QString copied;
    runUntil(
        [&] {
            // Reading the clipboard gives a promise. evaluate() does not wait for promises, so the
            // request is made directly with awaitPromise.
            const QJsonObject clipboard =
                browser.call(QStringLiteral("Runtime.evaluate"),
                             {{QStringLiteral("expression"), QStringLiteral("navigator.clipboard.readText()")},
                              {QStringLiteral("awaitPromise"), true},
                              {QStringLiteral("returnByValue"), true}},
                             browser.session());
            copied = clipboard[QStringLiteral("result")].toObject()[QStringLiteral("value")].toString();
            return !copied.isEmpty();
        },
        15000);
    // The copied text has no line end after the last name, unlike the downloaded file below.
    EXPECT_EQ(copied, names[0] + '\n' + names[2] + '\n' + names[3]);

    // Downloaded: the chosen names in page order, one per line.
    ASSERT_TRUE(browser.click(QStringLiteral("#dl")));
    const QString selection = downloads.filePath(QStringLiteral("selection.txt"));
    // The file can appear before its contents, so an empty one is not accepted yet.
    ASSERT_TRUE(runUntil([&] { return QFile::exists(selection) && QFileInfo(selection).size() > 0; }, 30000));
    const QByteArray list = TestSupport::readAll(selection);
    EXPECT_EQ(list, (names[0] + '\n' + names[2] + '\n' + names[3] + '\n').toUtf8());

    // Back home: the list marks the photos it names, green by default.
    ClientSelectionSheet::install();
    std::unique_ptr<QWidget> back(Sheets::make(
        AppSheet{.kind = AppSheet::Kind::clientSelection}, lib, [] {}, nullptr));
    auto* importer = qobject_cast<ClientSelectionSheet*>(back.get());
    ASSERT_NE(importer, nullptr);
    back->show();
    ASSERT_TRUE(importer->load(selection));
    QTest::mouseClick(child<QAbstractButton>(back.get(), "clientSelection.apply"), Qt::LeftButton);
    EXPECT_EQ(child<QLabel>(back.get(), "clientSelection.result")->text(), "Marked 3 photos (Ctrl+Z undoes).");
    EXPECT_TRUE(back->grab().save(artefact(QStringLiteral("client-selection-sheet.png"))));
    QList<QString> green;
    for (const Photo& p : lib.folder().photos())
        if (lib.marks().mark(p.id).color == LabelColor::green)
            green.append(p.name);
    // The folder's order need not be the page's order, so both lists are sorted before they are
    // compared.
    std::sort(green.begin(), green.end());
    QStringList want = {names[0], names[2], names[3]};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(green, want);
    // One undo must take back all three colours together, so no photo in the folder may keep one.
    lib.marks().undo();
    for (const Photo& p : lib.folder().photos())
        EXPECT_FALSE(lib.marks().mark(p.id).color.has_value()) << p.name.toStdString();
    settle(lib);
}

// Covers the gallery's limits: picks that the filter hides, a scope with nothing in it, and a
// photo whose file disappears before the gallery is made.
TEST(ClientGallery, PicksHiddenByTheFiltersCountAndAFailedPhotoStopsTheGallery) {
    Shoot shoot(3);
    ASSERT_TRUE(shoot.open());
    Library& lib = shoot.lib();
    shoot.pick({shoot.id(0), shoot.id(2)});
    // Only rejects shown: the picks are hidden, yet the gallery takes them.
    MarkFilter rejects;
    // Two photos are picks and the third has no flag, so a filter for rejects leaves nothing
    // visible.
    rejects.flags = {Flag::reject};
    lib.setMarkFilter(rejects);
    ASSERT_TRUE(runUntil([&] { return lib.browse().visible().isEmpty(); }));
    QTemporaryDir parent;
    int asked = 0;
    ClientGallerySheet::setFolderChooser([&](QWidget*) {
        ++asked;
        return std::optional<QString>(parent.path());
    });
    ClientGallerySheet sheet(PhotoListParts::of(lib), [] {});
    sheet.show();
    EXPECT_EQ(sheet.selection().size(), 2);
    QAbstractButton* create = child<QAbstractButton>(&sheet, "clientGallery.create");
    EXPECT_TRUE(create->isEnabled());
    // The shown scope is empty now: nothing to make.
    QTest::mouseClick(child<QAbstractButton>(&sheet, "clientGallery.shown"), Qt::LeftButton);
    EXPECT_EQ(child<QAbstractButton>(&sheet, "clientGallery.shown")->text(), "0 shown");
    EXPECT_FALSE(create->isEnabled());
    QTest::mouseClick(child<QAbstractButton>(&sheet, "clientGallery.picks"), Qt::LeftButton);

    // The second pick's file has gone: the first JPEG stays, no page is written.
    const QList<Photo> picks = sheet.selection();
    // The list was taken before the file is removed, so it still gives the path and the name that
    // the error must mention.
    ASSERT_TRUE(QFile::remove(picks[1].displayURL));
    // The colon and the slash cannot stay in the folder name: "Client: North/South" becomes
    // "Client- North-South gallery".
    child<QLineEdit>(&sheet, "clientGallery.title")->setText("Client: North/South");
    QTest::mouseClick(create, Qt::LeftButton);
    // The folder was asked for once, so the failure comes after the choice and does not bring up
    // the chooser again.
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(runUntil([&] { return !sheet.working(); }, 60000));
    ASSERT_TRUE(sheet.error().has_value());
    EXPECT_TRUE(sheet.error()->contains(picks[1].name)) << sheet.error()->toStdString();
    EXPECT_FALSE(sheet.result().has_value());
    const QString gallery = parent.filePath("Client- North-South gallery");
    EXPECT_FALSE(QFile::exists(gallery + "/index.html"));
    EXPECT_EQ(QDir(gallery + "/photos").entryList(QDir::Files).size(), 1);
    EXPECT_TRUE(child<QLabel>(&sheet, "clientGallery.error")->isVisible());
    // After a success this button is hidden; after a failure it stays, so the gallery can be tried
    // again.
    EXPECT_TRUE(create->isVisible());
    EXPECT_EQ(child<QAbstractButton>(&sheet, "clientGallery.close")->text(), "Cancel");
    EXPECT_TRUE(sheet.grab().save(artefact(QStringLiteral("client-gallery-sheet-failed.png"))));
    ClientGallerySheet::setFolderChooser({});
    settle(lib);
}
