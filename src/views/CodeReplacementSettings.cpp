/*
 * Shows the stored text codes as rows with a remove button each, and a line below for adding one.
 * The settings are the source of truth: add() and remove() load the stored table, change it, write
 * it back whole and then call reload(), which sorts it into codes_ and rebuilds the rows. Codes
 * are brought into their stored form by normalisedCode() before they become keys. The row widgets
 * carry their code as a property, which is how a button is found again.
 */
#include "views/CodeReplacementSettings.h"

#include "model/Metadata.h"
#include "platform/Settings.h"
#include "views/CommonWidgets.h"
#include "views/Theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The borderless remove button: a circle with a minus in it.
class MinusCircleButton : public QAbstractButton {
public:
    // Reached with Tab but not focused by a click, so clicking it leaves the focus in the field
    // being typed in.
    explicit MinusCircleButton(QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }
    QSize sizeHint() const override { return {22, 22}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink = isDown() ? Theme::text : Theme::text2;
        // At the hinted size of 22 the circle is 15 across, and the bar reaches 3.9 to each side
        // of its centre.
        const QRectF box = QRectF(rect()).adjusted(3.5, 3.5, -3.5, -3.5);
        p.setPen(QPen(ink, 1.4));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(box);
        const QPointF c = box.center();
        const double half = box.width() * 0.26;
        p.drawLine(QPointF(c.x() - half, c.y()), QPointF(c.x() + half, c.y()));
    }
};

// A section of the grouped form: a rounded panel, as on the other tabs.
QFrame* groupBox(QWidget* parent) {
    auto* box = new QFrame(parent);
    box->setObjectName(QStringLiteral("codes.group"));
    // The rule names the object because QLabel is itself a QFrame: a rule for QFrame alone would
    // draw the panel border around each label inside too. The dot in the object name has to be
    // escaped, or the selector would read it as a class.
    box->setStyleSheet(QStringLiteral("QFrame#codes\\.group{background:%1;border:1px solid %2;border-radius:8px;}")
                           .arg(Theme::control.name(), Theme::controlBorder.name()));
    return box;
}

}  // namespace

QString CodeReplacementSettings::normalisedCode(const QString& typed) {
    qsizetype from = 0;
    qsizetype to = typed.size();
    const auto strip = [](QChar c) { return c == u'\\' || c == u' '; };
    while (from < to && strip(typed[from]))
        ++from;
    while (to > from && strip(typed[to - 1]))
        --to;
    return typed.mid(from, to - from).toLower();
}

// An empty code counts as blank too, since all_of holds for an empty range.
bool CodeReplacementSettings::canAdd(const QString& code, const QString& text) {
    // The code is judged without the spaces and tabs at its ends; the text
    // as typed, so a text of spaces counts.
    const bool blankCode = std::all_of(code.cbegin(), code.cend(), [](QChar c) { return c == u' ' || c == u'\t'; });
    return !blankCode && !text.isEmpty();
}

QString CodeReplacementSettings::helpText() {
    return QStringLiteral(
        "Type a code between backslashes in any metadata field, e.g. \\jk\\, and Kelvo writes its text instead.");
}

CodeReplacementSettings::CodeReplacementSettings(Settings& settings, QWidget* parent)
    : QWidget(parent), settings_(settings) {
    setObjectName(QStringLiteral("settings.codes"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    QFrame* helpBox = groupBox(this);
    auto* hl = new QVBoxLayout(helpBox);
    hl->setContentsMargins(12, 10, 12, 10);
    QLabel* help = Look::label(helpText(), 11, QFont::Normal, Theme::text2, helpBox);
    help->setObjectName(QStringLiteral("codes.help"));
    help->setWordWrap(true);
    hl->addWidget(help);
    column->addWidget(helpBox);

    column->addWidget(Look::label(QStringLiteral("Codes"), 13, QFont::DemiBold, Theme::text, this));
    QFrame* codesBox = groupBox(this);
    auto* cl = new QVBoxLayout(codesBox);
    cl->setContentsMargins(12, 8, 12, 10);
    cl->setSpacing(6);
    rows_ = new QWidget(codesBox);
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(6);
    cl->addWidget(rows_);

    auto* addLine = new QHBoxLayout;
    addLine->setContentsMargins(0, 0, 0, 0);
    addLine->setSpacing(8);
    newCode_ = new QLineEdit(codesBox);
    newCode_->setObjectName(QStringLiteral("codes.newCode"));
    newCode_->setPlaceholderText(QStringLiteral("code"));
    newCode_->setFixedWidth(90);
    newText_ = new QLineEdit(codesBox);
    newText_->setObjectName(QStringLiteral("codes.newText"));
    newText_->setPlaceholderText(QStringLiteral("replacement text"));
    add_ = new StyledButton(StyledButton::Look::secondary, 26, QStringLiteral("Add"), codesBox);
    add_->setObjectName(QStringLiteral("codes.add"));
    connect(add_, &QAbstractButton::clicked, this, [this] { add(); });
    for (QLineEdit* field : {newCode_, newText_}) {
        connect(field, &QLineEdit::textChanged, this, [this] { updateAdd(); });
        // Return in either field follows the same rule as the button, so it cannot add what the
        // button would refuse.
        connect(field, &QLineEdit::returnPressed, this, [this] {
            if (add_->isEnabled())
                add();
        });
    }
    addLine->addWidget(newCode_);
    addLine->addWidget(newText_, 1);
    addLine->addWidget(add_);
    cl->addLayout(addLine);
    column->addWidget(codesBox);
    column->addStretch(1);

    // Nothing has been typed yet, so this call is what disables the button at the start; later
    // calls come from the fields' textChanged.
    updateAdd();
    reload();
}

// Reads the settings again each time the pane appears, so codes stored while it was hidden are
// listed.
void CodeReplacementSettings::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    reload();
}

// The hash has no order of its own, so its entries are copied to a list and sorted. Comparison
// goes character by character, which puts "10" before "9".
void CodeReplacementSettings::reload() {
    const QHash<QString, QString> stored = CodeReplacements::load(settings_);
    QList<QPair<QString, QString>> list;
    list.reserve(stored.size());
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        list.append({it.key(), it.value()});
    // Plain string order; codes are unique, so no ties.
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    codes_ = std::move(list);
    showRows();
}

// Inserting under the normalised key replaces an existing entry: adding "JK" while "jk" is stored
// changes the text of that one code.
void CodeReplacementSettings::add() {
    QHash<QString, QString> stored = CodeReplacements::load(settings_);
    const QString key = normalisedCode(newCode_->text());
    // Backslashes alone pass canAdd() but normalise to nothing. Such input is not stored and stays
    // in the fields.
    if (key.isEmpty())
        return;
    stored.insert(key, newText_->text());
    store(stored);
    // Both texts have been read by now. Clearing the fields also runs updateAdd(), which disables
    // the button for the next entry.
    newCode_->clear();
    newText_->clear();
    reload();
}

// Expects the code in its stored form, as the rows carry it; an unknown code leaves the table as
// it was.
void CodeReplacementSettings::remove(const QString& code) {
    QHash<QString, QString> stored = CodeReplacements::load(settings_);
    stored.remove(code);
    store(stored);
    reload();
}

// Writes the whole table as one object under a single key, so the caller must pass every code that
// is to remain.
void CodeReplacementSettings::store(const QHash<QString, QString>& codes) {
    QJsonObject o;
    for (auto it = codes.cbegin(); it != codes.cend(); ++it)
        o.insert(it.key(), it.value());
    settings_.set(QLatin1String(MetadataKeys::codeReplacements), o);
}

// Searches the live row widgets by the property that showRows() sets. Rows that were replaced are
// not found, because they no longer have rows_ as their parent.
QAbstractButton* CodeReplacementSettings::removeButton(const QString& code) const {
    for (QAbstractButton* b : rows_->findChildren<QAbstractButton*>(QStringLiteral("codes.remove")))
        if (b->property("code").toString() == code)
            return b;
    return nullptr;
}

void CodeReplacementSettings::showRows() {
    // A row's own remove button may be what called: the old rows leave the
    // list now and are deleted once the click is over.
    while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        // The layout gives up ownership of an item it hands out. Deleting the item does not delete
        // the widget in it, which is dealt with above.
        delete item;
    }
    for (const auto& [code, text] : std::as_const(codes_)) {
        auto* row = new QWidget(rows_);
        row->setObjectName(QStringLiteral("codes.row"));
        row->setProperty("code", code);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        // Both come from the settings file: shown as plain text.
        QLabel* shownCode =
            Look::label(QStringLiteral("\\") + code + QStringLiteral("\\"), 13, QFont::Normal, Theme::text, row);
        shownCode->setObjectName(QStringLiteral("codes.code"));
        shownCode->setFont(Look::font(13, QFont::Normal, true));
        QLabel* shownText = Look::label(text, 13, QFont::Normal, Theme::text2, row);
        shownText->setObjectName(QStringLiteral("codes.text"));
        auto* remove = new MinusCircleButton(row);
        remove->setObjectName(QStringLiteral("codes.remove"));
        remove->setProperty("code", code);
        remove->setToolTip(QStringLiteral("Remove this code"));
        remove->setAccessibleName(QStringLiteral("Remove"));
        // The code is captured by value, so the handler does not depend on codes_, which is
        // replaced while the removal runs.
        connect(remove, &QAbstractButton::clicked, this, [this, code] { this->remove(code); });
        line->addWidget(shownCode);
        line->addWidget(shownText, 1);
        line->addWidget(remove);
        rowsLayout_->addWidget(row);
    }
    // With no codes the empty container is hidden, so that the layout leaves no gap above the add
    // line.
    rows_->setVisible(!codes_.isEmpty());
}

void CodeReplacementSettings::updateAdd() {
    add_->setEnabled(canAdd(newCode_->text(), newText_->text()));
}
