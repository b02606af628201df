/*
 * Lets the user set up a bulk pick and reject pass, shows its counts beforehand, applies it and
 * offers to review or undo it. The sheet has two phases, told apart by whether applied_ holds a
 * result: planning, then applied. refresh() is the centre: it recomputes the plan and rewrites the
 * controls from the stored options, and it runs after edits here and after relevant signals from
 * the library. cull() moves to the applied phase and undo() moves back, while review() sets the
 * library's filters and closes the sheet.
 */
#include "views/AutoCullSheet.h"

#include "library/Assistant.h"
#include "library/BrowseState.h"
#include "library/DetailsState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "platform/Settings.h"
#include "views/CommonWidgets.h"
#include "views/Panes.h"
#include "views/Symbols.h"
#include "views/Theme.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QVBoxLayout>

namespace {

constexpr int sheetWidth = 500;
constexpr int indent = 18;
// The slider moves in thousandths: continuous as far as a hand can tell.
constexpr int sliderScale = 1000;
// The ends of the slider only. A stored threshold may lie outside them, and refresh() then clamps
// the handle's position but not the stored value.
constexpr double lowestThreshold = 0.4;
constexpr double highestThreshold = 0.95;

// Leaves the text empty: fixed captions are set by the constructor, those with numbers in them by
// refresh().
QCheckBox* checkbox(QWidget* parent, const QString& name) {
    auto* box = new QCheckBox(parent);
    box->setObjectName(name);
    box->setFont(Look::font(13));
    return box;
}

QLabel* heading(const QString& text, QWidget* parent) {
    return Look::label(text, 12, QFont::DemiBold, Theme::text2, parent);
}

// The filled circle with a tick of the applied phase.
class CheckCircle : public QWidget {
public:
    explicit CheckCircle(QWidget* parent) : QWidget(parent) { setFixedSize(16, 16); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::ok);
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        // An inset of 4 on each side leaves the tick an 8 by 8 square inside the 16 by 16 circle.
        Symbols::draw(p, Symbol::checkmark, QRectF(rect()).adjusted(4, 4, -4, -4), Theme::bar, 2);
    }
};

}  // namespace

QString AutoCullSheet::singlesText(double threshold) {
    // The fraction is dropped, so 0.755 becomes 75.5 and reads 75. The bounds are checked before
    // the cast because converting a double that does not fit the integer type is undefined.
    const double hundredths = threshold * 100;
    // A hand-edited setting past what an integer holds is shown at the edge.
    const qint64 shown = hundredths >= 1e15 ? qint64(1e15) : hundredths <= -1e15 ? qint64(-1e15) : qint64(hundredths);
    return QStringLiteral("Pick those with a score of at least %1").arg(shown);
}

// The library is kept by reference and must outlive the sheet. dismiss must hold a callable,
// because Cancel, Done, review() and the Return key call it without a check.
AutoCullSheet::AutoCullSheet(Library& library, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), lib_(library), dismiss_(std::move(dismiss)) {
    Look::sheetSurface(this, QStringLiteral("sheet.autoCull"));
    setFixedWidth(sheetWidth);
    // Lets the sheet itself take the keyboard focus, which keyPressEvent() needs to see the Return
    // key.
    setFocusPolicy(Qt::StrongFocus);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    column->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    column->addWidget(Look::label(QStringLiteral("Auto cull"), 18, QFont::DemiBold, Theme::text, this));
    QLabel* intro = Look::label(
        QStringLiteral("A first pass from Assist's analysis (sharpness, eyes, exposure, bursts). Only photos you "
                       "haven't picked or rejected are touched, nothing is deleted, and Ctrl+Z undoes it all."),
        12, QFont::Normal, Theme::text2, this);
    intro->setWordWrap(true);
    column->addWidget(intro);

    analysisRow_ = new QWidget(this);
    analysisRow_->setObjectName(QStringLiteral("autoCull.analysis"));
    auto* analysis = new QHBoxLayout(analysisRow_);
    analysis->setContentsMargins(0, 0, 0, 0);
    analysis->setSpacing(8);
    spinner_ = new Spinner(10, analysisRow_);
    analysisText_ = Look::label(QString(), 12, QFont::Normal, Theme::text2, analysisRow_);
    analysisText_->setWordWrap(true);
    analyse_ = new StyledButton(StyledButton::Look::secondary, 24, QStringLiteral("Analyse"), analysisRow_);
    analyse_->setObjectName(QStringLiteral("autoCull.analyse"));
    connect(analyse_, &QAbstractButton::clicked, this, [this] { lib_.assistant().analyzeAll(); });
    analysis->addWidget(spinner_, 0, Qt::AlignVCenter);
    analysis->addWidget(analysisText_, 1, Qt::AlignVCenter);
    analysis->addWidget(analyse_, 0, Qt::AlignVCenter);
    column->addWidget(analysisRow_);

    auto* optionsBlock = new QWidget(this);
    auto* options = new QVBoxLayout(optionsBlock);
    options->setContentsMargins(0, 0, 0, 0);
    options->setSpacing(8);
    // Places a control under the one it depends on. The margin sits on a wrapping row, so the
    // control needs no margin of its own.
    const auto indented = [&](QWidget* w) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(indent, 0, 0, 0);
        row->addWidget(w);
        options->addLayout(row);
    };
    options->addWidget(heading(QStringLiteral("Bursts"), optionsBlock));
    bestOfBurst_ = checkbox(optionsBlock, QStringLiteral("autoCull.bestOfBurst"));
    bestOfBurst_->setText(QStringLiteral("Pick the best photo of each burst"));
    options->addWidget(bestOfBurst_);
    restOfBurst_ = checkbox(optionsBlock, QStringLiteral("autoCull.restOfBurst"));
    restOfBurst_->setText(QStringLiteral("Reject the other photos of the burst"));
    indented(restOfBurst_);
    options->addSpacing(4);
    options->addWidget(heading(QStringLiteral("Single photos"), optionsBlock));
    singles_ = checkbox(optionsBlock, QStringLiteral("autoCull.singles"));
    options->addWidget(singles_);
    threshold_ = new QSlider(Qt::Horizontal, optionsBlock);
    threshold_->setObjectName(QStringLiteral("autoCull.threshold"));
    // Gives a range of 400 to 950, in the same thousandths that the valueChanged handler divides
    // by and refresh() multiplies by.
    threshold_->setRange(int(lowestThreshold * sliderScale), int(highestThreshold * sliderScale));
    indented(threshold_);
    options->addSpacing(4);
    options->addWidget(heading(QStringLiteral("Everything"), optionsBlock));
    suggested_ = checkbox(optionsBlock, QStringLiteral("autoCull.suggested"));
    suggested_->setText(QStringLiteral("Reject what Assist suggests (blurry, eyes closed, badly exposed)"));
    options->addWidget(suggested_);
    target_ = checkbox(optionsBlock, QStringLiteral("autoCull.target"));
    options->addWidget(target_);
    shown_ = checkbox(optionsBlock, QStringLiteral("autoCull.onlyShown"));
    options->addWidget(shown_);
    column->addWidget(optionsBlock);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(Theme::border.name()));
    column->addWidget(line);

    // This block and the applied block below are both built once and kept; refresh() shows one and
    // hides the other, so their buttons need no reconnecting between phases.
    planning_ = new QWidget(this);
    auto* plan = new QVBoxLayout(planning_);
    plan->setContentsMargins(0, 0, 0, 0);
    plan->setSpacing(14);
    summary_ = Look::label(QString(), 13, QFont::Medium, Theme::text, planning_);
    summary_->setObjectName(QStringLiteral("autoCull.summary"));
    plan->addWidget(summary_);
    auto* planButtons = new QHBoxLayout;
    planButtons->setSpacing(8);
    planButtons->addStretch(1);
    auto* cancel = new StyledButton(StyledButton::Look::secondary, 28, QStringLiteral("Cancel"), planning_);
    cancel->setObjectName(QStringLiteral("autoCull.cancel"));
    connect(cancel, &QAbstractButton::clicked, this, [this] { dismiss_(); });
    cull_ = new StyledButton(StyledButton::Look::primary, 28, QString(), planning_);
    cull_->setObjectName(QStringLiteral("autoCull.cull"));
    connect(cull_, &QAbstractButton::clicked, this, [this] { cull(); });
    planButtons->addWidget(cancel);
    planButtons->addWidget(cull_);
    plan->addLayout(planButtons);
    column->addWidget(planning_);

    appliedBlock_ = new QWidget(this);
    auto* applied = new QVBoxLayout(appliedBlock_);
    applied->setContentsMargins(0, 0, 0, 0);
    applied->setSpacing(14);
    auto* appliedLine = new QHBoxLayout;
    appliedLine->setSpacing(6);
    appliedLine->addWidget(new CheckCircle(appliedBlock_), 0, Qt::AlignTop);
    appliedText_ = Look::label(QString(), 13, QFont::Normal, Theme::ok, appliedBlock_);
    appliedText_->setObjectName(QStringLiteral("autoCull.applied"));
    appliedText_->setWordWrap(true);
    appliedLine->addWidget(appliedText_, 1);
    applied->addLayout(appliedLine);
    auto* appliedButtons = new QHBoxLayout;
    appliedButtons->setSpacing(8);
    auto* picks = new StyledButton(StyledButton::Look::secondary, 28, QStringLiteral("Review picks"), appliedBlock_);
    picks->setObjectName(QStringLiteral("autoCull.reviewPicks"));
    connect(picks, &QAbstractButton::clicked, this, [this] { review(Flag::pick); });
    auto* rejects =
        new StyledButton(StyledButton::Look::secondary, 28, QStringLiteral("Review rejects"), appliedBlock_);
    rejects->setObjectName(QStringLiteral("autoCull.reviewRejects"));
    connect(rejects, &QAbstractButton::clicked, this, [this] { review(Flag::reject); });
    undo_ = new StyledButton(StyledButton::Look::secondary, 28, QStringLiteral("Undo"), appliedBlock_);
    undo_->setObjectName(QStringLiteral("autoCull.undo"));
    connect(undo_, &QAbstractButton::clicked, this, [this] { undo(); });
    auto* done = new StyledButton(StyledButton::Look::primary, 28, QStringLiteral("Done"), appliedBlock_);
    done->setObjectName(QStringLiteral("autoCull.done"));
    connect(done, &QAbstractButton::clicked, this, [this] { dismiss_(); });
    appliedButtons->addWidget(picks);
    appliedButtons->addWidget(rejects);
    appliedButtons->addWidget(undo_);
    appliedButtons->addStretch(1);
    appliedButtons->addWidget(done);
    applied->addLayout(appliedButtons);
    column->addWidget(appliedBlock_);

    // Each control edits its setting; the plan follows at once.
    connect(bestOfBurst_, &QAbstractButton::toggled, this,
            [this](bool on) { change([on](AutoCullOptions& o) { o.pickBestOfBurst = on; }); });
    connect(restOfBurst_, &QAbstractButton::toggled, this,
            [this](bool on) { change([on](AutoCullOptions& o) { o.rejectRestOfBurst = on; }); });
    connect(singles_, &QAbstractButton::toggled, this,
            [this](bool on) { change([on](AutoCullOptions& o) { o.pickSingles = on; }); });
    connect(suggested_, &QAbstractButton::toggled, this,
            [this](bool on) { change([on](AutoCullOptions& o) { o.rejectSuggested = on; }); });
    // A slider position of 725 is stored as 0.725. Dragging sends this signal again and again, and
    // each new position is saved and planned for at once.
    connect(threshold_, &QSlider::valueChanged, this, [this](int value) {
        change([value](AutoCullOptions& o) { o.singleThreshold = double(value) / sliderScale; });
    });
    // The target and shown choices live in the sheet, not in the stored options. They therefore
    // skip change() and last only as long as the sheet does.
    connect(target_, &QAbstractButton::toggled, this, [this](bool on) {
        useTarget_ = on;
        refresh();
    });
    connect(shown_, &QAbstractButton::toggled, this, [this](bool on) {
        onlyShown_ = on;
        refresh();
    });

    // The plan depends on the marks, the photos and the visible list, so a change to one of them
    // makes the shown counts stale. Passing this as the context ends these connections when the
    // sheet is destroyed.
    connect(&lib_, &Library::marksChanged, this, [this] { refresh(); });
    connect(&lib_, &Library::photosChanged, this, [this] { refresh(); });
    connect(&lib_, &Library::visibleChanged, this, [this] { refresh(); });
    // One signal carries many kinds of detail change. The mask lets through those that can alter
    // the plan, the analysis row or the target text, and spares a new plan for the rest.
    connect(&lib_, &Library::detailsChanged, this, [this](DetailChanges changes) {
        if (changes & (DetailChange::analysis | DetailChange::analyzing | DetailChange::bursts |
                       DetailChange::assistNotes | DetailChange::target))
            refresh();
    });
    // The singles, target and shown captions, the counts and the visible phase are set for the
    // first time here.
    refresh();
}

// Loads the stored options, lets edit alter one field and saves the result. It asks with false
// rather than useTarget_, so the target box has no say in what is written back.
void AutoCullSheet::change(const std::function<void(AutoCullOptions&)>& edit) {
    AutoCullOptions stored = lib_.assistant().autoCullOptions(false);
    const AutoCullOptions before = stored;
    edit(stored);
    // An edit that leaves the options equal ends here, with no write and no new plan.
    if (stored == before)
        return;
    // Saving has to come before refresh(), which reads the options back from the assistant rather
    // than from this copy.
    lib_.assistant().setAutoCullOptions(stored);
    refresh();
}

AutoCullOptions AutoCullSheet::options() const {
    return lib_.assistant().autoCullOptions(useTarget_);
}

// Photo ids are positions in the folder's photo list, so a folder of three photos gives 0, 1, 2.
// With onlyShown_ set, the visible list is used as it is, in its own order.
QList<qint64> AutoCullSheet::ids() const {
    if (onlyShown_)
        return lib_.browse().visible();
    QList<qint64> all;
    const qsizetype count = lib_.folder().photos().size();
    all.reserve(count);
    for (qint64 id = 0; id < count; ++id)
        all.append(id);
    return all;
}

// False as long as nothing has been applied; after that the assistant decides whether its step can
// still be taken back.
bool AutoCullSheet::canUndo() const {
    return applied_ && lib_.assistant().canUndoAutoCull(*applied_);
}

void AutoCullSheet::refresh() {
    const QList<qint64> considered = ids();
    // Once a Cull is applied the plan is left empty, which also disables the Cull button and keeps
    // the Return key from applying a second one.
    plan_ = applied_ ? AutoCullPlan() : lib_.assistant().autoCullPlan(options(), considered);

    // Photos not analysed yet are left alone; clips are never analysed, and
    // photos whose analysis failed are not offered again.
    const QList<Photo>& photos = lib_.folder().photos();
    const QStringList& keys = lib_.folder().photoKeys();
    // Ids outside either list are skipped before indexing, so a visible list or key list that is
    // out of step with the photos cannot cause a read past the end.
    int missing = 0;
    for (qint64 id : considered)
        if (id >= 0 && id < photos.size() && id < keys.size() && lib_.details().mayAnalyse(photos[id], keys[id]))
            ++missing;
    // The count rules the whole row: at 0 the spinner and the button go with it, even if analysis
    // is still running.
    analysisRow_->setVisible(missing >= 1);
    const bool analysing = lib_.details().analyzing();
    spinner_->setVisible(analysing);
    analyse_->setVisible(!analysing);
    analysisText_->setText(
        analysing ? QStringLiteral("Analysing… %1 photos still to go; they are left alone until then.").arg(missing)
                  : QStringLiteral("%1 photos aren't analysed yet and are left alone.").arg(missing));

    // Setting a control below would otherwise send its signal, run the handler and enter refresh()
    // again. It would also save the clamped slider position: a stored 0.25 would turn into 0.4
    // just by opening the sheet. The blockers last until the end of this function.
    const QSignalBlocker b1(bestOfBurst_), b2(restOfBurst_), b3(singles_), b4(threshold_), b5(suggested_), b6(target_),
        b7(shown_);
    const AutoCullOptions o = options();
    bestOfBurst_->setChecked(o.pickBestOfBurst);
    restOfBurst_->setChecked(o.rejectRestOfBurst);
    // Rejecting the rest makes sense only beside a picked best photo. The box is greyed out but
    // keeps its tick, so the choice returns when the first box is ticked again.
    restOfBurst_->setEnabled(o.pickBestOfBurst);
    singles_->setChecked(o.pickSingles);
    singles_->setText(singlesText(o.singleThreshold));
    // With a stored threshold of 0.25 the caption above reads 25 while the handle rests at 400,
    // its lowest position. Rounding instead of cutting off keeps a position stable when the
    // product of the division and multiplication lands just below a whole number.
    threshold_->setValue(
        int(std::lround(std::clamp(o.singleThreshold, lowestThreshold, highestThreshold) * sliderScale)));
    threshold_->setEnabled(o.pickSingles);
    suggested_->setChecked(o.rejectSuggested);
    const std::optional<int> target = lib_.details().target();
    // Without a target the box disappears but useTarget_ keeps its value, so the tick is back as
    // soon as a target is set.
    target_->setVisible(target.has_value());
    if (target)
        target_->setText(
            QStringLiteral("Stop at the delivery target (%1 picks, %2 so far)").arg(*target).arg(lib_.pickCount()));
    target_->setChecked(useTarget_);
    // The choice is offered only when the visible count differs from the folder's. Hiding the box
    // does not reset onlyShown_, so ids() goes on following the visible list.
    const qsizetype shownCount = lib_.browse().visible().size();
    shown_->setVisible(shownCount != photos.size());
    shown_->setText(QStringLiteral("Only the %1 photos shown").arg(shownCount));
    shown_->setChecked(onlyShown_);

    summary_->setText(plan_.isEmpty() ? QStringLiteral("Nothing to change with these settings.")
                                      : QStringLiteral("Will pick %1 and reject %2 of %3 photos.")
                                            .arg(plan_.picks())
                                            .arg(plan_.rejects())
                                            .arg(considered.size()));
    // The number is the size of the plan, not the number of photos considered, which the summary
    // gives as its last figure.
    cull_->setText(QStringLiteral("Cull %1 Photos").arg(plan_.size()));
    cull_->setEnabled(!plan_.isEmpty());

    planning_->setVisible(!applied_);
    appliedBlock_->setVisible(applied_.has_value());
    if (applied_)
        appliedText_->setText(QStringLiteral("Picked %1, rejected %2. Review them, then fix anything with P / X.")
                                  .arg(applied_->picks)
                                  .arg(applied_->rejects));
    // A Cull that changed nothing left no step: Undo then only returns to planning.
    const bool undoable = canUndo() || (applied_ && !applied_->undoStep);
    // With an undo step the button follows the assistant's answer; without one it stays enabled,
    // since undo() then has no marks to take back.
    undo_->setEnabled(undoable);
    undo_->setToolTip(undoable ? QStringLiteral("Take back the marks Auto Cull set")
                               : QStringLiteral("Another change came after Auto Cull's: use Edit › Undo"));
    // Showing or hiding a block and wrapping a longer text both change the height needed, so the
    // sheet is sized again at the end, when its contents are final.
    adjustSize();
}

void AutoCullSheet::cull() {
    // Guards against a second Cull on top of the first, and against applying an empty plan.
    if (applied_ || plan_.isEmpty())
        return;
    // The plan whose counts the user read, not one computed afresh.
    applied_ = lib_.assistant().applyAutoCull(plan_);
    // applied_ gets its value only when applyAutoCull() has returned, so this call is the one sure
    // to show the applied block with its counts.
    refresh();
}

void AutoCullSheet::undo() {
    if (!applied_)
        return;
    // Only the Cull's own step, and only while nothing came after it; a
    // Cull that changed nothing left no step and only returns to planning.
    if (applied_->undoStep && !lib_.assistant().undoAutoCull(*applied_))
        return;
    // Clearing the result returns the sheet to planning, and refresh() then works out a new plan
    // from the marks as they are now.
    applied_.reset();
    refresh();
}

// Widens the main filter to all photos first, so that it hides none of the marked ones, then
// narrows by flag alone: the MarkFilter is a new one, and it replaces whatever mark filter was set
// before.
void AutoCullSheet::review(Flag flag) {
    lib_.setFilter(FilterMode::all);
    lib_.filterChanged();
    MarkFilter marks;
    marks.flags = {flag};
    lib_.setMarkFilter(marks);
    // Shows the filter bar, so the user can see why the grid lists only some of the photos and can
    // change it.
    lib_.setShowFilterBar(true);
    lib_.setMode(ViewMode::grid);
    // Comes last because it may close the sheet; no member is used after it.
    dismiss_();
}

// Return stands for the main button of the current phase: Done once a Cull is applied, Cull before
// that.
void AutoCullSheet::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        if (applied_)
            dismiss_();
        else if (cull_->isEnabled())
            cull();
        // Accepted even when the Cull button is disabled, so that the key press does not travel on
        // to the parent widget. Other keys go to the base class.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Registers a function that creates the sheet on request, so the code that opens sheets need not
// know this class. It has to run before an autoCull sheet is asked for.
void AutoCullSheet::install() {
    Sheets::install(AppSheet::Kind::autoCull,
                    [](Library& library, const AppSheet&, std::function<void()> dismiss, QWidget* parent) -> QWidget* {
                        // The new sheet belongs to parent through Qt's ownership, which deletes it
                        // along with the parent.
                        return new AutoCullSheet(library, std::move(dismiss), parent);
                    });
}
