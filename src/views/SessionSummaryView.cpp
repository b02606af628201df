/*
 * Builds and paints a rounded card of session figures and copies them as a sentence on request.
 * The constructor lays out empty labels once and refresh() fills them, so construction, showing
 * and copying all bring the card up to date through that one method. Both sources are held by
 * reference and must outlive the card. Nothing here listens for changes, so a card that stays on
 * screen keeps its figures until refresh() is called again.
 */
#include "views/SessionSummaryView.h"

#include "library/CullSession.h"
#include "library/FolderState.h"
#include "library/SessionState.h"
#include "views/CommonWidgets.h"
#include "views/Symbols.h"
#include "views/Theme.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr double cornerRadius = 10;
const QColor cardFill{26, 26, 26};
// Shown where a figure has no value, so that it can't be taken for a real zero.
const QString none = QStringLiteral("—");

// The Assist line's symbol, drawn at the size of its text.
class SymbolIcon : public QWidget {
public:
    SymbolIcon(Symbol symbol, const QColor& colour, QWidget* parent)
        : QWidget(parent), symbol_(symbol), colour_(colour) {
        setFixedSize(14, 14);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // One point is left free on each side: the symbol gets 12 by 12 of the 14 by 14 widget,
        // and its smoothed edge is not cut off.
        Symbols::draw(p, symbol_, QRectF(rect()).adjusted(1, 1, -1, -1), colour_);
    }

private:
    Symbol symbol_;
    QColor colour_;
};

}  // namespace

SessionSummaryView::SessionSummaryView(const SessionState& state, const CullSession& session, QWidget* parent)
    : QWidget(parent), state_(state), session_(session) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->addWidget(Look::label(tr("This session"), 12, QFont::DemiBold, Theme::text2, this), 0, Qt::AlignBaseline);
    header->addStretch(1);
    copy_ = new QPushButton(tr("Copy summary"), this);
    copy_->setFlat(true);
    copy_->setCursor(Qt::PointingHandCursor);
    copy_->setFont(Look::font(11));
    copy_->setToolTip(tr("Copy these numbers as a sentence, e.g. for a post"));
    copy_->setStyleSheet(
        QStringLiteral("QPushButton { border: none; padding: 0; color: %1; }").arg(Theme::pick.name()));
    connect(copy_, &QPushButton::clicked, this, &SessionSummaryView::copySummary);
    header->addWidget(copy_, 0, Qt::AlignBaseline);
    column->addLayout(header);

    auto* figures = new QHBoxLayout;
    figures->setSpacing(18);
    const QString captions[4] = {tr("photos looked at"), tr("culling"), tr("a minute"), tr("keep rate")};
    for (int i = 0; i < 4; ++i) {
        auto* figure = new QVBoxLayout;
        figure->setSpacing(2);
        // The index ties three places together: the caption above, the object name and the figure
        // refresh() writes. A new order has to be made in all of them.
        values_[i] = Look::label(QString(), 17, QFont::DemiBold, Theme::text, this);
        values_[i]->setObjectName(QStringLiteral("summary.value%1").arg(i));
        // Replaces the font given to label(), so size and weight are repeated here.
        values_[i]->setFont(Look::equalDigits(Look::font(17, QFont::DemiBold)));
        figure->addWidget(values_[i]);
        figure->addWidget(Look::label(captions[i], 11, QFont::Normal, Theme::text2, this));
        figures->addLayout(figure);
    }
    figures->addStretch(1);
    column->addLayout(figures);

    // A widget of its own, so that one setVisible() takes both symbol and text out of the layout.
    assistRow_ = new QWidget(this);
    auto* assist = new QHBoxLayout(assistRow_);
    assist->setContentsMargins(0, 0, 0, 0);
    assist->setSpacing(6);
    assist->addWidget(new SymbolIcon(Symbol::wandSparkles, Theme::text2, assistRow_));
    assist_ = Look::label(QString(), 12, QFont::Normal, Theme::text2, assistRow_);
    assist->addWidget(assist_, 1);
    column->addWidget(assistRow_);

    // Has to come last: it writes to the labels and the button created above.
    refresh();
}

bool SessionSummaryView::worthShowing(const SessionState& state) {
    const SessionStats& s = state.session();
    // Either half is enough. With no photo seen, byHand 0 and byAssist 3, the sum is 3 and the
    // card is shown.
    return !s.seen.isEmpty() || s.byHand + s.byAssist > 0;
}

void SessionSummaryView::refresh() {
    const SessionStats& s = state_.session();
    const QLocale locale;
    values_[0]->setText(locale.toString(qlonglong(s.seen.size())));
    values_[1]->setText(SessionState::duration(s.activeSeconds));
    const auto perMinute = SessionState::perMinute(s);
    values_[2]->setText(perMinute ? QString::number(*perMinute) : none);
    const auto rate = session_.keepRate();
    // The test is for a value being present, not for its size: a keep rate of zero still prints as
    // a percentage.
    values_[3]->setText(rate ? QString::number(SessionState::percent(*rate)) + QLatin1Char('%') : none);
    assistRow_->setVisible(s.byAssist >= 1);
    assist_->setText(tr("Assist and Auto Cull marked ") + locale.toString(qlonglong(s.byAssist)) +
                     tr(" photos for you, you marked ") + locale.toString(qlonglong(s.byHand)) + QLatin1Char('.'));
    // No method of this class sets copied_ back, so the button goes on reading "Copied" through
    // later refreshes and shows.
    copy_->setText(copied_ ? tr("Copied") : tr("Copy summary"));
}

void SessionSummaryView::copySummary() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(session_.sessionSummaryText());
    copied_ = true;
    // Changes the button's label, and reads the figures again close to the moment the sentence was
    // made.
    refresh();
}

void SessionSummaryView::showEvent(QShowEvent* event) {
    refresh();
    QWidget::showEvent(event);
}

void SessionSummaryView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The edge lies inside the shape: half a point in from the bounds.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, cornerRadius, cornerRadius);
    p.fillPath(path, cardFill);
    // The border goes on after the fill so that it stays visible. In a card 300 wide the path runs
    // from 0.5 to 299.5, and the pen of width 1 covers 0 to 1 and 299 to 300.
    p.setPen(QPen(Theme::border, 1));
    p.drawPath(path);
}
