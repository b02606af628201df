/*
 * Builds the tabs of the settings and provides the helpers that lay out a settings form. Apart
 * from General, the pages come from a table of makers shared by the whole process; the constructor
 * reads it once, so installPage() affects only views created afterwards. tags_ runs parallel to
 * the tab widget's indexes, and every lookup by tag relies on that. A request for the Frame tab
 * arrives as a notification or as a flag checked on showing, and both paths end in
 * takeFrameRequest().
 */
#include "views/SettingsView.h"

#include "app/core/AppNotifications.h"
#include "views/CommonWidgets.h"
#include "views/GeneralSettings.h"
#include "views/Theme.h"

#include <QCheckBox>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// A static inside a function is created on first use, so installPage() may be called during static
// initialisation, whatever the order of the source files.
QHash<QString, SettingsView::PageMaker>& makers() {
    static QHash<QString, SettingsView::PageMaker> table;
    return table;
}

// The desktop's icon for each of the tabs' symbols, when its theme has one.
QIcon symbolIcon(const QString& symbol) {
    static const QHash<QString, QString> names = {
        {QStringLiteral("gearshape"), QStringLiteral("preferences-system")},
        {QStringLiteral("keyboard"), QStringLiteral("input-keyboard")},
        {QStringLiteral("photo.artframe"), QStringLiteral("image-x-generic")},
        {QStringLiteral("text.badge.plus"), QStringLiteral("insert-text")},
    };
    // A symbol without an entry is looked up under its own name. If the theme has no such icon the
    // result is a null icon, and the tab shows just its title.
    return QIcon::fromTheme(names.value(symbol, symbol));
}

constexpr double captionSize = 11;

}  // namespace

void SettingsView::installPage(const QString& tag, PageMaker maker) {
    // Installing a tag again replaces its maker; an empty maker removes the entry, and later views
    // show the placeholder for that tab.
    if (maker)
        makers().insert(tag, std::move(maker));
    else
        makers().remove(tag);
}

SettingsView::SettingsView(Library& library, AppUpdater& updater, QWidget* parent)
    : QWidget(parent), library_(library), tabs_(new QTabWidget(this)) {
    setObjectName(QStringLiteral("settingsView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs_);
    tabs_->setDocumentMode(true);
    tabs_->tabBar()->setExpanding(false);

    // Created directly and not through the table, because it needs the updater and a maker
    // receives only the library.
    addTab(QStringLiteral("general"), QStringLiteral("General"), QStringLiteral("gearshape"),
           new GeneralSettings(library, updater));
    // The order here is the order of the tabs after General. The last text is used only when no
    // maker is installed for the tag.
    const struct {
        const char* tag;
        const char* title;
        const char* symbol;
        const char* missing;
    } others[] = {
        {"shortcuts", "Shortcuts", "keyboard", "The shortcut editor is not in this build yet."},
        {"frame", "Frame", "photo.artframe", "Frame settings are not in this build yet."},
        {"metadata", "Metadata", "text.badge.plus", "Text codes are not in this build yet."},
    };
    for (const auto& o : others) {
        const QString tag = QString::fromLatin1(o.tag);
        const auto maker = makers().find(tag);
        QWidget* page = maker != makers().end() ? (*maker)(library) : placeholder(QString::fromUtf8(o.missing));
        addTab(tag, QString::fromUtf8(o.title), QString::fromLatin1(o.symbol), page);
    }
    tabs_->setCurrentIndex(0);

    // Connected after the tabs are in place and the first is selected, so building the view does
    // not emit tabChanged.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        // Qt reports -1 when no tab is left, and that has no tag.
        if (index >= 0 && index < tags_.size())
            emit tabChanged(tags_[index]);
    });
    // A request while the window exists switches it at once, open or not.
    connect(&AppNotifications::shared(), &AppNotifications::posted, this, [this](const QString& name) {
        if (name == QLatin1String(FrameSettingsRequest::openNotification))
            takeFrameRequest();
    });
}

void SettingsView::addTab(const QString& tag, const QString& title, const QString& symbol, QWidget* page) {
    page->setObjectName(tag);
    // A known tag has its page replaced at the same index, so tags_ needs no change.
    if (const qsizetype at = tags_.indexOf(tag); at >= 0) {
        QWidget* old = tabs_->widget(int(at));
        // Has to be read before removeTab(), which may make another tab the current one.
        const bool shown = tabs_->currentIndex() == int(at);
        tabs_->removeTab(int(at));
        tabs_->insertTab(int(at), page, symbolIcon(symbol), title);
        if (shown)
            tabs_->setCurrentIndex(int(at));
        // removeTab() takes the page out of the tabs without deleting it, so it would otherwise
        // live on until its parent goes.
        delete old;
        return;
    }
    // Tag and page are both appended, which gives them the same index.
    tags_.append(tag);
    tabs_->addTab(page, symbolIcon(symbol), title);
}

QWidget* SettingsView::page(const QString& tag) const {
    const qsizetype at = tags_.indexOf(tag);
    return at >= 0 ? tabs_->widget(int(at)) : nullptr;
}

QStringList SettingsView::tags() const {
    return tags_;
}

QString SettingsView::title(const QString& tag) const {
    const qsizetype at = tags_.indexOf(tag);
    return at >= 0 ? tabs_->tabText(int(at)) : QString();
}

QString SettingsView::tab() const {
    const int at = tabs_->currentIndex();
    return at >= 0 && at < tags_.size() ? tags_[at] : QString();
}

void SettingsView::setTab(const QString& tag) {
    // An unknown tag leaves the current tab as it is.
    if (const qsizetype at = tags_.indexOf(tag); at >= 0)
        tabs_->setCurrentIndex(int(at));
}

void SettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A request made before this window existed waits in the flag.
    if (FrameSettingsRequest::openTab())
        takeFrameRequest();
}

void SettingsView::takeFrameRequest() {
    setTab(QStringLiteral("frame"));
    // Clears the flag on both paths. Left set, it would switch back to Frame each time the
    // settings are shown.
    FrameSettingsRequest::openTab() = false;
}

QWidget* SettingsView::placeholder(const QString& text) {
    // Made without a parent; the tab widget takes ownership when addTab() inserts the page.
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    QLabel* note = Look::label(text, 13, QFont::Normal, Theme::text2, page);
    note->setAlignment(Qt::AlignCenter);
    layout->addWidget(note);
    return page;
}

// ---------------------------------------------------------------- the grouped form

namespace SettingsForm {

// The form must already belong to a widget, as parentWidget() supplies the parent for the heading
// and the frame. The returned layout lies inside the frame and is what toggle() and note() expect
// as their section.
QVBoxLayout* section(QVBoxLayout* form, const QString& title) {
    QWidget* parent = form->parentWidget();
    QLabel* heading = Look::label(title, 13, QFont::DemiBold, Theme::text, parent);
    heading->setObjectName(QStringLiteral("sectionTitle"));
    form->addWidget(heading);
    auto* group = new QFrame(parent);
    group->setObjectName(QStringLiteral("settingsSection"));
    // All section frames share one object name for the style sheet, so the title is kept as a
    // property to tell them apart.
    group->setProperty("title", title);
    // Only the frame itself: the rows inside keep the style's own look.
    group->setStyleSheet(QStringLiteral("QFrame#settingsSection { background: %1; border: 1px solid %2; "
                                        "border-radius: 8px; }")
                             .arg(Theme::control.name(), Theme::controlBorder.name()));
    auto* rows = new QVBoxLayout(group);
    rows->setContentsMargins(12, 10, 12, 10);
    rows->setSpacing(10);
    form->addWidget(group);
    form->addSpacing(8);
    return rows;
}

// Adds a check box with optional help below it. The state and the connections are left to the
// caller, who gets the box back; its object name is the title as passed in.
QCheckBox* toggle(QVBoxLayout* section, const QString& title, const QString& help) {
    QWidget* parent = section->parentWidget();
    auto* stack = new QVBoxLayout;
    stack->setSpacing(2);
    auto* box = new QCheckBox(title, parent);
    box->setObjectName(title);
    stack->addWidget(box);
    // Without help no label is added, so the row keeps no empty line. With an indicator 16 wide
    // and a spacing of 6, for example, the help text starts 22 in.
    if (!help.isEmpty()) {
        QLabel* text = Look::label(help, captionSize, QFont::Normal, Theme::text2, parent);
        text->setWordWrap(true);
        // Lined up with the title, not with the box.
        text->setContentsMargins(box->style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                                     box->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing),
                                 0, 0, 0);
        stack->addWidget(text);
    }
    section->addLayout(stack);
    return box;
}

// The label is returned so that the caller can change its text later; it wraps, so a long text
// grows downwards instead of widening the form.
QLabel* note(QVBoxLayout* section, const QString& text) {
    QLabel* label = Look::label(text, captionSize, QFont::Normal, Theme::text2, section->parentWidget());
    label->setWordWrap(true);
    section->addWidget(label);
    return label;
}

}  // namespace SettingsForm
