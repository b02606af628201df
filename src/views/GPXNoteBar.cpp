/*
 * Paints a small rounded bar that reports what GPX matching placed, with Undo and close buttons.
 * The bar keeps no state of its own about the note: refresh() reads it from LocationState whenever
 * locations or marks change, and the buttons just call LocationCommands, so what the bar shows
 * changes only through refresh(). install() registers the factory that builds the bar together
 * with its helpers.
 */
#include "views/GPXNoteBar.h"

#include "library/Library.h"
#include "library/LocationState.h"
#include "library/MarkBook.h"
#include "views/CommonWidgets.h"
#include "views/LocationCommands.h"
#include "views/PaneNotices.h"
#include "views/Panes.h"
#include "views/Symbols.h"
#include "views/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {

// The bar's leading symbol: drawn, not a button.
class NoteSymbol : public QWidget {
public:
    explicit NoteSymbol(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("gpxNote.symbol"));
        setFixedSize(16, 16);
        // Mouse events pass through to the bar beneath, so the symbol never takes a click.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        Symbols::draw(p, Symbol::locationCircleFilled, QRectF(rect()), Theme::ok);
    }
};

}  // namespace

GPXNoteBar::GPXNoteBar(const LocationState& locations, const MarkBook& marks, LocationCommands& commands,
                       PaneNotices& notices, QWidget* parent)
    : QFrame(parent), locations_(locations), marks_(marks), commands_(commands) {
    setObjectName(QStringLiteral("gpxNote"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFont(Look::font(12));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(10);
    row->addWidget(new NoteSymbol(this), 0, Qt::AlignVCenter);
    label_ = Look::label(QString(), 12, QFont::DemiBold, Theme::text, this);
    label_->setObjectName(QStringLiteral("gpxNote.text"));
    row->addWidget(label_, 1);
    undo_ = new StyledButton(StyledButton::Look::secondary, 24, QStringLiteral("Undo"), this);
    undo_->setObjectName(QStringLiteral("gpxNote.undo"));
    connect(undo_, &QAbstractButton::clicked, this, [this] { commands_.undoGPXNote(); });
    row->addWidget(undo_);
    auto* close = new SymbolButton(Symbol::xmark, 10, QSize(22, 22), this);
    close->setObjectName(QStringLiteral("gpxNote.close"));
    close->setColor(Theme::text2);
    connect(close, &QAbstractButton::clicked, this, [this] { commands_.dismissGPXNote(); });
    row->addWidget(close);
    // Any newer step on the history (a mark, another placing) ends what the
    // note's Undo can take back: it is offered only while that holds.
    connect(&notices, &PaneNotices::locationsChanged, this, [this] { refresh(); });
    connect(&notices, &PaneNotices::marksChanged, this, [this] { refresh(); });
    // Sets the first state, as a note may already exist when the bar is built.
    refresh();
}

void GPXNoteBar::install() {
    Panes::install(Panes::Kind::gpxNoteBar, [](Library& library, QWidget* parent) -> QWidget* {
        // What the bar is given lives as long as the bar.
        auto* given = new QObject;
        auto* bar = new GPXNoteBar(library.locations(), library.markBook(), LocationCommands::of(library, given),
                                   *PaneNotices::of(library, given), parent);
        // The bar's constructor needs the helpers, so their owner starts without a parent and is
        // handed to the bar once that exists.
        given->setParent(bar);
        return bar;
    });
}

QString GPXNoteBar::text() const {
    return label_->text();
}

void GPXNoteBar::refresh() {
    const auto& note = locations_.gpxNote();
    label_->setText(note ? note->text : QString());
    // Undo needs a note with a nonzero step that is still the newest on the history. For a note of
    // step 7, a newest serial of 7 enables the button and 8 disables it; the note stays visible
    // either way.
    undo_->setEnabled(note && note->step != 0 && marks_.newestUndoSerial() == note->step);
    setVisible(note.has_value());
}

void GPXNoteBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = Theme::bar;
    fill.setAlphaF(0.95);
    // The 1-point border lies inside the edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(Theme::controlBorder, 1));
    p.setBrush(fill);
    // The path runs along the middle of the border, half a point inside the edge, so its radius is
    // 9.5 where the outer edge has 10.
    p.drawRoundedRect(box, cornerRadius - 0.5, cornerRadius - 0.5);
}
