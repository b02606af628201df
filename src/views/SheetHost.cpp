#include "views/SheetHost.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <vector>

namespace {
std::vector<SheetHost*>& hosts() {
    static std::vector<SheetHost*> all;
    return all;
}
quint64 presentations = 0;
}  // namespace

SheetWork& SheetWork::shared() {
    static SheetWork* work = new SheetWork;  // outlives every window
    return *work;
}

void SheetWork::setRunning(bool on) {
    if (on == running_)
        return;
    running_ = on;
    emit changed();
}

SheetHost::SheetHost(QWidget* over) : QWidget(over) {
    setObjectName(QStringLiteral("sheetHost"));
    setFocusPolicy(Qt::StrongFocus);
    over->installEventFilter(this);
    hosts().push_back(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusMoved(now); });
    hide();
}

SheetHost::~SheetHost() {
    std::erase(hosts(), this);
}

void SheetHost::present(QWidget* sheet) {
    clear();
    sheet_ = sheet;
    sheet->setParent(this);
    sheet->adjustSize();
    sheet->show();
    setGeometry(parentWidget()->rect());
    place();
    show();
    raise();
    presented_ = ++presentations;
    focusSheet();
}

void SheetHost::focusSheet() {
    if (!sheet_)
        return;
    // A sheet that chose its first field when it showed keeps that choice.
    QWidget* focused = window()->focusWidget();
    if (focused && (focused == sheet_ || sheet_->isAncestorOf(focused)))
        return;
    sheet_->setFocus(Qt::OtherFocusReason);
}

bool SheetHost::onTop() const {
    for (const SheetHost* other : hosts())
        if (other != this && other->isVisible() && other->window() == window() && other->presented_ > presented_)
            return false;
    return true;
}

void SheetHost::focusMoved(QWidget* now) {
    // A control of the sheet that hides or turns off hands the keyboard on
    // along the window's tab chain, which leads out of the sheet into the
    // views beneath: it comes back to the sheet instead.
    if (!now || !sheet_ || !isVisible() || now->window() != window() || isAncestorOf(now) || !onTop())
        return;
    focusSheet();
}

void SheetHost::clear() {
    // Hidden at once: a sheet presented in the same turn must not show over
    // this one while it waits to be deleted.
    if (sheet_) {
        sheet_->hide();
        sheet_->deleteLater();
    }
    sheet_ = nullptr;
    hide();
}

void SheetHost::place() {
    if (!sheet_)
        return;
    const QSize s = sheet_->size().boundedTo(size());
    sheet_->setGeometry((width() - s.width()) / 2, std::min(60, std::max(0, height() - s.height())), s.width(),
                        s.height());
}

bool SheetHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        place();
    }
    return QWidget::eventFilter(watched, event);
}

void SheetHost::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), QColor(0, 0, 0, 115));
}

void SheetHost::keyPressEvent(QKeyEvent* event) {
    // Nothing typed while a sheet is up reaches the culling view.
    if (event->key() == Qt::Key_Escape && !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)))
        emit escapePressed();
    event->accept();
}

void SheetHost::mousePressEvent(QMouseEvent* event) {
    event->accept();
}
