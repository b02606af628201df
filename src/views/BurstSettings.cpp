/*
 * Builds the panel of burst grouping controls and keeps it in step with the library. A user's
 * choice goes out through library_.assistant(), and what the panel shows comes back by the other
 * path: the library's change signals run refresh(), which reads the settings, bursts and analysis
 * afresh. The panel keeps widgets but no copy of a setting, so the stored values stay the single
 * source. refresh() touches nearly all of the widgets, so it can run only after the constructor
 * has made them.
 */
#include "views/BurstSettings.h"

#include "app/core/KeyBindings.h"
#include "assist/Grouping.h"
#include "library/Assistant.h"
#include "library/DetailsState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "views/CommonWidgets.h"
#include "views/KeyTitle.h"
#include "views/PanelKit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSet>
#include <QVBoxLayout>

BurstSettings::BurstSettings(Library& library, QWidget* parent) : PopoverPanel(parent), library_(library) {
    setObjectName(QStringLiteral("burstSettings"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    stack->addWidget(PanelKit::title(QStringLiteral("Bursts"), this));

    group_ = PanelKit::toggle(QStringLiteral("Group photos taken in quick succession"), this);
    group_->setObjectName(QStringLiteral("groupBursts"));
    // toggled also fires when code changes the box, so the handler compares with the stored
    // setting and writes only a real difference.
    connect(group_, &QCheckBox::toggled, this, [this](bool on) {
        if (on != library_.details().groupBursts())
            library_.assistant().setGroupBursts(on);
    });
    stack->addWidget(group_);

    gapBlock_ = new QWidget(this);
    auto* gapStack = new QVBoxLayout(gapBlock_);
    gapStack->setContentsMargins(0, 0, 0, 0);
    gapStack->setSpacing(4);
    gapLabel_ = Look::label(QString(), 12, QFont::Normal, palette().color(QPalette::WindowText), gapBlock_);
    gapStack->addWidget(gapLabel_);
    // Hundredths of a second over 0.3 … 10 s.
    gap_ = new ScaledSlider(0.3, 10.0, 970, gapBlock_);
    gap_->setObjectName(QStringLiteral("burstGap"));
    // The gap is stored while the slider moves, not just on release. That is why refresh() must
    // leave a slider alone that is held down.
    connect(gap_, &ScaledSlider::moved, this, [this](double seconds) { library_.assistant().setBurstGap(seconds); });
    gapStack->addWidget(gap_);
    stack->addWidget(gapBlock_);

    splitRow_ = new QWidget(this);
    auto* splitLine = new QHBoxLayout(splitRow_);
    splitLine->setContentsMargins(0, 0, 0, 0);
    splitLine->setSpacing(8);
    splitLine->addWidget(Look::label(QStringLiteral("Split when the scene changes"), 12, QFont::Normal,
                                     palette().color(QPalette::WindowText), splitRow_));
    split_ = new QComboBox(splitRow_);
    split_->setObjectName(QStringLiteral("burstSplit"));
    split_->setFont(Look::font(12));
    // The position in this list is the stored choice: burstSplitFromInt() turns an index into a
    // BurstSplit and refresh() casts the enum back to an index. Reordering or inserting an entry
    // needs the same change in the enum.
    for (const char* choice : {"Time only", "Low", "Medium", "High"})
        split_->addItem(QString::fromLatin1(choice));
    // activated reports a choice by the user and not setCurrentIndex(), so refresh() can set the
    // index without a signal blocker. An index with no matching BurstSplit stores nothing.
    connect(split_, &QComboBox::activated, this, [this](int index) {
        if (const auto split = burstSplitFromInt(index))
            library_.assistant().setBurstSplit(*split);
    });
    splitLine->addWidget(split_);
    splitLine->addStretch(1);
    stack->addWidget(splitRow_);

    // Made without text because the label names the current shortcut, which refresh() fills in.
    collapse_ = PanelKit::toggle(QString(), this);
    collapse_->setObjectName(QStringLiteral("collapseBursts"));
    connect(collapse_, &QCheckBox::toggled, this, [this](bool on) {
        if (on != library_.details().collapseBursts())
            library_.assistant().setCollapseBursts(on);
    });
    stack->addWidget(collapse_);

    count_ = PanelKit::note(QString(), this);
    count_->setObjectName(QStringLiteral("burstCount"));
    stack->addWidget(count_);
    analysisNote_ = PanelKit::note(QString(), this);
    analysisNote_->setObjectName(QStringLiteral("splitAnalysisNote"));
    stack->addWidget(analysisNote_);

    connect(&library_, &Library::settingChanged, this, [this](SettingChanges c) {
        if (c & (SettingChange::groupBursts | SettingChange::burstGap | SettingChange::burstSplit |
                 SettingChange::collapseBursts))
            refresh();
    });
    // New bursts change the count, and new analysis changes the progress note.
    connect(&library_, &Library::detailsChanged, this, [this](DetailChanges c) {
        if (c & (DetailChange::bursts | DetailChange::analysis))
            refresh();
    });
    connect(&library_, &Library::photosChanged, this, &BurstSettings::refresh);
    // Two of the texts name shortcuts, so rebinding a key must rewrite them.
    connect(&KeyBindings::of(library_), &KeyBindings::changed, this, &BurstSettings::refresh);
    refresh();
}

// Gathers the ids in a set, so entries that share an id count once: ids 4, 4 and 7 give 2.
int BurstSettings::burstCount(const Library& library) {
    QSet<int> ids;
    for (const BurstInfo& info : library.details().bursts())
        ids.insert(info.id);
    return int(ids.size());
}

// One decimal is shown although the slider moves in hundredths: 0.34 reads as "0.3".
QString BurstSettings::gapText(double seconds) {
    return QStringLiteral("At most ") + QString::asprintf("%.1f", seconds) + QStringLiteral(" s between photos");
}

void BurstSettings::refresh() {
    const DetailsState& details = library_.details();
    const bool grouping = details.groupBursts();
    {
        // Without the blocker, showing the stored value would emit toggled as if the user had
        // clicked.
        const QSignalBlocker quiet(group_);
        group_->setChecked(grouping);
    }
    // The dependent controls are greyed out rather than hidden, so their values stay readable
    // while grouping is off.
    gapBlock_->setEnabled(grouping);
    splitRow_->setEnabled(grouping);
    collapse_->setEnabled(grouping);

    gapLabel_->setText(gapText(details.burstGap()));
    // The slider is not moved under a drag: it already stands where the value came from.
    if (!gap_->isSliderDown())
        gap_->showValue(details.burstGap());
    split_->setCurrentIndex(int(details.burstSplit()));
    {
        const QSignalBlocker quiet(collapse_);
        collapse_->setChecked(details.collapseBursts());
    }
    PanelKit::setToggleText(collapse_, QStringLiteral("Show one photo per burst (") +
                                           keyTitle(library_, KeyAction::collapseBursts) + QStringLiteral(")"));

    count_->setText(QString::number(burstCount(library_)) +
                    QStringLiteral(" bursts · Alt+← Alt+→ jump between them · ") +
                    keyTitle(library_, KeyAction::compare) + QStringLiteral(" compares a burst side by side"));

    // Videos are taken out of the total the note names: 120 entries with 5 videos give 115.
    const int stills = int(library_.folder().photos().size()) - library_.folder().videoCount();
    const int analysed = int(details.analysis().size());
    // Shown while analysis can still add to the split, not for photos it failed on.
    const bool noteShown = details.burstSplit() != BurstSplit::off &&
                           details.stillToAnalyse(library_.folder().photos(), library_.folder().photoKeys()) > 0;
    if (noteShown)
        analysisNote_->setText(QStringLiteral("Splitting by content uses the analysis (") + QString::number(analysed) +
                               QStringLiteral(" of ") + QString::number(stills) + QStringLiteral(" photos so far)."));
    // isVisibleTo() tells whether the note would show once the panel is open. isVisible() would be
    // false for a closed panel whatever the note's own state. The popup is refitted only when the
    // note appears or goes.
    if (analysisNote_->isVisibleTo(this) != noteShown) {
        analysisNote_->setVisible(noteShown);
        PanelKit::fitPopup(this);
    }
}
