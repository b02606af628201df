#include "views/SheetHost.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>

SheetHost::SheetHost(QWidget* over) : QWidget(over) {
    setObjectName(QStringLiteral("sheetHost"));
    setFocusPolicy(Qt::StrongFocus);
    over->installEventFilter(this);
    hide();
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
    setFocus(Qt::OtherFocusReason);
}

void SheetHost::clear() {
    if (sheet_)
        sheet_->deleteLater();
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
