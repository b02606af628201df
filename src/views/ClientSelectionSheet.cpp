/*
 * Turns a pasted or opened list of file names into marks on the photos of the open folder. Text
 * typed into the edit or put there by load() passes through names(), which splits it into single
 * names, and apply() hands these to Marks together with the chosen kind. Each text change runs
 * refresh(), which enables the mark button only while at least one name is listed. Marking sets
 * marked_, and from then on the sheet shows the result, hides the mark button and turns Cancel
 * into Done. The folder and the marks are held by reference, so both must outlive the sheet.
 */
#include "views/ClientSelectionSheet.h"

#include "library/FolderState.h"
#include "library/Library.h"
#include "library/Marks.h"
#include "platform/FileNames.h"
#include "platform/FileReader.h"
#include "views/CommonWidgets.h"
#include "views/Panes.h"
#include "views/Theme.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QVBoxLayout>

namespace {

// A selection list is a few kilobytes of names; anything far larger is not one.
constexpr qint64 maxListBytes = qint64(4) << 20;

// More missing names than this are cut, so a list meant for another folder cannot make the sheet
// grow without bound.
constexpr int shownMissing = 8;
constexpr int sheetWidth = 540;
constexpr int inset = 24;

}  // namespace

// Works line by line: a line that matches a photo name containing a comma or semicolon is kept
// whole, and every other line is split at the separators. With a photo "Smith, Anna 01.jpg", the
// line "smith, anna 01.png" gives one name, while "a.jpg; b.jpg" gives two. Order and duplicates
// are kept as typed.
QStringList ClientSelectionSheet::names(const QString& text, const QStringList& photoNames) {
    // A name like "Smith, Anna 01.jpg" is common in a client's folder, and the
    // gallery's list gives one name a line: splitting it at the comma would
    // lose the photo. Extensions and case do not matter here either.
    const auto key = [](const QString& name) { return removingExtension(name.trimmed()).toLower(); };
    // Only photo names holding a separator that can be typed inside a name are collected; the
    // others come through the splitting unharmed. When the set is empty, the lookup for each line
    // is skipped.
    QSet<QString> whole;
    for (const QString& name : photoNames)
        if (name.contains(QLatin1Char(',')) || name.contains(QLatin1Char(';')))
            whole.insert(key(name));
    // A Windows line end matches twice and leaves an empty line between the two characters, which
    // the empty check further down drops.
    static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n]"));
    static const QRegularExpression separators(QStringLiteral("[,;\\t]"));
    QStringList out;
    for (const QString& line : text.split(lineBreaks)) {
        const QString trimmedLine = line.trimmed();
        const QStringList parts =
            !whole.isEmpty() && whole.contains(key(trimmedLine)) ? QStringList{trimmedLine} : line.split(separators);
        for (const QString& part : parts) {
            const QString name = part.trimmed();
            if (!name.isEmpty())
                out.append(name);
        }
    }
    return out;
}

// Collects the folder's photo names afresh on each call, so the splitting follows the photos the
// folder holds now.
QStringList ClientSelectionSheet::listedNames() const {
    QStringList photoNames;
    for (const Photo& photo : folder_.photos())
        photoNames.append(photo.name);
    return names(text_->toPlainText(), photoNames);
}

// Names the first shownMissing absent files and adds an ellipsis only when some were left out:
// with 8 missing all are listed, with 10 the first 8 are listed and the ellipsis follows.
QString ClientSelectionSheet::resultText(const ClientSelectionResult& result) {
    QString text = QStringLiteral("Marked %1 photos (Ctrl+Z undoes).").arg(result.matched);
    if (!result.missing.isEmpty()) {
        text += QStringLiteral(" Not found in this folder: ") +
                result.missing.mid(0, shownMissing).join(QStringLiteral(", "));
        if (result.missing.size() > shownMissing)
            text += QStringLiteral(" \u2026");
    }
    return text;
}

// The order is a contract: the combo box is filled from this list and apply() uses the box's index
// to look the kind up here again.
QList<std::pair<QString, ClientSelectionKind>> ClientSelectionSheet::kinds() {
    return {{QStringLiteral("Green label"), ClientSelectionKind::label(LabelColor::green)},
            {QStringLiteral("Blue label"), ClientSelectionKind::label(LabelColor::blue)},
            {QStringLiteral("Picks"), ClientSelectionKind::pick()}};
}

ClientSelectionSheet::ClientSelectionSheet(const FolderState& folder, Marks& marks, std::function<void()> dismiss,
                                           QWidget* parent)
    : QWidget(parent), folder_(folder), marks_(marks), dismiss_(std::move(dismiss)) {
    Look::sheetSurface(this, QStringLiteral("sheet.clientSelection"));
    setFixedWidth(sheetWidth);
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->setSpacing(14);
    // The layout keeps the sheet at its size hint, so the sheet grows and shrinks as the result
    // line appears or its text wraps.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    layout->addWidget(Look::label(QStringLiteral("Import client selection"), 18, QFont::DemiBold, Theme::text, this));
    QLabel* note = Look::label(QStringLiteral("Paste the file names your client sent (one per line or separated by "
                                              "commas), or open the selection.txt from the gallery. Extensions do "
                                              "not matter."),
                               12, QFont::Normal, Theme::text2, this);
    note->setWordWrap(true);
    note->setFixedWidth(sheetWidth - 2 * inset);
    layout->addWidget(note);

    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("clientSelection.names"));
    text_->setFont(Look::font(12, QFont::Normal, true));
    text_->setFixedSize(sheetWidth - 2 * inset, 160);
    text_->setStyleSheet(
        QStringLiteral("QPlainTextEdit{border:1px solid %1;border-radius:6px;}").arg(Theme::controlBorder.name()));
    connect(text_, &QPlainTextEdit::textChanged, this, [this] { refresh(); });
    layout->addWidget(text_);

    auto* row = new QHBoxLayout;
    auto* open = new StyledButton(StyledButton::Look::secondary, 26, QStringLiteral("Open selection.txt…"), this);
    open->setObjectName(QStringLiteral("clientSelection.open"));
    // A click must not take the focus away from the text being edited.
    open->setFocusPolicy(Qt::NoFocus);
    connect(open, &QAbstractButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Open Selection"), QString(),
                                                          QStringLiteral("Text files (*.txt);;All files (*)"));
        if (!file.isEmpty())
            load(file);
    });
    row->addWidget(open);
    row->addStretch(1);
    row->addWidget(Look::label(QStringLiteral("Mark them as"), 13, QFont::Normal, Theme::text, this));
    kind_ = new QComboBox(this);
    kind_->setObjectName(QStringLiteral("clientSelection.kind"));
    for (const auto& [name, kind] : kinds())
        kind_->addItem(name);
    kind_->setFixedWidth(230 - 90);
    row->addWidget(kind_);
    layout->addLayout(row);

    result_ = Look::label(QString(), 12, QFont::Normal, Theme::ok, this);
    result_->setObjectName(QStringLiteral("clientSelection.result"));
    result_->setWordWrap(true);  // names come from the client's file: plain text
    result_->setFixedWidth(sheetWidth - 2 * inset);
    layout->addWidget(result_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    close_ = new StyledButton(StyledButton::Look::secondary, 30, QStringLiteral("Cancel"), this);
    close_->setObjectName(QStringLiteral("sheet.done"));
    connect(close_, &QAbstractButton::clicked, this, [this] {
        if (dismiss_)
            dismiss_();
    });
    buttons->addWidget(close_);
    mark_ = new StyledButton(StyledButton::Look::primary, 30, QStringLiteral("Mark photos"), this);
    mark_->setObjectName(QStringLiteral("clientSelection.apply"));
    connect(mark_, &QAbstractButton::clicked, this, [this] { apply(); });
    buttons->addWidget(mark_);
    for (QAbstractButton* b : {close_, mark_})
        b->setFocusPolicy(Qt::NoFocus);
    layout->addLayout(buttons);
    // Runs last because it touches the result line and both buttons, which have to exist by then.
    // It also puts the sheet into its starting state, with the result hidden and marking disabled
    // while the text is empty.
    refresh();
}

bool ClientSelectionSheet::load(const QString& file) {
    // A file that is not a readable UTF-8 text leaves the list as it was.
    const Result<QByteArray> bytes = readWhole(file, maxListBytes);
    if (!bytes.ok())
        return false;
    // Stateless makes a character cut off at the end of the data count as an error, instead of
    // being held back for a further call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding happens while the QString is built, so hasError() means something only after
    // this line.
    const QString text = decoder.decode(bytes.value());
    if (decoder.hasError())
        return false;
    // Replaces whatever was in the edit; the textChanged signal then runs refresh(), which updates
    // the mark button.
    text_->setPlainText(text);
    return true;
}

// Does nothing without a chosen kind, without names or after a first marking. These checks are
// repeated here because the method is public and can be called without going through the button.
void ClientSelectionSheet::apply() {
    const int at = kind_->currentIndex();
    const QList<std::pair<QString, ClientSelectionKind>> choices = kinds();
    const QStringList listed = listedNames();
    if (at < 0 || at >= choices.size() || listed.isEmpty() || marked_)
        return;
    result_->setText(resultText(marks_.applyClientSelection(listed, choices[at].second)));
    // Set before refresh(), which reads it to switch the sheet over to its result state.
    marked_ = true;  // once per opening of the sheet
    refresh();
}

void ClientSelectionSheet::refresh() {
    result_->setVisible(marked_);
    close_->setText(marked_ ? QStringLiteral("Done") : QStringLiteral("Cancel"));
    mark_->setVisible(!marked_);
    // Asks for parsed names instead of plain text, so a text of only commas and blank lines leaves
    // the button disabled.
    mark_->setEnabled(!listedNames().isEmpty());
    adjustSize();
}

// Sees the keys that the focused child does not use itself. Return typed in the text edit
// therefore starts a new line there and does not mark anything.
void ClientSelectionSheet::keyPressEvent(QKeyEvent* event) {
    // Shift and the keypad flag are left out of the test, so Enter on the number pad counts as
    // plain.
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier));
    if (event->key() == Qt::Key_Escape && plain) {
        if (dismiss_)
            dismiss_();
        event->accept();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && plain) {
        // After marking the button is hidden, so a further Return is swallowed here without
        // effect.
        if (mark_->isVisible() && mark_->isEnabled())
            apply();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ClientSelectionSheet::install() {
    Sheets::install(AppSheet::Kind::clientSelection,
                    [](Library& library, const AppSheet&, std::function<void()> dismiss, QWidget* parent) -> QWidget* {
                        return new ClientSelectionSheet(library.folder(), library.marks(), std::move(dismiss), parent);
                    });
}
