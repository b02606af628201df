/*
 * Shows the analysis progress, the suggestion settings and the actions on the suggestions.
 * Controls never change the panel directly: each sends a command, and the notices that follow
 * bring the new state back through refresh, which rewrites everything from the state objects. The
 * setting controls share one helper that copies the current settings, edits one field and sends
 * the whole set. refresh also notes which parts appear or vanish, so that the popup is refitted
 * only then. The constructor makes all widgets before its first refresh, which fills in the texts
 * left empty.
 */
#include "views/AssistPanel.h"

#include "assist/Grouping.h"
#include "library/BrowseState.h"
#include "library/DetailsState.h"
#include "library/FolderState.h"
#include "library/ViewState.h"
#include "views/AssistCommands.h"
#include "views/CommonWidgets.h"
#include "views/KeyTitle.h"
#include "views/PaneNotices.h"
#include "views/Theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

QPushButton* button(const QString& text, const char* name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    // In a dialog an auto-default button can be pressed by Enter; turning this off leaves the
    // buttons to deliberate clicks.
    b->setAutoDefault(false);
    return b;
}

// Makes a label part of a check box: a click on it clicks the box.
class ClickThrough : public QObject {
public:
    // The filter is a child of the label and goes with it, so callers keep no pointer. The box is
    // held as a plain pointer and must live as long as the label.
    ClickThrough(QAbstractButton* box, QWidget* label) : QObject(label), box_(box) {
        label->installEventFilter(this);
        label->setCursor(Qt::PointingHandCursor);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const auto* label = static_cast<QWidget*>(watched);
            // The position is in the label's own coordinates. A press dragged off the label and
            // released outside does not count, just as with a real button.
            if (mouse->button() == Qt::LeftButton && label->rect().contains(mouse->position().toPoint()) &&
                box_->isEnabled()) {
                // click() toggles the box and emits clicked, so the same handler runs as for a
                // click on the box itself. Returning true then keeps the release from the label.
                box_->click();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QAbstractButton* box_;
};

}  // namespace

QString AssistPanel::blurCaption(double blur) {
    // 0.155 is 15 %, whatever the binary fraction makes of 15.5.
    const double percent = blur * 100;
    const double nearest = std::round(percent);
    // 0.29 * 100 comes out just under 29, and a bare floor would show 28; being within 1e-9 of a
    // whole number, it is shown as 29. 0.155 gives 15.5, which is not close to one and is floored
    // to 15.
    const long long whole = std::abs(percent - nearest) < 1e-9 ? (long long)nearest : (long long)std::floor(percent);
    return QStringLiteral("Below ") + QString::number(whole) + QStringLiteral("% of the sharpest in its burst");
}

AssistPanel::AssistPanel(const DetailsState& details, const FolderState& folder, const BrowseState& browse,
                         const ViewState& view, AssistCommands& commands, KeyBindings& keys, PaneNotices& notices,
                         QWidget* parent)
    : PopoverPanel(parent),
      details_(details),
      folder_(folder),
      browse_(browse),
      view_(view),
      commands_(commands),
      keys_(keys) {
    setObjectName(QStringLiteral("assistPanel"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);

    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(PanelKit::title(QStringLiteral("Assist"), this), 0, Qt::AlignVCenter);
    titleRow->addStretch(1);
    titleRow->addWidget(
        Look::label(QStringLiteral("on this computer, nothing uploaded"), 11, QFont::Normal, Theme::text2, this), 0,
        Qt::AlignVCenter);
    stack->addLayout(titleRow);

    progressRow_ = new QWidget(this);
    auto* progress = new QVBoxLayout(progressRow_);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(4);
    progress_ = new QProgressBar(progressRow_);
    progress_->setObjectName(QStringLiteral("analysisProgress"));
    progress_->setTextVisible(false);
    progress_->setFixedHeight(6);
    progress->addWidget(progress_);
    progressLabel_ = Look::label(QString(), 11, QFont::Normal, Theme::text, progressRow_);
    progress->addWidget(progressLabel_);
    stack->addWidget(progressRow_);
    analyse_ = button(QString(), "analyse", this);
    connect(analyse_, &QPushButton::clicked, this, [this] { commands_.analyzeAll(); });
    stack->addWidget(analyse_, 0, Qt::AlignLeft);

    stack->addWidget(
        Look::label(QStringLiteral("Suggest rejecting photos that are"), 12, QFont::Medium, Theme::text, this));

    // Reads the settings at the moment of the click, so a change made elsewhere since the last
    // refresh is kept. The handlers below capture this helper by value, because the local is gone
    // when they run.
    const auto change = [this](const std::function<void(AssistSettings&)>& edit) {
        AssistSettings settings = details_.assistSettings();
        edit(settings);
        commands_.setAssistSettings(settings);
    };
    blur_ = PanelKit::toggle(QStringLiteral("Blurry or out of focus"), this);
    blur_->setObjectName(QStringLiteral("assistBlur"));
    // Back on, the threshold starts again from the default.
    connect(blur_, &QCheckBox::clicked, this,
            [change](bool on) { change([on](AssistSettings& s) { s.blur = on ? 0.4 : 0; }); });
    stack->addWidget(blur_);
    blurBlock_ = new QWidget(this);
    auto* blurStack = new QVBoxLayout(blurBlock_);
    blurStack->setContentsMargins(20, 0, 0, 0);
    blurStack->setSpacing(2);
    // Thousandths over 0.15 … 0.8.
    blurSlider_ = new ScaledSlider(0.15, 0.8, 650, blurBlock_);
    blurSlider_->setObjectName(QStringLiteral("assistBlurSlider"));
    // Every move sends the settings at once, so refresh may run in the middle of a drag; it leaves
    // the handle alone while it is held down.
    connect(blurSlider_, &ScaledSlider::moved, this,
            [change](double blur) { change([blur](AssistSettings& s) { s.blur = blur; }); });
    blurStack->addWidget(blurSlider_);
    blurCaption_ = PanelKit::note(QString(), blurBlock_);
    blurStack->addWidget(blurCaption_);
    stack->addWidget(blurBlock_);

    eyes_ = PanelKit::toggle(QStringLiteral("Eyes closed"), this);
    eyes_->setObjectName(QStringLiteral("assistEyes"));
    connect(eyes_, &QCheckBox::clicked, this, [change](bool on) { change([on](AssistSettings& s) { s.eyes = on; }); });
    stack->addWidget(eyes_);

    auto* exposureRow = new QHBoxLayout;
    // Made without text, as its caption is two labels of different style. The gap is taken from
    // the style so that they stand as far from the box as ordinary check box text.
    exposure_ = new QCheckBox(this);
    exposureRow->setSpacing(exposure_->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing));
    exposure_->setObjectName(QStringLiteral("assistExposure"));
    connect(exposure_, &QCheckBox::clicked, this,
            [change](bool on) { change([on](AssistSettings& s) { s.exposure = on; }); });
    exposureRow->addWidget(exposure_, 0, Qt::AlignTop);
    auto* exposureText = new QVBoxLayout;
    exposureText->setSpacing(2);
    // Its two lines are its text: they click it, and name it to assistive tools.
    const QString exposureTitle = QStringLiteral("Much too dark or too bright");
    const QString exposureNote =
        QStringLiteral("Also a frame far off the rest of its burst, like a flash that didn't fire");
    exposure_->setAccessibleName(exposureTitle);
    exposure_->setAccessibleDescription(exposureNote);
    QLabel* title = Look::label(exposureTitle, 13, QFont::Normal, Theme::text, this);
    title->setObjectName(QStringLiteral("assistExposure.title"));
    QLabel* note = PanelKit::note(exposureNote, this);
    note->setObjectName(QStringLiteral("assistExposure.note"));
    // Not a leak: the label is the filter's parent and deletes it.
    new ClickThrough(exposure_, title);
    new ClickThrough(exposure_, note);
    exposureText->addWidget(title);
    exposureText->addWidget(note);
    exposureRow->addLayout(exposureText, 1);
    stack->addLayout(exposureRow);

    onlyBest_ = PanelKit::toggle(QStringLiteral("Not the best of their burst"), this);
    onlyBest_->setObjectName(QStringLiteral("assistOnlyBest"));
    connect(onlyBest_, &QCheckBox::clicked, this,
            [change](bool on) { change([on](AssistSettings& s) { s.onlyBest = on; }); });
    stack->addWidget(onlyBest_);

    auto* line = new QFrame(this);
    line->setFixedHeight(1);
    // A plain widget paints its palette's Window colour only when this is on; the line is that
    // fill, one pixel high.
    line->setAutoFillBackground(true);
    QPalette lp = line->palette();
    lp.setColor(QPalette::Window, Theme::border);
    line->setPalette(lp);
    stack->addWidget(line);

    // Empty for now, like the help text and the reject button; refresh writes them with the
    // current number.
    count_ = Look::label(QString(), 12, QFont::DemiBold, Theme::text, this);
    count_->setObjectName(QStringLiteral("suggestionCount"));
    stack->addWidget(count_);
    help_ = PanelKit::note(QString(), this);
    stack->addWidget(help_);

    auto* buttons = new QHBoxLayout;
    review_ = button(QStringLiteral("Review"), "review", this);
    connect(review_, &QPushButton::clicked, this, [this] {
        // The filter is set before the mode is read, so the mode passed on is the one in force
        // after filtering. From the map it becomes the loupe, while the grid stays the grid.
        commands_.setFilter(FilterMode::suggested);
        // Assigned even when it stays: the mode's change handling ends photo
        // mode in the grid.
        const ViewMode mode = view_.mode();
        commands_.setMode(mode == ViewMode::map ? ViewMode::loupe : mode);
    });
    buttons->addWidget(review_);
    rejectAll_ = button(QString(), "rejectAll", this);
    // The number returned is not needed here, since the marks that change bring a refresh with the
    // new count.
    connect(rejectAll_, &QPushButton::clicked, this, [this] { commands_.applySuggestions(); });
    buttons->addWidget(rejectAll_);
    done_ = button(QStringLiteral("Done"), "doneReviewing", this);
    // Leaves the review by showing all photos again, whatever filter was on before it.
    connect(done_, &QPushButton::clicked, this, [this] { commands_.setFilter(FilterMode::all); });
    buttons->addWidget(done_);
    buttons->addStretch(1);
    stack->addLayout(buttons);

    best_ = button(QStringLiteral("Show the best of each burst"), "bestOfBurst", this);
    best_->setFlat(true);
    best_->setCursor(Qt::PointingHandCursor);
    best_->setStyleSheet(
        QStringLiteral("QPushButton{color:#5aa9ff;border:none;padding:0;text-align:left;}"
                       "QPushButton:disabled{color:#5a5a5a;}"));
    connect(best_, &QPushButton::clicked, this, [this] { commands_.setFilter(FilterMode::bestOfBurst); });
    stack->addWidget(best_, 0, Qt::AlignLeft);

    connect(&notices, &PaneNotices::detailsChanged, this, [this](DetailChanges c) {
        // Only these four kinds of change touch what the panel shows; the rest are let pass,
        // sparing a recount of the suggestions.
        if (c & (DetailChange::analysis | DetailChange::analyzing | DetailChange::bursts | DetailChange::assistNotes))
            refresh();
    });
    connect(&notices, &PaneNotices::settingChanged, this, [this](SettingChanges c) {
        if (c & SettingChange::assistSettings)
            refresh();
    });
    connect(&notices, &PaneNotices::photosChanged, this, &AssistPanel::refresh);
    connect(&notices, &PaneNotices::marksChanged, this, &AssistPanel::refresh);
    connect(&notices, &PaneNotices::filtersChanged, this, &AssistPanel::refresh);
    // The help text names the key that accepts a suggestion, so it has to be rewritten when the
    // bindings change.
    connect(&keys_, &KeyBindings::changed, this, &AssistPanel::refresh);
    // Must come last, because it uses every widget made above.
    refresh();
}

void AssistPanel::refresh() {
    const DetailsState& details = details_;
    const bool running = details.analyzing();
    // Photos whose analysis failed are not offered again: the button would do nothing.
    const int unanalysed = details.stillToAnalyse(folder_.photos(), folder_.photoKeys());
    // Has to be taken before anything is shown or hidden below. isVisibleTo tells whether a part
    // would show if the panel did; isVisible would be false for all four while the popup is closed
    // and hide the difference.
    const bool before[] = {progressRow_->isVisibleTo(this), analyse_->isVisibleTo(this), blurBlock_->isVisibleTo(this),
                           done_->isVisibleTo(this)};
    progressRow_->setVisible(running);
    // At most one of the two shows: the progress during a run, the button when idle with photos
    // left, and neither when all is done.
    analyse_->setVisible(!running && unanalysed > 0);
    if (running) {
        // A range of 0 to 0 would turn the bar into a busy indicator, so the maximum is at least
        // 1.
        progress_->setRange(0, std::max(details.analyzeTotal(), 1));
        // QProgressBar ignores a value outside its range, so the count is capped: 12 done of 10
        // fills the bar instead of leaving it where it was.
        progress_->setValue(std::min(details.analyzeDone(), std::max(details.analyzeTotal(), 1)));
        progressLabel_->setText(QStringLiteral("Analysing ") + QString::number(details.analyzeDone()) +
                                QStringLiteral(" of ") + QString::number(details.analyzeTotal()));
    } else if (unanalysed > 0) {
        analyse_->setText(QStringLiteral("Analyse ") + QString::number(unanalysed) + QStringLiteral(" photos"));
    }

    const AssistSettings& s = details.assistSettings();
    for (auto [box, on] : {std::pair{blur_, s.blur > 0}, std::pair{eyes_, s.eyes}, std::pair{exposure_, s.exposure},
                           std::pair{onlyBest_, s.onlyBest}}) {
        // Lasts for one turn of the loop, so each box is silenced only while it is set to the
        // stored value.
        const QSignalBlocker quiet(box);
        box->setChecked(on);
    }
    blurBlock_->setVisible(s.blur > 0);
    if (s.blur > 0) {
        // A handle being dragged is not moved from under the pointer, but the caption below still
        // follows the stored value. With blur off the slider is hidden and keeps its last
        // position.
        if (!blurSlider_->isSliderDown())
            blurSlider_->showValue(s.blur);
        blurCaption_->setText(blurCaption(s.blur));
    }

    // Asked once, so the count, the button text and the enabled states agree within one refresh.
    const int n = int(commands_.suggestedRejects().size());
    count_->setText(n != 0 ? QString::number(n) + QStringLiteral(" photos suggested for rejection")
                           : QStringLiteral("No suggestions"));
    help_->setText(QStringLiteral("Suggestions are only marked (wand). Review them, then reject one by one (") +
                   keyTitle(keys_, KeyAction::acceptSuggestion) +
                   QStringLiteral(" accepts) or all at once. Picks are never touched, and Ctrl+Z undoes."));
    review_->setEnabled(n != 0);
    rejectAll_->setText(QStringLiteral("Reject all ") + QString::number(n));
    // With nothing suggested the button stays in place, greyed, reading "Reject all 0", so the row
    // keeps its shape.
    rejectAll_->setEnabled(n != 0);
    done_->setVisible(browse_.filter() == FilterMode::suggested);
    // Without any bursts there is no best photo to filter for.
    best_->setEnabled(!details.bursts().isEmpty());

    // The same four parts in the same order as before, since the two lists are compared item by
    // item. A part added to one has to be added to the other.
    const bool after[] = {progressRow_->isVisibleTo(this), analyse_->isVisibleTo(this), blurBlock_->isVisibleTo(this),
                          done_->isVisibleTo(this)};
    // Most refreshes change only texts and states, and those leave the popup as it is.
    if (!std::equal(std::begin(before), std::end(before), std::begin(after)))
        PanelKit::fitPopup(this);
}
