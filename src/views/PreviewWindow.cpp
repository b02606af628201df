/*
 * Shows the library's current photo in a window of its own and turns key presses there into
 * library actions. Library signals lead to refresh(), which retitles the window and schedules a
 * repaint; paintEvent() then reads the photo, image and marks afresh. Keys pass through
 * PreviewKeys::answer() twice, first to claim them from the shortcuts and then to act on them, so
 * both steps agree. The info bar's content comes from barItems(), shared by the painting and by
 * barTexts().
 */
#include "views/PreviewWindow.h"

#include "imaging/LabelColors.h"
#include "library/BrowseState.h"
#include "library/DisplayState.h"
#include "library/Library.h"
#include "library/LocationState.h"
#include "library/Marks.h"
#include "views/SmallWidgets.h"
#include "views/Theme.h"

#include <QAction>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace PreviewKeys {

Answer answer(int key, const QString& text, bool autoRepeat, Qt::KeyboardModifiers modifiers) {
    if (key == Qt::Key_Left)
        return {Action::stepBack};
    if (key == Qt::Key_Right)
        return {Action::stepForward};
    if (key == Qt::Key_Escape)
        return {Action::close};
    // The order matters: placed above the arrow checks, this would stop a held arrow key from
    // stepping on.
    if (autoRepeat || (modifiers & Qt::ControlModifier))
        return {};
    // Letters and digits are matched by the text typed, not the key code, so P works with Shift or
    // Caps Lock and the digits of the number pad count too.
    const QString c = text.toLower();
    if (c == u"p")
        return {Action::pick};
    if (c == u"x")
        return {Action::reject};
    if (c == u"u")
        return {Action::clearFlag};
    // The size check comes first because keys such as Shift alone have empty text. "3" gives 3
    // stars, and "0" is a valid answer that passes 0 to setStars().
    if (c.size() == 1 && c[0] >= u'0' && c[0] <= u'5')
        return {Action::stars, c[0].unicode() - u'0'};
    return {};
}

}  // namespace PreviewKeys

namespace PreviewPlacement {

Place place(const QList<QRect>& screens, int mainScreen, QSize size, QMargins frame) {
    Place out;
    if (screens.isEmpty())
        return out;
    // An unknown main screen, such as the -1 of a failed indexOf(), counts as the first one, so
    // the index below is always valid.
    if (mainScreen < 0 || mainScreen >= screens.size())
        mainScreen = 0;
    // Another screen, the largest (the first of equals), else the main one.
    qint64 best = 0;
    out.screen = mainScreen;
    for (int i = 0; i < screens.size(); ++i) {
        const qint64 area = qint64(screens[i].width()) * screens[i].height();
        // The strict comparison keeps the first of equal screens. With no other screen of a
        // positive area, the main screen set above stays chosen.
        if (i != mainScreen && area > best) {
            best = area;
            out.screen = i;
        }
    }
    const QRect area = screens[out.screen];
    const QSize outer(size.width() + frame.left() + frame.right(), size.height() + frame.top() + frame.bottom());
    // QRect::right() is the last column inside, hence the + 1. On an area 1920 wide starting at 0,
    // an outer width of 902 gives x = 1919 - 902 + 1 = 1018, and 1018 + 902 ends exactly at the
    // screen's edge.
    out.frame = QRect(QPoint(area.right() - outer.width() + 1, area.top()), outer);
    return out;
}

}  // namespace PreviewPlacement

namespace {

constexpr int barHeight = 34;
constexpr int padding = 8;

QString hintText() {
    return PreviewWindow::tr("← → · P / X · 1–5 · Esc");
}

}  // namespace

// Created without a parent, so the main window does not delete it. The library and the main window
// are borrowed and must outlive their use here.
PreviewWindow::PreviewWindow(Library& library, QWidget* mainWindow)
    : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint), lib_(library), main_(mainWindow) {
    setObjectName(QStringLiteral("preview"));
    setWindowTitle(QStringLiteral("Preview"));
    setMinimumSize(360, 260);
    resize(900, 640);
    setFocusPolicy(Qt::StrongFocus);
    // This promises Qt that paintEvent() covers every pixel, which its first fill of rect() does.
    // Without that fill, stale content could show through.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Cheap enough for each signal: update() merges several requests into one repaint, so a step
    // that emits more than one of these does not paint more than once per pass.
    auto redraw = [this] { refresh(); };
    connect(&lib_, &Library::currentChanged, this, redraw);
    connect(&lib_, &Library::displayChanged, this, redraw);
    connect(&lib_, &Library::marksChanged, this, redraw);
    connect(&lib_, &Library::photosChanged, this, redraw);
    connect(&lib_, &Library::visibleChanged, this, redraw);
    connect(&lib_, &Library::folderChanged, this, redraw);
    connect(&lib_, &Library::locationsChanged, this, redraw);
    refresh();
}

void PreviewWindow::bringForward() {
    if (!placed_) {
        show();
        const QList<QScreen*> screens = QGuiApplication::screens();
        QList<QRect> areas;
        for (const QScreen* s : screens)
            areas.append(s->availableGeometry());
        const QScreen* on = main_ ? main_->screen() : QGuiApplication::primaryScreen();
        // This is -1 when the screen is not in the list; place() then falls back to the first.
        const int mainIndex = int(screens.indexOf(const_cast<QScreen*>(on)));
        // The frame is known only once the window is shown.
        const QRect outer = frameGeometry(), inner = geometry();
        // The differences of the inclusive edges are the border widths on each side, all zero
        // where the window system reports no frame.
        const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                             outer.bottom() - inner.bottom());
        // place() adds the frame to the inner size and the margins are taken off again below,
        // because setGeometry() expects the rectangle without the frame. A frame of 1, 30, 1, 1
        // makes 902 × 671 outside and 900 × 640 inside again.
        const PreviewPlacement::Place place = PreviewPlacement::place(areas, mainIndex, QSize(900, 640), frame);
        if (place.screen >= 0)
            setGeometry(place.frame.marginsRemoved(frame));
        // Set once, so later calls leave the window wherever the user has moved it.
        placed_ = true;
    }
    show();
    raise();
    activateWindow();
    setFocus(Qt::OtherFocusReason);
}

// The zero timer waits for the event loop, and with this window as its context the action is
// dropped if the window is destroyed first.
void PreviewWindow::act(std::function<void()> action) {
    QTimer::singleShot(0, this, std::move(action));
}

// A false result means that nothing was queued and the event is still free for keyPressEvent() to
// pass on.
bool PreviewWindow::handle(QKeyEvent* event) {
    const PreviewKeys::Answer a =
        PreviewKeys::answer(event->key(), event->text(), event->isAutoRepeat(), event->modifiers());
    switch (a.action) {
        case PreviewKeys::Action::ignore:
            return false;
        case PreviewKeys::Action::stepBack:
            act([this] { lib_.step(-1); });
            break;
        case PreviewKeys::Action::stepForward:
            act([this] { lib_.step(1); });
            break;
        case PreviewKeys::Action::close:
            act([this] { close(); });
            break;
        case PreviewKeys::Action::pick:
            act([this] { lib_.marks().togglePick(); });
            break;
        case PreviewKeys::Action::reject:
            act([this] { lib_.marks().toggleReject(); });
            break;
        case PreviewKeys::Action::clearFlag:
            act([this] { lib_.marks().clearFlag(); });
            break;
        case PreviewKeys::Action::stars:
            // The star count is copied into the lambda because the answer is gone by the time the
            // action runs.
            act([this, n = a.stars] { lib_.marks().setStars(n); });
            break;
    }
    return true;
}

bool PreviewWindow::event(QEvent* event) {
    // The preview's own keys win over the application's shortcuts of the
    // same key while it has the focus.
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting merely claims the key: Qt then delivers it as an ordinary key press, and the
        // action is queued there. Acting here as well would run it twice.
        auto* key = static_cast<QKeyEvent*>(event);
        if (PreviewKeys::answer(key->key(), key->text(), key->isAutoRepeat(), key->modifiers()).handled()) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void PreviewWindow::keyPressEvent(QKeyEvent* event) {
    if (handle(event)) {
        event->accept();
        return;
    }
    // What the preview leaves (Ctrl shortcuts above all) goes on to the main
    // window's commands, as if pressed there.
    if (main_ && (event->modifiers() & Qt::ControlModifier) && !event->isAutoRepeat()) {
        const QKeySequence pressed(event->keyCombination());
        // The search covers nested children too, and stops at the first enabled action whose
        // shortcut equals the whole combination. Ctrl with an arrow does not get this far, since
        // answer() takes arrows with any modifiers.
        for (QAction* action : main_->findChildren<QAction*>()) {
            if (action->isEnabled() && action->shortcuts().contains(pressed)) {
                action->trigger();
                event->accept();
                return;
            }
        }
    }
    event->ignore();
}

void PreviewWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    // The empty margin around the photo counts as well; the info bar does not.
    if (photoArea().contains(event->position().toPoint()))
        lib_.setMode(ViewMode::loupe);
}

void PreviewWindow::resizeEvent(QResizeEvent*) {
    update();
}

void PreviewWindow::refresh() {
    const std::optional<Photo> photo = lib_.currentPhoto();
    setWindowTitle(photo ? photo->name : QStringLiteral("Preview"));
    update();
}

QRect PreviewWindow::photoArea() const {
    return QRect(0, 0, width(), std::max(0, height() - barHeight));
}

QRect PreviewWindow::barArea() const {
    // Starts on the row after the photo area's last one: at a height of 640 the photo area has
    // rows 0 to 605 and the bar begins at 606.
    return QRect(0, photoArea().bottom() + 1, width(), barHeight);
}

QRectF PreviewWindow::photoRect() const {
    const QImage& image = lib_.display().displayImage();
    if (image.isNull() || !lib_.currentPhoto())
        return {};
    const QRectF room = QRectF(photoArea()).adjusted(padding, padding, -padding, -padding);
    if (room.width() <= 0 || room.height() <= 0)
        return {};
    // Enlarges small images as well as shrinking large ones. In a 900 × 640 window the room is 884
    // × 590, so a 6000 × 4000 image becomes 884 × 589.33, centred at (450, 303).
    QSizeF fitted = QSizeF(image.size()).scaled(room.size(), Qt::KeepAspectRatio);
    return QRectF(room.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
}

void PreviewWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::window);
    p.fillRect(photoArea(), Theme::viewer);
    const QRectF target = photoRect();
    if (!target.isEmpty()) {
        // Scaled once per image and size with smooth filtering; painting
        // the cached copy keeps redraws cheap while stepping.
        const QImage& image = lib_.display().displayImage();
        // The copy is made in device pixels to stay sharp on dense screens: at a ratio of 2, a
        // target 884 wide needs 1768 pixels.
        const qreal dpr = devicePixelRatioF();
        const QSize want = (target.size() * dpr).toSize();
        if (scaledKey_ != image.cacheKey() || scaledFor_ != want) {
            // The target already has the image's proportions, so ignoring them here just lets the
            // copy match the rounded size exactly.
            scaled_ = image.scaled(want, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            // Without the ratio set on the copy, drawImage() would show it enlarged by that
            // factor.
            scaled_.setDevicePixelRatio(dpr);
            scaledKey_ = image.cacheKey();
            scaledFor_ = want;
        }
        p.drawImage(target.topLeft(), scaled_);
    } else {
        // Also reached while a photo is current but its display image is still null.
        p.setPen(Theme::text2);
        p.setFont(SmallPaint::font(13));
        p.drawText(photoArea(), Qt::AlignCenter, tr("No photo"));
    }
    paintBar(p);
}

namespace {

// One item of the info bar: text in a font and colour, a badge, or the dot.
struct BarItem {
    enum Kind { text, badge, dot } kind = text;
    QString label;
    QFont font;
    QColor ink, fill;
    double width = 0;
};

struct BarLayout {
    QString name;
    QList<BarItem> left, right;
};

// Texts are measured here with the font they are later drawn in, so the widths hold for the
// layout. Items are listed from left to right.
BarLayout barItems(const Library& lib) {
    BarLayout out;
    const std::optional<Photo> photo = lib.currentPhoto();
    // Looked up even when there is no photo; each use below therefore checks the photo first.
    const Mark mark = lib.marks().mark(lib.browse().current());
    out.name = photo ? photo->name : QString();
    auto text = [](const QString& s, const QFont& f, const QColor& ink) {
        BarItem item{BarItem::text, s, f, ink, {}, QFontMetricsF(f).horizontalAdvance(s)};
        return item;
    };
    auto badge = [](const QString& s, const QColor& fill, const QColor& ink) {
        return BarItem{BarItem::badge, s, {}, ink, fill, SmallPaint::badgeSize(s).width()};
    };
    if (photo && mark.flag == Flag::pick)
        out.left.append(badge(QStringLiteral("PICK"), Theme::pick, Theme::pickInk));
    if (photo && mark.flag == Flag::reject)
        out.left.append(badge(QStringLiteral("REJECT"), Theme::reject, Theme::rejectInk));
    if (photo && mark.stars >= 1)
        out.left.append(text(QString(mark.stars, QChar(0x2605)), SmallPaint::font(11), Theme::star));
    if (photo && mark.color) {
        // The text is for barTexts() and is not drawn. The width of 10 must match the circle's
        // diameter in paintBar().
        BarItem d{BarItem::dot, QStringLiteral("label"), {}, {}, color(*mark.color), 10};
        out.left.append(d);
    }
    if (photo) {
        if (const std::optional<GeoPoint> at = lib.location(*photo))
            out.right.append(text(at->text(), SmallPaint::font(11, QFont::Normal, true), Theme::text2));
        else if (lib.locations().isKnown(photo->key()))
            out.right.append(text(PreviewWindow::tr("No location"), SmallPaint::font(11), Theme::text2));
    }
    out.right.append(text(hintText(), SmallPaint::font(11), Theme::text2));
    return out;
}

}  // namespace

void PreviewWindow::paintBar(QPainter& p) {
    const QRect bar = barArea();
    p.fillRect(bar, Theme::bar);
    const BarLayout items = barItems(lib_);
    const double spacing = 8, side = 12, gap = 8;
    const double mid = bar.center().y() + 0.5;
    auto draw = [&](const BarItem& item, double x) {
        if (item.kind == BarItem::badge) {
            const QSizeF s = SmallPaint::badgeSize(item.label);
            SmallPaint::badge(p, QRectF(QPointF(x, mid - s.height() / 2), s), item.label, item.fill, item.ink);
        } else if (item.kind == BarItem::dot) {
            // Saved and restored so that smoothing and the brush do not carry over to the items
            // drawn next.
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(item.fill);
            p.drawEllipse(QRectF(x, mid - 5, 10, 10));
            p.restore();
        } else {
            p.setFont(item.font);
            p.setPen(item.ink);
            p.drawText(QRectF(x, bar.top(), item.width + 1, bar.height()), Qt::AlignVCenter | Qt::AlignLeft,
                       item.label);
        }
    };
    // The end items keep their places; the name takes what is left.
    double rightWidth = 0;
    for (const BarItem& item : items.right)
        rightWidth += item.width + spacing;
    double leftWidth = 0;
    for (const BarItem& item : items.left)
        leftWidth += item.width + spacing;
    const QFont nameFont = SmallPaint::font(12, QFont::Normal, true);
    const QFontMetricsF m(nameFont);
    // With a bar 900 wide, one badge of 40 and a hint of 150, the name gets 900 - 24 - 158 - 48 -
    // 8 = 662. The floor of 0 covers bars too narrow for the rest.
    const double room = std::max(0.0, bar.width() - 2 * side - rightWidth - leftWidth - gap);
    const QString name = m.elidedText(items.name, Qt::ElideMiddle, room);
    double x = bar.left() + side;
    p.setFont(nameFont);
    p.setPen(Theme::text);
    p.drawText(QRectF(x, bar.top(), room, bar.height()), Qt::AlignVCenter | Qt::AlignLeft, name);
    // Advances by the name's drawn width, not by its room, so the badges follow a short name
    // directly.
    x += std::min(room, m.horizontalAdvance(name)) + spacing;
    for (const BarItem& item : items.left) {
        draw(item, x);
        x += item.width + spacing;
    }
    // The sum counts a spacing after the last item too, which is added back so that this item ends
    // at the side margin: 900 - 12 - 158 + 8 = 738, and 738 + 150 = 888.
    double rx = bar.right() + 1 - side - rightWidth + spacing;
    for (const BarItem& item : items.right) {
        draw(item, rx);
        rx += item.width + spacing;
    }
}

// Repeats the width sums of paintBar() with plain numbers, 24 for both sides and 8 for spacing and
// gap, so a change there must be made here too. The name comes first, shortened as on screen, and
// is an empty string without a photo.
QStringList PreviewWindow::barTexts() const {
    const BarLayout items = barItems(lib_);
    const QFontMetricsF m(SmallPaint::font(12, QFont::Normal, true));
    double fixed = 0;
    for (const QList<BarItem>* list : {&items.left, &items.right})
        for (const BarItem& item : *list)
            fixed += item.width + 8;
    QStringList out{m.elidedText(items.name, Qt::ElideMiddle, std::max(0.0, width() - 24 - fixed - 8))};
    for (const QList<BarItem>* list : {&items.left, &items.right})
        for (const BarItem& item : *list)
            out.append(item.label);
    return out;
}
