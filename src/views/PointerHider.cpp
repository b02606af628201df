#include "views/PointerHider.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointF>

namespace {

class Watcher : public QObject {
public:
    void hide() {
        if (active_ || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return;
        active_ = true;
        at_ = QCursor::pos();
        QGuiApplication::setOverrideCursor(Qt::BlankCursor);
        qApp->installEventFilter(this);
    }
    bool active() const { return active_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (active_ && (event->type() == QEvent::MouseMove || event->type() == QEvent::HoverMove)) {
            // Going full screen sends moves of its own, with the pointer
            // where it was: only a move of the pointer itself counts.
            const QPointF now = static_cast<QSinglePointEvent*>(event)->globalPosition();
            if ((now - QPointF(at_)).manhattanLength() >= 2)
                show();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void show() {
        active_ = false;
        qApp->removeEventFilter(this);
        QGuiApplication::restoreOverrideCursor();
    }

    bool active_ = false;
    QPoint at_;
};

Watcher& watcher() {
    static auto* w = new Watcher;  // lives as long as the process
    return *w;
}

}  // namespace

namespace PointerHider {

void hideUntilMoved() {
    watcher().hide();
}

bool hidden() {
    return watcher().active();
}

}  // namespace PointerHider
