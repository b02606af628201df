#include "views/MetadataSheet.h"

#include "library/BrowseState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/PhotoDetails.h"
#include "views/CommonWidgets.h"
#include "views/Theme.h"

#include <QAbstractTextDocumentLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int sheetWidth = 560;
constexpr int inset = 24;
constexpr int tickWidth = 100;
constexpr double fieldSize = 13;

// A menu entry shows its text as written: "&" would otherwise mark a shortcut.
QString menuText(const QString& text) {
    return QString(text).replace(u'&', QStringLiteral("&&"));
}

// Only spaces and tabs count here, as in the template name rule.
QString trimmedBlanks(const QString& text) {
    qsizetype from = 0;
    qsizetype to = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (from < to && blank(text[from]))
        ++from;
    while (to > from && blank(text[to - 1]))
        --to;
    return text.mid(from, to - from);
}

QString fieldName(IPTCField field) {
    return QStringLiteral("metadata.") + toString(field);
}

QString textOf(const IPTCMeta& m, IPTCField field) {
    switch (field) {
        case IPTCField::title:
            return m.title;
        case IPTCField::caption:
            return m.caption;
        case IPTCField::creator:
            return m.creator;
        case IPTCField::copyright:
            return m.copyright;
        case IPTCField::city:
            return m.city;
        case IPTCField::country:
            return m.country;
        case IPTCField::keywords:
            break;
    }
    return {};
}

void setTextOf(IPTCMeta& m, IPTCField field, const QString& text) {
    switch (field) {
        case IPTCField::title:
            m.title = text;
            break;
        case IPTCField::caption:
            m.caption = text;
            break;
        case IPTCField::creator:
            m.creator = text;
            break;
        case IPTCField::copyright:
            m.copyright = text;
            break;
        case IPTCField::city:
            m.city = text;
            break;
        case IPTCField::country:
            m.country = text;
            break;
        case IPTCField::keywords:
            break;
    }
}

constexpr IPTCField textFields[] = {IPTCField::title,     IPTCField::caption, IPTCField::creator,
                                    IPTCField::copyright, IPTCField::city,    IPTCField::country};

const char* const menuButtonStyle =
    "QToolButton{background:#222222;color:#ececec;border:1px solid #3a3a3a;border-radius:5px;padding:2px 8px;}"
    "QToolButton::menu-indicator{image:none;width:0;}";

}  // namespace

// ------------------------------------------------------------------ texts

QString MetadataSheet::writeTitle(qsizetype count) {
    return QStringLiteral("Write to %1 photo").arg(count) + (count == 1 ? QString() : QStringLiteral("s"));
}

QString MetadataSheet::selectionTitle(qsizetype selected) {
    return selected > 0 ? QStringLiteral("%1 selected").arg(selected) : QStringLiteral("Current photo");
}

QString MetadataSheet::picksTitle(int picks) {
    return QStringLiteral("All %1 picks").arg(picks);
}

QString MetadataSheet::visibleTitle(qsizetype shown) {
    return QStringLiteral("%1 photos shown").arg(shown);
}

QString MetadataSheet::helpText() {
    // The last part names the tools that read the sidecars; culling tools
    // are left out of the list on purpose.
    return QStringLiteral(
               "Tick the fields to write. Codes like \\jk\\ are replaced with their text (Settings \u203a Metadata), "
               "and variables with each photo's own value: ") +
           QStringLiteral("{filename} {name} {folder} {date} {time} {year} {camera} {lens} {iso} {seq}") +
           QStringLiteral(". Saved in the XMP sidecars, which Lightroom, Capture One and Bridge read.");
}

// ------------------------------------------------------------------ the sheet

MetadataSheet::MetadataSheet(Library& library, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), lib_(library), dismiss_(std::move(dismiss)) {
    Look::sheetSurface(this, QStringLiteral("sheet.metadata"));
    setFixedWidth(sheetWidth);
    setFocusPolicy(Qt::StrongFocus);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(inset, inset, inset, inset);
    column->setSpacing(14);

    // 1. Header: the title and the templates.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(Look::label(QStringLiteral("Metadata"), 18, QFont::DemiBold, Theme::text, this));
    header->addStretch(1);
    templatesButton_ = new QToolButton(this);
    templatesButton_->setObjectName(QStringLiteral("metadata.templates"));
    templatesButton_->setText(QStringLiteral("Templates"));
    templatesButton_->setFont(Look::font(fieldSize));
    templatesButton_->setPopupMode(QToolButton::InstantPopup);
    templatesButton_->setStyleSheet(QString::fromLatin1(menuButtonStyle));
    templatesMenu_ = new QMenu(templatesButton_);
    templatesMenu_->setObjectName(QStringLiteral("metadata.templatesMenu"));
    templatesButton_->setMenu(templatesMenu_);
    connect(templatesMenu_, &QMenu::aboutToShow, this, [this] { buildTemplatesMenu(); });
    header->addWidget(templatesButton_);
    column->addLayout(header);

    // 2. Which photos.
    auto* scopeLine = new QHBoxLayout;
    scopeLine->setContentsMargins(0, 0, 0, 0);
    scopeLine->setSpacing(10);
    scopeLine->addWidget(Look::label(QStringLiteral("Apply to"), fieldSize, QFont::Normal, Theme::text, this));
    scopes_ = new QButtonGroup(this);
    QWidget* segments =
        Look::segmented(scopes_,
                        {QStringLiteral("metadata.scope.selection"), QStringLiteral("metadata.scope.picks"),
                         QStringLiteral("metadata.scope.visible")},
                        {}, this);
    connect(scopes_, &QButtonGroup::idClicked, this, [this](int id) { setScope(Scope(id)); });
    scopeLine->addWidget(segments);
    scopeLine->addStretch(1);
    column->addLayout(scopeLine);

    // 3. The fields.
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    int row = 0;
    for (const IPTCField field : allIPTCFields) {
        auto* tick = new QCheckBox(label(field), this);
        tick->setObjectName(QStringLiteral("metadata.tick.") + toString(field));
        tick->setFont(Look::font(fieldSize));
        tick->setFixedWidth(tickWidth);
        connect(tick, &QAbstractButton::clicked, this, [this, field](bool on) { setField(field, on); });
        ticks_.insert(field, tick);
        grid->addWidget(tick, row, 0, Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(makeEditor(field), row, 1);
        ++row;
    }
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);

    // 4. Help.
    QLabel* help = Look::label(helpText(), 11, QFont::Normal, Theme::text2, this);
    help->setObjectName(QStringLiteral("metadata.help"));
    help->setWordWrap(true);
    column->addWidget(help);

    error_ = Look::label(QString(), 12, QFont::Normal, Theme::reject, this);
    error_->setObjectName(QStringLiteral("metadata.error"));
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->hide();
    column->addWidget(error_);

    // 5. Buttons.
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    templateName_ = lineEdit(QStringLiteral("metadata.templateName"), QStringLiteral("Template name"));
    templateName_->setFixedWidth(160);
    connect(templateName_, &QLineEdit::textChanged, this, [this] { showState(); });
    buttons->addWidget(templateName_);
    saveTemplate_ = new StyledButton(StyledButton::Look::secondary, 28, QStringLiteral("Save as template"), this);
    saveTemplate_->setObjectName(QStringLiteral("metadata.saveTemplate"));
    connect(saveTemplate_, &QAbstractButton::clicked, this, [this] { saveTemplate(); });
    buttons->addWidget(saveTemplate_);
    buttons->addStretch(1);
    cancel_ = new StyledButton(StyledButton::Look::secondary, 28, QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("metadata.cancel"));
    connect(cancel_, &QAbstractButton::clicked, this, [this] { cancel(); });
    buttons->addWidget(cancel_);
    write_ = new StyledButton(StyledButton::Look::primary, 28, writeTitle(0), this);
    write_->setObjectName(QStringLiteral("metadata.write"));
    connect(write_, &QAbstractButton::clicked, this, [this] { write(); });
    buttons->addWidget(write_);
    column->addLayout(buttons);

    // The counts follow the library while the sheet is up.
    for (auto signal :
         {&Library::selectionChanged, &Library::visibleChanged, &Library::photosChanged, &Library::currentChanged})
        connect(&lib_, signal, this, [this] { refreshTargets(); });
    connect(&lib_, &Library::marksChanged, this, [this] { refreshTargets(); });

    // Filled once, from the current photo whatever the scope.
    templates_ = MetadataTemplates::load(lib_.settings());
    if (const std::optional<Photo> current = lib_.currentPhoto()) {
        const IPTCMeta meta = lib_.photoDetails().iptcMeta(*current);
        setValues(meta);
        setKeywordText(IPTCMeta::keywordText(meta.keywords));
    }
    buildTemplatesMenu();
    showState();
    refreshTargets();
    fitCaption();
}

QLineEdit* MetadataSheet::lineEdit(const QString& name, const QString& placeholder) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(name);
    edit->setFont(Look::font(fieldSize));
    edit->setPlaceholderText(placeholder);
    return edit;
}

QWidget* MetadataSheet::makeEditor(IPTCField field) {
    if (field == IPTCField::caption) {
        caption_ = new QPlainTextEdit(this);
        caption_->setObjectName(fieldName(field));
        caption_->setFont(Look::font(fieldSize));
        caption_->setTabChangesFocus(true);
        caption_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        caption_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        caption_->installEventFilter(this);
        connect(caption_, &QPlainTextEdit::textChanged, this, [this] {
            fitCaption();
            if (showing_)
                return;
            IPTCMeta next = values_;
            next.caption = caption_->toPlainText();
            setValues(next);
        });
        return caption_;
    }
    if (field == IPTCField::keywords) {
        auto* box = new QWidget(this);
        auto* col = new QVBoxLayout(box);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(4);
        auto* line = new QHBoxLayout;
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        QLineEdit* edit =
            lineEdit(fieldName(field), QStringLiteral("comma separated \u00b7 Places > Slovenia > Ljubljana"));
        edit->setParent(box);
        connect(edit, &QLineEdit::textEdited, this, [this](const QString& text) { setKeywordText(text); });
        lines_.insert(field, edit);
        line->addWidget(edit, 1);
        recentButton_ = new QToolButton(box);
        recentButton_->setObjectName(QStringLiteral("metadata.recent"));
        recentButton_->setText(QStringLiteral("Recent"));
        recentButton_->setFont(Look::font(fieldSize));
        recentButton_->setPopupMode(QToolButton::InstantPopup);
        recentButton_->setStyleSheet(QString::fromLatin1(menuButtonStyle));
        recentMenu_ = new QMenu(recentButton_);
        recentMenu_->setObjectName(QStringLiteral("metadata.recentMenu"));
        recentButton_->setMenu(recentMenu_);
        // Read again each time: a write since the sheet opened may have added some.
        connect(recentMenu_, &QMenu::aboutToShow, this, [this] { buildRecentMenu(); });
        line->addWidget(recentButton_);
        col->addLayout(line);
        addBox_ = new QCheckBox(QStringLiteral("Add to existing keywords (off: replace them)"), box);
        addBox_->setObjectName(QStringLiteral("metadata.addKeywords"));
        addBox_->setFont(Look::font(11));
        connect(addBox_, &QAbstractButton::clicked, this, [this](bool on) { setAddKeywords(on); });
        col->addWidget(addBox_);
        return box;
    }
    QLineEdit* edit =
        lineEdit(fieldName(field), field == IPTCField::copyright ? QStringLiteral("\u00a9 2026 \u2026") : QString());
    connect(edit, &QLineEdit::textEdited, this, [this, field](const QString& text) {
        IPTCMeta next = values_;
        setTextOf(next, field, text);
        setValues(next);
    });
    lines_.insert(field, edit);
    return edit;
}

// ------------------------------------------------------------------ state

void MetadataSheet::setValues(const IPTCMeta& values) {
    const IPTCMeta before = values_;
    values_ = values;
    markChanged(before, values_);
    showState();
}

void MetadataSheet::setKeywordText(const QString& text) {
    if (text == keywordText_) {
        showState();
        return;
    }
    keywordText_ = text;
    fields_.insert(IPTCField::keywords);
    showState();
}

void MetadataSheet::markChanged(const IPTCMeta& before, const IPTCMeta& after) {
    for (const IPTCField field : textFields)
        if (textOf(before, field) != textOf(after, field))
            fields_.insert(field);
}

void MetadataSheet::setScope(Scope scope) {
    scope_ = scope;
    refreshTargets();
}

void MetadataSheet::setAddKeywords(bool on) {
    addKeywords_ = on;
    showState();
}

void MetadataSheet::setField(IPTCField field, bool on) {
    if (on)
        fields_.insert(field);
    else
        fields_.remove(field);
    showState();
}

void MetadataSheet::useTemplate(const QString& name) {
    const auto found = templates_.constFind(name);
    if (found == templates_.constEnd())
        return;
    const IPTCMeta chosen = *found;
    const IPTCMeta before = values_;
    const QString beforeLine = keywordText_;
    values_ = chosen;
    keywordText_ = IPTCMeta::keywordText(chosen.keywords);
    // The template's own fields replace the ticks; then, as after any
    // change, what the template changed is ticked too, so a field it empties
    // is written empty.
    fields_.clear();
    for (const IPTCField field : textFields)
        if (!textOf(chosen, field).isEmpty())
            fields_.insert(field);
    if (!chosen.keywords.isEmpty())
        fields_.insert(IPTCField::keywords);
    markChanged(before, values_);
    if (keywordText_ != beforeLine)
        fields_.insert(IPTCField::keywords);
    showState();
}

void MetadataSheet::addKeyword(const QString& keyword) {
    QStringList list = IPTCMeta::parseKeywords(keywordText_);
    const bool known = std::any_of(list.cbegin(), list.cend(),
                                   [&](const QString& k) { return k.compare(keyword, Qt::CaseInsensitive) == 0; });
    if (!known)
        list.append(keyword);
    setKeywordText(IPTCMeta::keywordText(list));
}

void MetadataSheet::saveTemplate() {
    const QString name = trimmedBlanks(templateName_->text());
    if (name.isEmpty())
        return;
    IPTCMeta stored = values_;
    stored.keywords = IPTCMeta::parseKeywords(keywordText_);
    templates_.insert(name, stored);
    MetadataTemplates::save(templates_, lib_.settings());
    buildTemplatesMenu();
}

void MetadataSheet::deleteTemplate(const QString& name) {
    templates_.remove(name);
    MetadataTemplates::save(templates_, lib_.settings());
    buildTemplatesMenu();
}

QList<Photo> MetadataSheet::targetPhotos() const {
    const QList<Photo>& photos = lib_.folder().photos();
    QList<Photo> out;
    switch (scope_) {
        case Scope::selection:
            return lib_.selectionOrCurrent();
        case Scope::picks:
            for (qsizetype id = 0; id < photos.size(); ++id)
                if (lib_.mark(id).flag == Flag::pick)
                    out.append(photos[id]);
            break;
        case Scope::visible:
            for (const qint64 id : lib_.browse().visible())
                if (id >= 0 && id < photos.size())
                    out.append(photos[id]);
            break;
    }
    return out;
}

void MetadataSheet::write() {
    const QList<Photo> targets = targetPhotos();
    if (fields_.isEmpty() || targets.isEmpty())
        return;
    IPTCMeta chosen = values_;
    chosen.keywords = IPTCMeta::parseKeywords(keywordText_);
    const Result<void> written = lib_.photoDetails().applyIPTC(chosen, fields_, addKeywords_, targets);
    // Refused (the folder is loading): the sheet stays, with what the user
    // typed, and says why.
    error_->setText(written.ok() ? QString() : written.error().text);
    error_->setVisible(!written.ok());
    if (!written.ok())
        return;
    if (dismiss_)
        dismiss_();
}

void MetadataSheet::cancel() {
    if (dismiss_)
        dismiss_();
}

// ------------------------------------------------------------------ drawing

void MetadataSheet::showState() {
    showing_ = true;
    for (const IPTCField field : textFields) {
        const QString text = textOf(values_, field);
        if (field == IPTCField::caption) {
            if (caption_->toPlainText() != text)
                caption_->setPlainText(text);
        } else if (QLineEdit* edit = lines_.value(field); edit && edit->text() != text) {
            edit->setText(text);
        }
    }
    if (QLineEdit* keywords = lines_.value(IPTCField::keywords); keywords && keywords->text() != keywordText_)
        keywords->setText(keywordText_);
    for (auto it = ticks_.cbegin(); it != ticks_.cend(); ++it)
        it.value()->setChecked(fields_.contains(it.key()));
    addBox_->setChecked(addKeywords_);
    saveTemplate_->setEnabled(!trimmedBlanks(templateName_->text()).isEmpty());
    showing_ = false;
    refreshTargets();
}

void MetadataSheet::refreshTargets() {
    if (!scopes_)
        return;
    const qsizetype count = targetPhotos().size();
    scopes_->button(0)->setText(selectionTitle(lib_.browse().selectedKeys().size()));
    scopes_->button(1)->setText(picksTitle(lib_.pickCount()));
    scopes_->button(2)->setText(visibleTitle(lib_.browse().visible().size()));
    scopes_->button(int(scope_))->setChecked(true);
    write_->setText(writeTitle(count));
    write_->setEnabled(!fields_.isEmpty() && count > 0);
    write_->updateGeometry();
    // The template name gives way before a button is cut: "Write to 1234
    // photos" and the other buttons keep their whole labels in the row.
    if (!saveTemplate_ || !cancel_ || !templateName_)
        return;
    const int buttons = saveTemplate_->sizeHint().width() + cancel_->sizeHint().width() + write_->sizeHint().width();
    const int room = sheetWidth - 2 * inset - buttons - 3 * 8;
    templateName_->setFixedWidth(std::clamp(room, 90, 160));
}

void MetadataSheet::buildTemplatesMenu() {
    templatesMenu_->clear();
    // The old "Delete" submenu is the menu's child, which clear() keeps.
    for (QMenu* old : templatesMenu_->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
        delete old;
    if (templates_.isEmpty()) {
        templatesMenu_->addAction(QStringLiteral("No templates yet"))->setEnabled(false);
        return;
    }
    // QMap keeps the names in plain string order.
    for (auto it = templates_.cbegin(); it != templates_.cend(); ++it) {
        const QString name = it.key();
        connect(templatesMenu_->addAction(menuText(name)), &QAction::triggered, this,
                [this, name] { useTemplate(name); });
    }
    templatesMenu_->addSeparator();
    QMenu* remove = templatesMenu_->addMenu(QStringLiteral("Delete"));
    remove->setObjectName(QStringLiteral("metadata.deleteMenu"));
    for (auto it = templates_.cbegin(); it != templates_.cend(); ++it) {
        const QString name = it.key();
        // Queued: the menu that holds the entry is rebuilt by the deletion.
        connect(remove->addAction(menuText(name)), &QAction::triggered, this,
                [this, name] { QTimer::singleShot(0, this, [this, name] { deleteTemplate(name); }); });
    }
}

void MetadataSheet::buildRecentMenu() {
    recentMenu_->clear();
    const QStringList recent = RecentKeywords::load(lib_.settings());
    if (recent.isEmpty()) {
        recentMenu_->addAction(QStringLiteral("No keywords used yet"))->setEnabled(false);
        return;
    }
    for (const QString& keyword : recent)
        connect(recentMenu_->addAction(menuText(IPTCMeta::keywordText({keyword}))), &QAction::triggered, this,
                [this, keyword] { addKeyword(keyword); });
}

void MetadataSheet::fitCaption() {
    // Two lines at least, five at most; beyond that it scrolls.
    const QFontMetrics fm(caption_->font());
    int lines = 0;
    const int wrapWidth = caption_->viewport()->width();
    for (QTextBlock block = caption_->document()->begin(); block.isValid(); block = block.next()) {
        if (!block.layout() || block.layout()->lineCount() == 0 || wrapWidth <= 0)
            lines += 1 + int(fm.horizontalAdvance(block.text()) / std::max(1, wrapWidth - 8));
        else
            lines += block.layout()->lineCount();
        if (lines >= 5)
            break;
    }
    lines = std::clamp(lines, 2, 5);
    const int margins = int(caption_->document()->documentMargin() * 2) + caption_->frameWidth() * 2 +
                        caption_->contentsMargins().top() + caption_->contentsMargins().bottom();
    const int h = lines * fm.lineSpacing() + margins;
    if (caption_->height() != h || caption_->minimumHeight() != h) {
        caption_->setFixedHeight(h);
        fitHeight();
    }
}

void MetadataSheet::fitHeight() {
    QLayout* column = layout();
    if (!column)
        return;
    column->invalidate();
    column->activate();
    const int h =
        column->hasHeightForWidth() ? column->totalHeightForWidth(sheetWidth) : column->totalSizeHint().height();
    setFixedHeight(h);
}

// ------------------------------------------------------------------ keys

void MetadataSheet::keyPressEvent(QKeyEvent* event) {
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier));
    if (event->key() == Qt::Key_Escape && plain) {
        cancel();
        event->accept();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && plain) {
        // The default button: nothing while it is inactive.
        if (write_->isEnabled())
            write();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool MetadataSheet::eventFilter(QObject* watched, QEvent* event) {
    // Return in the caption is the default button, as in every other field;
    // Shift or Alt with it starts a new line.
    if (watched == caption_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (key->modifiers() & (Qt::ShiftModifier | Qt::AltModifier)) {
                caption_->textCursor().insertText(QStringLiteral("\n"));
                return true;
            }
            if (!(key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
                if (write_->isEnabled())
                    write();
                return true;
            }
        }
    }
    if (watched == caption_ && event->type() == QEvent::Resize)
        QTimer::singleShot(0, this, [this] { fitCaption(); });
    return QWidget::eventFilter(watched, event);
}

void MetadataSheet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    fitCaption();
    fitHeight();
    // Whoever presents the sheet takes the keyboard first; the title field
    // takes it from there.
    QTimer::singleShot(0, this, [this] {
        if (QLineEdit* title = lines_.value(IPTCField::title))
            title->setFocus(Qt::OtherFocusReason);
    });
}
