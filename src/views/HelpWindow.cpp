#include "views/HelpWindow.h"

#include "app/core/KeyBindings.h"
#include "app/core/Support.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <memory>
#include <utility>

HelpWindow::HelpWindow(const KeyBindings& keys, QWidget* parent) : QWidget(parent, Qt::Window), keys_(keys) {
    setObjectName(QStringLiteral("window.help"));
    setWindowTitle(QStringLiteral("Kelvo Help"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    browser_ = new QTextBrowser(this);
    browser_->setObjectName(QStringLiteral("help.page"));
    // The page is Kelvo's own; a link out of it goes to the browser.
    browser_->setOpenExternalLinks(true);
    browser_->document()->setDocumentMargin(18);
    load();
    // The answers name the keys the user chose: a rebound key shows at once.
    connect(&keys_, &KeyBindings::changed, this, &HelpWindow::load);
    layout->addWidget(browser_);
    resize(640, 720);
}

QString HelpWindow::page(const KeyMap& map) {
    QFile file(QStringLiteral(":/help/kelvo-help.html"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString html = QString::fromUtf8(file.readAll());
    static const QRegularExpression token(QStringLiteral("%key:([A-Za-z0-9]+)%"));
    QString out;
    qsizetype at = 0;
    for (auto it = token.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(html).mid(at, m.capturedStart() - at);
        const auto action = keyActionFromString(m.captured(1));
        const auto key = action ? map.key(*action) : std::nullopt;
        // A key may be any sign, "<" and "&" among them.
        out += (key ? KeyMap::displayed(*key) : QStringLiteral("—")).toHtmlEscaped();
        at = m.capturedEnd();
    }
    out += QStringView(html).mid(at);
    return out;
}

void HelpWindow::load() {
    const int scrolled = browser_->verticalScrollBar()->value();
    browser_->setHtml(page(keys_.map()));
    browser_->verticalScrollBar()->setValue(scrolled);
}

QString HelpWindow::anchor(Section section) {
    switch (section) {
        case Section::top:
            return {};
        case Section::faq:
            return QStringLiteral("faq");
        case Section::whatsNew:
            return QStringLiteral("whats-new");
    }
    return {};
}

void HelpWindow::showSection(Section section) {
    show();
    raise();
    activateWindow();
    const QString name = anchor(section);
    if (name.isEmpty())
        browser_->moveCursor(QTextCursor::Start);
    else
        browser_->scrollToAnchor(name);
}

HelpWindow& HelpWindow::of(QWidget* mainWindow, const KeyBindings& keys) {
    if (auto* found = mainWindow->findChild<HelpWindow*>(QString(), Qt::FindDirectChildrenOnly))
        return *found;
    return *new HelpWindow(keys, mainWindow);
}

namespace Feedback {

QString noMailText(const QString& systemInfo) {
    return QStringLiteral("The address ") + Support::feedbackAddress() +
           QStringLiteral(" is copied, so you can paste it into any email.\n\nPlease mention: ") + systemInfo;
}

namespace {

void showNoMail(QWidget* parent, const QString& info) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(Support::feedbackAddress());
    QMessageBox alert(parent);
    alert.setObjectName(QStringLiteral("alert.noMail"));
    alert.setIcon(QMessageBox::Information);
    alert.setTextFormat(Qt::PlainText);
    alert.setText(QString::fromUtf8(noMailTitle));
    alert.setInformativeText(noMailText(info));
    // The model name comes from the firmware: shown as it is, never as markup.
    if (auto* informative = alert.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    alert.setStandardButtons(QMessageBox::Ok);
    alert.exec();
}

}  // namespace

void send(QWidget* parent, std::function<void(bool)> done) {
    const QString info = Support::systemInfo();
    const QUrl url = Support::feedbackUrl(info);
    // The desktop's opener is asked directly rather than through Qt, which
    // reports a mailto: address as opened as soon as the opener started,
    // even when it then finds no mail program (xdg-open exits 3). Without
    // one the user still gets the address and the line to mention.
    QPointer<QWidget> owner(parent);
    auto* opener = new QProcess(qApp);
    opener->setProcessChannelMode(QProcess::ForwardedChannels);
    auto settled = std::make_shared<bool>(false);
    const auto finish = [opener, owner, info, done, settled](bool opened) {
        if (std::exchange(*settled, true))
            return;
        opener->deleteLater();
        if (!opened)
            showNoMail(owner, info);
        if (done)
            done(opened);
    };
    QObject::connect(opener, &QProcess::finished, opener, [finish](int code, QProcess::ExitStatus status) {
        finish(status == QProcess::NormalExit && code == 0);
    });
    QObject::connect(opener, &QProcess::errorOccurred, opener, [finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(false);
    });
    if (!url.isValid()) {
        finish(false);
        return;
    }
    opener->start(QStringLiteral("xdg-open"), {QString::fromUtf8(url.toEncoded())});
}

}  // namespace Feedback
