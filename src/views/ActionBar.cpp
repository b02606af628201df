/*
 * Builds a centred row of mark controls and keeps it in step with the model and the key bindings.
 * A click only sends a command to MarkCommands; the buttons change when the model's changed signal
 * comes back through refresh. The row also adapts to its width: fitWidth tries the steps of
 * applyCompactness from the roomiest on and stops at the first that fits. It runs on each resize,
 * and from refresh when new key texts change the width of the flag buttons. The constructor
 * measures the narrowest step once, and that width becomes the bar's minimum.
 */
#include "views/ActionBar.h"

#include "app/core/KeyBindings.h"
#include "imaging/LabelColors.h"
#include "library/BrowseState.h"
#include "views/CommonWidgets.h"
#include "views/MarkModel.h"
#include "views/SmallWidgets.h"
#include "views/Theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QRegularExpression>

namespace {

// A star of the rating: lit up to the current photo's stars.
class StarButton : public QAbstractButton {
public:
    // Takes no focus, so a click leaves the keyboard with whatever widget had it.
    StarButton(int n, QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(30, 38);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setToolTip(n == 1 ? QObject::tr("1 star") : QObject::tr("%1 stars").arg(n));
    }
    void setLit(bool lit) {
        // refresh sets every star on each change of mark, so only the stars that really change are
        // repainted.
        if (lit != lit_) {
            lit_ = lit;
            update();
        }
    }
    bool lit() const { return lit_; }
    // The 17-point star, centred in however narrow a hit area the bar gives it.
    QRectF starRect() const { return QRectF((width() - 17) / 2.0, 10.5, 17, 17); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        Symbols::draw(p, Symbol::star, starRect(), lit_ ? Theme::star : Theme::starOff);
    }

private:
    bool lit_ = false;
};

// A colour label: the circle with its key, ringed when it is the photo's label.
class LabelButton : public QAbstractButton {
public:
    LabelButton(LabelColor label, QWidget* parent) : QAbstractButton(parent), label_(label) {
        setFixedSize(24, 24);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
    }
    // The label's name must not be empty, as its first letter is upper-cased in place. For red
    // with the key R the tooltip reads "Red label (R)".
    void set(const QString& keyTitle, bool ringed) {
        key_ = keyTitle;
        ringed_ = ringed;
        QString name = toString(label_);
        name[0] = name[0].toUpper();
        setToolTip(plainToolTip(name + QObject::tr(" label (") + keyTitle + QStringLiteral(")")));
        update();
    }
    bool ringed() const { return ringed_; }
    QString key() const { return key_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color(label_));
        p.drawEllipse(QRectF(rect()));
        p.setFont(SmallPaint::font(11, QFont::Bold));
        p.setPen(QColor(17, 17, 17));
        p.drawText(rect(), Qt::AlignCenter, key_);
        if (ringed_) {
            p.setPen(QPen(Qt::white, 2));
            p.setBrush(Qt::NoBrush);
            // A pen is centred on its outline, so the circle is drawn 1 pixel in to keep the whole
            // 2-pixel ring inside the widget.
            p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
    }

private:
    LabelColor label_;
    QString key_;
    bool ringed_ = false;
};

class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedSize(1, 28); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::border); }
};

class KeyCapLabel : public QWidget {
public:
    KeyCapLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
        // The size is taken once from the text, which has no setter; another text needs another
        // label.
        setFixedSize(SmallPaint::keyCapSize(text).toSize());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        SmallPaint::keyCap(p, rect(), text_, false);
    }

private:
    QString text_;
};

class HintText : public QWidget {
public:
    HintText(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
        const QFontMetricsF m(SmallPaint::font(12));
        // Measured with the same font that paintEvent uses, and the two must stay equal or the
        // text is clipped. Rounding up and adding 2 leaves slack: an advance of 61.3 gives a width
        // of 64.
        setFixedSize(int(std::ceil(m.horizontalAdvance(text))) + 2, int(std::ceil(m.height())));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(SmallPaint::font(12));
        p.setPen(Theme::text2);
        p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, text_);
    }

private:
    QString text_;
};

}  // namespace

ActionBar::ActionBar(const MarkModel& model, MarkCommands& commands, const KeyBindings& keys, QWidget* parent)
    : QWidget(parent), model_(model), commands_(commands), keys_(keys) {
    setFixedHeight(56);
    // Qt does not clear the background before painting, so paintEvent has to cover the whole bar.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto* row = new QHBoxLayout(this);
    row_ = row;
    // A narrow bar never puts its first or last control against the edge.
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(14);
    // With its twin at the end of the row, this stretch shares out the spare width and keeps the
    // controls in the middle.
    row->addStretch(1);

    reject_ = new FlagButton(tr("Reject"), Symbol::xmark, Theme::reject, Theme::rejectInk, this);
    connect(reject_, &QAbstractButton::clicked, this, [this] { commands_.toggleReject(); });
    row->addWidget(reject_);
    row->addWidget(new Divider(this));

    auto* starsBox = new QHBoxLayout;
    starsBox->setSpacing(2);
    for (int n = 1; n <= 5; ++n) {
        auto* star = new StarButton(n, this);
        // The star does not light itself. It waits for the model's change, so a command that
        // changes nothing leaves the stars as they were.
        connect(star, &QAbstractButton::clicked, this, [this, n] { commands_.setStars(n); });
        stars_[n - 1] = star;
        starsBox->addWidget(star);
    }
    // Layout items are owned by their layout.
    capGap_ = new QSpacerItem(4, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    starsBox->addItem(capGap_);
    starsCap_ = new KeyCapLabel(QStringLiteral("1–5"), this);
    starsBox->addWidget(starsCap_);
    row->addLayout(starsBox);
    row->addWidget(new Divider(this));

    pick_ = new FlagButton(tr("Pick"), Symbol::checkmark, Theme::pick, Theme::pickInk, this);
    connect(pick_, &QAbstractButton::clicked, this, [this] { commands_.togglePick(); });
    row->addWidget(pick_);
    row->addWidget(new Divider(this));

    labelBox_ = new QHBoxLayout;
    labelBox_->setSpacing(6);
    for (int i = 0; i < 4; ++i) {
        // Position i here ties the button to allLabelColors[i], and refresh relies on the same
        // order.
        const LabelColor c = allLabelColors[i];
        auto* label = new LabelButton(c, this);
        connect(label, &QAbstractButton::clicked, this, [this, c] { commands_.setColor(c); });
        labels_[i] = label;
        labelBox_->addWidget(label);
    }
    row->addLayout(labelBox_);

    auto* hint = new QHBoxLayout;
    hint->setSpacing(6);
    // 20 before the hint in all, of which the row's spacing gives 14.
    hintGap_ = new QSpacerItem(20 - 14, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    hint->addItem(hintGap_);
    hintCap_ = new KeyCapLabel(QStringLiteral("Space"), this);
    hint->addWidget(hintCap_);
    hintText_ = new HintText(tr("next unrated"), this);
    hint->addWidget(hintText_);
    row->addLayout(hint);
    row->addStretch(1);

    connect(&model_, &MarkModel::changed, this, &ActionBar::refresh);
    connect(&keys_, &KeyBindings::changed, this, &ActionBar::refresh);
    // Sets keys and marks before the measuring below. leastWidth_ is still 0 here, which keeps
    // refresh from fitting the bar to a width it has not been given yet.
    refresh();

    // The most compact step holds no key texts, so its width never changes.
    applyCompactness(mostCompact);
    leastWidth_ = Look::leastWidth(row_);
    // Back to the full layout; the first resize event picks the step for the real width.
    applyCompactness(0);
}

void ActionBar::applyCompactness(int level) {
    // The steps, in the order the bar gives way: tighter spacing; no Space
    // hint; no "1–5" cap; flag buttons without their keys, then without
    // their titles; narrower star and label buttons.
    compact_ = level;
    // Each step keeps the savings of those before it. At level 5 the spacing is 8, the hint and
    // the cap are hidden and the flag buttons are at their smallest, but stars are still 30 wide
    // and labels 24.
    row_->setSpacing(level >= 1 ? 8 : 14);
    hintGap_->changeSize(level >= 1 ? 4 : 20 - 14, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    hintCap_->setVisible(level < 2);
    hintText_->setVisible(level < 2);
    starsCap_->setVisible(level < 3);
    capGap_->changeSize(level < 3 ? 4 : 0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    reject_->setCompact(level >= 5 ? 2 : level >= 4 ? 1 : 0);
    pick_->setCompact(level >= 5 ? 2 : level >= 4 ? 1 : 0);
    // Five stars give up 4 pixels each at level 6 and again at level 7, 20 in all each time. The
    // labels add 16 more at level 7.
    const int starWidth = level >= 7 ? 22 : level >= 6 ? 26 : 30;
    for (QAbstractButton* star : stars_)
        star->setFixedSize(starWidth, 38);
    const int labelSide = level >= 7 ? 20 : 24;
    for (QAbstractButton* label : labels_)
        label->setFixedSize(labelSide, labelSide);
    labelBox_->setSpacing(level >= 6 ? 4 : 6);
    // A spacer resized after it joined a layout takes effect only once the layout is invalidated.
    // Without this the next width measured could be that of the previous step.
    row_->invalidate();
}

void ActionBar::fitWidth() {
    // Starting at 0 each time lets the bar open up again when the window grows. A step has to be
    // applied before it can be measured, as the width comes from the live layout.
    int level = 0;
    for (; level < mostCompact; ++level) {
        applyCompactness(level);
        if (Look::leastWidth(row_) <= width())
            return;
    }
    // The last step is taken without measuring, because nothing narrower is left to try.
    applyCompactness(mostCompact);
}

void ActionBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitWidth();
}

QString ActionBar::keyTitle(const QString& key) {
    // Both ends are anchored and a digit is required: "mouse3" gives "Middle click" and "mouse8"
    // gives "Mouse 8", while a plain "mouse" is upper-cased like any other key.
    static const QRegularExpression mouse(QStringLiteral("^mouse(\\d+)$"));
    const auto match = mouse.match(key);
    if (match.hasMatch())
        return match.captured(1) == QLatin1String("3") ? tr("Middle click") : tr("Mouse ") + match.captured(1);
    return key.toUpper();
}

void ActionBar::refresh() {
    const Mark mark = model_.currentMark();
    const auto& keys = keys_.map().keys;
    // Taken before the keys and states are set, for the comparison at the end. The sum is enough:
    // if one button grows by what the other loses, the row needs the same width.
    const int before = reject_->sizeHint().width() + pick_->sizeHint().width();
    reject_->setKey(keys.value(KeyAction::reject));
    reject_->setActive(mark.flag == Flag::reject);
    pick_->setKey(keys.value(KeyAction::pick));
    pick_->setActive(mark.flag == Flag::pick);
    // Three stars light buttons 1 to 3, and an unrated photo lights none.
    for (int n = 1; n <= 5; ++n)
        static_cast<StarButton*>(stars_[n - 1])->setLit(n <= mark.stars);
    // Must follow the order of allLabelColors, or a button would show another colour's key. Label
    // keys are painted inside circles of fixed size, so they cannot change the bar's width.
    const KeyAction actions[4] = {KeyAction::red, KeyAction::yellow, KeyAction::green, KeyAction::blue};
    for (int i = 0; i < 4; ++i)
        static_cast<LabelButton*>(labels_[i])
            ->set(keyTitle(keys.value(actions[i])), mark.color && *mark.color == allLabelColors[i]);
    // Another key may need another step.
    if (leastWidth_ && reject_->sizeHint().width() + pick_->sizeHint().width() != before)
        fitWidth();
}

void ActionBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Covers the whole bar first, as the opaque attribute demands, then draws the one-pixel top
    // line over it.
    p.fillRect(rect(), Theme::strip);
    p.fillRect(QRectF(0, 0, width(), 1), Theme::border);
}
