/*
 * Turns typed clock offsets into seconds and stores them per camera body, one grid row for each
 * body. The typed text lives in drafts_, keyed by body id and apart from the line edits: typing
 * updates the draft, and showDraft() copies a draft into its field. commit(), nudge() and done()
 * parse drafts, store the result through photoDetails() and put the normalised text back.
 * refresh() follows the library's signals and rebuilds rows, but leaves drafts alone so unfinished
 * typing survives; load() is what replaces them with the stored offsets.
 */
#include "views/CameraClocksSheet.h"

#include "library/FolderState.h"
#include "library/Library.h"
#include "library/PhotoDetails.h"
#include "views/CommonWidgets.h"
#include "views/Theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTimer>
#include <QVBoxLayout>

#include <charconv>
#include <cmath>
#include <string>

namespace {

// The same text format() gives for 0, so the placeholder looks like a real entry.
const QString zeroText = QStringLiteral("+0:00:00");
// Also the width fitHeight() measures for, so the two uses must stay the same number.
constexpr int sheetWidth = 600;

// One piece of an offset: decimal digits with an optional fraction (and an
// exponent, as the usual text-to-number conversions take), nothing else. No
// sign, no spaces, no "inf" or "nan", no hexadecimal.
std::optional<double> plainNumber(QStringView piece) {
    // Compares with ASCII digits because QChar::isDigit() would let in digits of other scripts,
    // which from_chars cannot read.
    const auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    qsizetype at = 0;
    const qsizetype n = piece.size();
    qsizetype digits = 0;
    while (at < n && digit(piece[at]))
        ++at, ++digits;
    // Digits are counted over both sides of the point, so "5." and ".5" pass while "." alone is
    // refused below.
    if (at < n && piece[at] == u'.') {
        ++at;
        while (at < n && digit(piece[at]))
            ++at, ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    // An exponent needs at least one digit: "1e3" is 1000, "1e" is refused.
    if (at < n && (piece[at] == u'e' || piece[at] == u'E')) {
        ++at;
        if (at < n && (piece[at] == u'+' || piece[at] == u'-'))
            ++at;
        qsizetype exponent = 0;
        while (at < n && digit(piece[at]))
            ++at, ++exponent;
        if (exponent == 0)
            return std::nullopt;
    }
    if (at != n)
        return std::nullopt;
    // Only ASCII is left, and from_chars reads it the same in every locale.
    const std::string ascii = piece.toLatin1().toStdString();
    double value = 0;
    // The scan has checked the form, but not the size: "1e999" passes it and fails here as out of
    // range. Comparing the end pointer makes sure the whole piece was read.
    const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (error != std::errc() || end != ascii.data() + ascii.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Whole seconds of the value fit a signed 64-bit count, either way.
bool fitsWholeSeconds(double seconds) {
    // The bound is 2^63, which a double holds exactly. The strict comparison keeps the cast in
    // format() defined, and as it also shuts out -2^63, negating the result there cannot overflow.
    return std::isfinite(seconds) && std::abs(std::round(seconds)) < 9223372036854775808.0;
}

}  // namespace

// ------------------------------------------------------------------ texts

std::optional<double> CameraClocksSheet::parse(const QString& text) {
    // Only spaces and tabs are trimmed: a line break is a character like any other.
    qsizetype from = 0;
    qsizetype to = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (from < to && blank(text[from]))
        ++from;
    while (to > from && blank(text[to - 1]))
        --to;
    QStringView rest = QStringView(text).mid(from, to - from);
    // Blank text is a zero offset, not an error, so emptying a field and pressing Return asks for
    // no shift.
    if (rest.isEmpty())
        return 0.0;
    double sign = 1;
    // Accepts the typographic minus, which the "−1 h" button also shows, besides the hyphen. The
    // sign is taken off once and applied to the total, so "-0:02:30" is -150 although its hours
    // are zero. A sign inside, as in "1:-30", is refused by plainNumber().
    if (rest.startsWith(u'-') || rest.startsWith(u'\u2212')) {
        sign = -1;
        rest = rest.mid(1);
    } else if (rest.startsWith(u'+')) {
        rest = rest.mid(1);
    }
    QList<double> pieces;
    // Empty parts are dropped, not read as zero: "1::30" has two pieces and means 1 minute 30
    // seconds.
    for (QStringView piece : rest.split(u':', Qt::SkipEmptyParts)) {
        const auto value = plainNumber(piece);
        if (!value)
            return std::nullopt;
        pieces.append(*value);
    }
    double total = 0;
    // The number of pieces decides their units, with seconds last: "90" is 90 s, "2:30" is 150 s
    // and "1:00:00" is 3600 s. Minutes and seconds may exceed 59, so "0:90:00" is 5400 s.
    switch (pieces.size()) {
        case 1:
            total = pieces[0];
            break;
        case 2:
            total = pieces[0] * 60 + pieces[1];
            break;
        case 3:
            total = pieces[0] * 3600 + pieces[1] * 60 + pieces[2];
            break;
        default:
            return std::nullopt;  // a lone sign, or more than hours, minutes and seconds
    }
    total *= sign;
    // Whatever parse() returns can therefore be formatted, which lets commit() and done()
    // dereference format() unchecked.
    if (!fitsWholeSeconds(total))
        return std::nullopt;
    return total;
}

// Rounds to whole seconds, halves away from zero, and takes the sign from the rounded value, so
// -0.4 gives "+0:00:00" and not a negative zero. For -150, s is 150: 0 hours, 150 / 60 = 2 minutes
// and 30 seconds, hence "-0:02:30". Hours are neither padded nor wrapped at a day: 90000 gives
// "+25:00:00".
std::optional<QString> CameraClocksSheet::format(double seconds) {
    if (!fitsWholeSeconds(seconds))
        return std::nullopt;
    const auto whole = static_cast<long long>(std::round(seconds));
    const long long s = whole < 0 ? -whole : whole;
    return QString::asprintf("%s%lld:%02lld:%02lld", whole < 0 ? "-" : "+", s / 3600, (s % 3600) / 60, s % 60);
}

// Needs both ends of the range; with either missing it returns an empty text and detailText()
// shows just the count.
QString CameraClocksSheet::rangeText(const CameraBody& body) {
    if (!body.first || !body.last)
        return {};
    const QLocale locale = QLocale::system();
    return QStringLiteral(" · ") + locale.toString(*body.first, QLocale::ShortFormat) + QStringLiteral(" – ") +
           locale.toString(*body.last, QLocale::ShortFormat);
}

QString CameraClocksSheet::detailText(const CameraBody& body) {
    return QString::number(body.count) + QStringLiteral(" photos") + rangeText(body);
}

// ------------------------------------------------------------------ the sheet

CameraClocksSheet::CameraClocksSheet(Library& library, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), lib_(library), dismiss_(std::move(dismiss)) {
    Look::sheetSurface(this, QStringLiteral("sheet.cameraClocks"));
    setFixedWidth(sheetWidth);
    // The sheet itself must be able to hold the focus: showEvent() gives it the keyboard when
    // there is no field, so that Return reaches keyPressEvent().
    setFocusPolicy(Qt::StrongFocus);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);

    column->addWidget(Look::label(QStringLiteral("Camera clocks"), 18, QFont::DemiBold, Theme::text, this));
    QLabel* explanation = Look::label(
        QStringLiteral("Shift a camera's capture times when its clock was off, so photos from several cameras sort "
                       "into the right order. Format: +1:00:00 or -0:02:30. Kelvo keeps the offsets for this "
                       "folder; the photo files are not changed."),
        12, QFont::Normal, Theme::text2, this);
    explanation->setWordWrap(true);
    column->addWidget(explanation);

    emptyNote_ = Look::label(QString(), 13, QFont::Normal, Theme::text2, this);
    emptyNote_->setObjectName(QStringLiteral("clocks.empty"));
    column->addWidget(emptyNote_);

    gridHost_ = new QWidget(this);
    grid_ = new QGridLayout(gridHost_);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(12);
    grid_->setVerticalSpacing(10);
    grid_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(gridHost_, 0, Qt::AlignLeft);

    oneNote_ = Look::label(QStringLiteral("Only one camera in this folder. An offset still helps to match photos to "
                                          "another folder or a GPS track."),
                           11, QFont::Normal, Theme::text2, this);
    oneNote_->setObjectName(QStringLiteral("clocks.oneCamera"));
    oneNote_->setWordWrap(true);
    column->addWidget(oneNote_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    auto* reset = new StyledButton(StyledButton::Look::secondary, 28, QStringLiteral("Reset all"), this);
    reset->setObjectName(QStringLiteral("clocks.reset"));
    reset->setToolTip(QStringLiteral("Remove the offsets of the cameras listed here"));
    connect(reset, &QAbstractButton::clicked, this, [this] { resetAll(); });
    auto* doneButton = new StyledButton(StyledButton::Look::primary, 28, QStringLiteral("Done"), this);
    doneButton->setObjectName(QStringLiteral("clocks.done"));
    doneButton->setToolTip(QStringLiteral("Keep the offsets typed and sort the photos by time taken"));
    connect(doneButton, &QAbstractButton::clicked, this, [this] { done(); });
    buttons->addWidget(reset);
    buttons->addStretch(1);
    buttons->addWidget(doneButton);
    column->addLayout(buttons);

    // Storing an offset can lead back here in the middle of commit(), nudge(), resetAll() or
    // done(). refresh() replaces bodies_ and may delete rows, so those methods must not hold
    // references into either across a store.
    connect(&lib_, &Library::detailsChanged, this, [this](DetailChanges changes) {
        if (changes & (DetailChange::meta | DetailChange::readingMeta | DetailChange::cameraOffsets))
            refresh();
    });
    connect(&lib_, &Library::photosChanged, this, [this] { refresh(); });

    // refresh() goes first because it makes the rows whose fields load() then fills.
    refresh();
    load();
}

// Returns null for a body without a row, so callers must check.
QLineEdit* CameraClocksSheet::field(const QString& body) const {
    const auto it = rows_.constFind(body);
    return it == rows_.constEnd() ? nullptr : it->field;
}

// Makes the three widgets of a row as children of gridHost_ but does not place them; refresh()
// puts them in the grid. The connections capture the body id by value, since they outlive the
// argument.
CameraClocksSheet::Row CameraClocksSheet::makeRow(const QString& body) {
    Row row;
    row.block = new QWidget(gridHost_);
    row.block->setFixedWidth(280);
    auto* text = new QVBoxLayout(row.block);
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(2);
    row.name = new FittedLabel(13, QFont::Medium, Theme::text, row.block);
    row.name->setText(body);
    row.name->setToolTip(body);
    row.detail = Look::label(QString(), 11, QFont::Normal, Theme::text2, row.block);
    // Long date formats take a second line rather than being cut.
    row.detail->setWordWrap(true);
    text->addWidget(row.name);
    text->addWidget(row.detail);

    row.field = new QLineEdit(gridHost_);
    // The object name is the same in all rows; the "body" property tells them apart.
    row.field->setObjectName(QStringLiteral("clocks.field"));
    row.field->setProperty("body", body);
    row.field->setFixedWidth(100);
    row.field->setPlaceholderText(zeroText);
    row.field->setToolTip(
        QStringLiteral("Offset of this camera's clock: +1:00:00, -0:02:30 or seconds; Return keeps it"));
    // textEdited fires for typing and not for setText(), so showDraft() does not feed back into
    // the drafts. The text is kept raw, so a half-typed offset survives a refresh.
    connect(row.field, &QLineEdit::textEdited, this,
            [this, body](const QString& typed) { drafts_.insert(body, typed); });
    connect(row.field, &QLineEdit::returnPressed, this, [this, body] { commit(body); });

    row.buttons = new QWidget(gridHost_);
    auto* pair = new QHBoxLayout(row.buttons);
    pair->setContentsMargins(0, 0, 0, 0);
    pair->setSpacing(4);
    auto* minus = new StyledButton(StyledButton::Look::secondary, 26, QStringLiteral("\u22121 h"), row.buttons);
    minus->setObjectName(QStringLiteral("clocks.minus"));
    minus->setProperty("body", body);
    minus->setToolTip(QStringLiteral("Move this camera's times one hour earlier"));
    auto* plus = new StyledButton(StyledButton::Look::secondary, 26, QStringLiteral("+1 h"), row.buttons);
    plus->setObjectName(QStringLiteral("clocks.plus"));
    plus->setProperty("body", body);
    plus->setToolTip(QStringLiteral("Move this camera's times one hour later"));
    connect(minus, &QAbstractButton::clicked, this, [this, body] { nudge(body, -3600); });
    connect(plus, &QAbstractButton::clicked, this, [this, body] { nudge(body, 3600); });
    pair->addWidget(minus);
    pair->addWidget(plus);
    return row;
}

void CameraClocksSheet::refresh() {
    const QList<CameraBody> bodies = lib_.photoDetails().cameraBodies();
    // Compared in order and before bodies_ is overwritten, so a mere change of order lays the grid
    // out again too. With the same ids only the texts are updated.
    bool sameIds = bodies.size() == bodies_.size();
    for (qsizetype i = 0; sameIds && i < bodies.size(); ++i)
        sameIds = bodies[i].id == bodies_[i].id;
    bodies_ = bodies;

    if (!sameIds) {
        // Rows of bodies still listed are kept, so a field being typed in
        // keeps its text and focus when another camera turns up.
        QHash<QString, Row> kept;
        // take() moves the surviving rows out of rows_, so what remains there belongs to bodies no
        // longer listed and is deleted next.
        for (const CameraBody& b : bodies_)
            kept.insert(b.id, rows_.contains(b.id) ? rows_.take(b.id) : makeRow(b.id));
        for (const Row& gone : std::as_const(rows_)) {
            delete gone.block;
            delete gone.field;
            delete gone.buttons;
        }
        rows_ = std::move(kept);
        // Deletes only the layout items; the widgets belong to gridHost_ and stay, ready to be
        // placed in their new rows.
        while (grid_->count() > 0)
            delete grid_->takeAt(0);
        // The grid follows bodies_, because the hash of rows has no order of its own.
        for (int i = 0; i < int(bodies_.size()); ++i) {
            const Row& row = rows_[bodies_[i].id];
            grid_->addWidget(row.block, i, 0, Qt::AlignLeft | Qt::AlignVCenter);
            grid_->addWidget(row.field, i, 1, Qt::AlignVCenter);
            grid_->addWidget(row.buttons, i, 2, Qt::AlignLeft | Qt::AlignVCenter);
        }
    }
    for (const CameraBody& b : bodies_) {
        rows_[b.id].detail->setText(detailText(b));
        showDraft(b.id);
    }

    emptyNote_->setVisible(bodies_.isEmpty());
    emptyNote_->setText(lib_.details().readingMeta() ? QStringLiteral("Reading the photos…")
                                                     : QStringLiteral("No capture times found."));
    gridHost_->setVisible(!bodies_.isEmpty());
    oneNote_->setVisible(bodies_.size() == 1);
    // Comes last, since the texts and the visibility set above decide the height.
    fitHeight();
}

void CameraClocksSheet::showDraft(const QString& body) {
    QLineEdit* edit = field(body);
    if (!edit)
        return;
    const QString text = drafts_.value(body, zeroText);
    // setText() moves the cursor to the end and drops the selection. A field being typed in
    // already equals its draft, so this test leaves it undisturbed.
    if (edit->text() != text)
        edit->setText(text);
}

// Word-wrapped labels make the height depend on the width, so it is asked for at the sheet's fixed
// width. Activating the layout first makes it take in rows and notes just shown or hidden.
void CameraClocksSheet::fitHeight() {
    QLayout* column = layout();
    column->activate();
    const int h =
        column->hasHeightForWidth() ? column->totalHeightForWidth(sheetWidth) : column->totalSizeHint().height();
    setFixedHeight(h);
}

// Throws away typed text. A body without a stored offset gets 0. The unchecked dereference relies
// on stored offsets being within the range format() takes.
void CameraClocksSheet::load() {
    drafts_.clear();
    for (const CameraBody& b : lib_.photoDetails().cameraBodies())
        drafts_.insert(b.id, *format(lib_.details().cameraOffsets().value(b.id, 0.0)));
    for (const CameraBody& b : bodies_)
        showDraft(b.id);
}

void CameraClocksSheet::commit(const QString& body) {
    const auto draft = drafts_.constFind(body);
    if (draft == drafts_.constEnd())
        return;
    const auto seconds = parse(*draft);
    // A value the library would refuse is treated like a text that does not
    // parse: the field keeps it, nothing is stored.
    if (!seconds || !DetailsState::usableCameraOffset(*seconds))
        return;
    // The draft is rewritten after storing, so the field ends up in the standard form: typing "90"
    // stores 90 seconds and then shows "+0:01:30".
    lib_.photoDetails().setCameraOffset(*seconds, body);
    drafts_.insert(body, *format(*seconds));
    showDraft(body);
}

// Steps from what the field says, even if it was not yet kept: with "0:30" typed, "+1 h" stores
// 3630 and shows "+1:00:30". If the draft does not parse or is not usable, the stored offset is
// the start, so the button also replaces a bad text.
void CameraClocksSheet::nudge(const QString& body, double step) {
    std::optional<double> start = parse(drafts_.value(body));
    if (!start || !DetailsState::usableCameraOffset(*start))
        start = lib_.details().cameraOffsets().value(body, 0.0);
    const double target = *start + step;
    // A step to an unusable offset changes neither the store nor the field.
    if (!DetailsState::usableCameraOffset(target))
        return;
    lib_.photoDetails().setCameraOffset(target, body);
    drafts_.insert(body, *format(target));
    showDraft(body);
}

void CameraClocksSheet::resetAll() {
    // Loops over a copy because storing an offset can run refresh(), which assigns bodies_. Bodies
    // not listed keep their offsets.
    for (const CameraBody& b : QList<CameraBody>(bodies_))
        lib_.photoDetails().setCameraOffset(0, b.id);
    load();
}

// Keeps the drafts of all listed bodies, including those where Return was not pressed. A draft
// that does not parse or is not usable is skipped: its stored offset stays, and the sheet still
// closes.
void CameraClocksSheet::done() {
    for (const CameraBody& b : QList<CameraBody>(bodies_)) {
        const auto draft = drafts_.constFind(b.id);
        if (draft == drafts_.constEnd())
            continue;
        const auto seconds = parse(*draft);
        if (!seconds || !DetailsState::usableCameraOffset(*seconds))
            continue;
        lib_.photoDetails().setCameraOffset(*seconds, b.id);
        drafts_.insert(b.id, *format(*seconds));
        showDraft(b.id);
    }
    // Follows the loop so that the new offsets are already stored when the order changes.
    if (lib_.folder().sortOrder() != SortOrder::time)
        lib_.setSortOrder(SortOrder::time);
    // Must stay the last step, as the callback may do away with the sheet. Calling an empty
    // std::function would throw, hence the test.
    if (dismiss_)
        dismiss_();
}

void CameraClocksSheet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Whoever presents the sheet takes the keyboard first; the first offset
    // field (or the sheet, for its default button) takes it from there.
    QTimer::singleShot(0, this, [this] {
        QLineEdit* first = bodies_.isEmpty() ? nullptr : field(bodies_.first().id);
        if (first)
            first->setFocus(Qt::OtherFocusReason);
        else
            setFocus(Qt::OtherFocusReason);
    });
}

void CameraClocksSheet::keyPressEvent(QKeyEvent* event) {
    // Return in an offset field keeps that field's offset; anywhere else it
    // is the default button's.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        // A QLineEdit passes Return on to its parent after emitting returnPressed, so the key
        // arrives here although commit() has run. Without this test, Return in a field would also
        // close the sheet. Accepting the event keeps it from going further up.
        if (!qobject_cast<QLineEdit*>(focusWidget()))
            done();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
