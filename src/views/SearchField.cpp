/*
 * A rounded search box with a magnifier, a borderless line edit and a clear button. Text typed by
 * the user goes out through the commands, and follow brings the search text of the browsing state
 * back into the edit when the filters change. The two directions do not loop, because writing the
 * text from code does not count as an edit.
 */
#include "views/SearchField.h"

#include "library/BrowseState.h"
#include "views/CommonWidgets.h"
#include "views/Symbols.h"
#include "views/Theme.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

namespace {

class Magnifier : public QWidget {
public:
    explicit Magnifier(QWidget* parent) : QWidget(parent) {
        setFixedSize(12, 12);
        // Clicks on the icon pass through to the field beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        Symbols::draw(p, Symbol::search, QRectF(0.5, 0.5, 11, 11), Theme::text2);
    }
};

}  // namespace

SearchField::SearchField(const FilterParts& parts, FilterCommands& commands, QWidget* parent)
    : QWidget(parent), parts_(parts), commands_(commands) {
    setFixedSize(150, 26);
    setToolTip(
        QStringLiteral("Finds photos by what is in them (recognised on this computer), text in them, "
                       "keywords, title, file name or camera"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(5);
    row->addWidget(new Magnifier(this), 0, Qt::AlignVCenter);
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("searchText"));
    edit_->setFrame(false);
    edit_->setFont(Look::font(12));
    edit_->setPlaceholderText(QStringLiteral("Search: dog, beach, sign…"));
    edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette pal = edit_->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, Theme::text);
    QColor hint = Theme::text2;
    hint.setAlphaF(0.8f);
    pal.setColor(QPalette::PlaceholderText, hint);
    edit_->setPalette(pal);
    // The edit draws no background or border of its own, so the rounded box painted by the parent
    // shows through.
    edit_->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;border:none;padding:0;}"));
    row->addWidget(edit_, 1, Qt::AlignVCenter);
    auto* clear = new SymbolButton(Symbol::xmarkCircle, 11, QSize(14, 14), this);
    clear->setObjectName(QStringLiteral("searchClear"));
    clear->setColor(Theme::text2);
    // Clicking the button leaves the keyboard focus where it is, so the user can go on typing.
    clear->setFocusPolicy(Qt::NoFocus);
    clear->setToolTip(QStringLiteral("Clear the search"));
    clear_ = clear;
    row->addWidget(clear_, 0, Qt::AlignVCenter);
    // Giving focus to the whole field puts it in the edit.
    setFocusProxy(edit_);

    // Each keystroke, paste or deletion is one change of the search.
    connect(edit_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // textEdited is emitted for the user's edits and not for setText, so the text follow
        // writes is not sent back as a new search.
        commands_.setSearchText(text);
        clear_->setVisible(!text.isEmpty());
    });
    // The edit is not touched here; follow empties it and hides the button once the filters change
    // is announced.
    connect(clear, &QAbstractButton::clicked, this, [this] { commands_.setSearchText(QString()); });
    connect(&parts_.notice, &FilterNotice::changed, this, [this](FilterChanges changes) {
        if (changes & FilterChange::filters)
            follow();
    });
    // Shows a search that was already set before this field was built, and hides the clear button
    // if there is none.
    follow();
}

void SearchField::follow() {
    const QString& text = parts_.browse.searchText();
    // Only a change made elsewhere is written back, so the cursor stays put while typing.
    if (edit_->text() != text)
        edit_->setText(text);
    clear_->setVisible(!text.isEmpty());
}

void SearchField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards on every side puts the 1-pixel outline on whole pixels: a 150 by 26
    // field is outlined from 0.5 to 149.5 across and 0.5 to 25.5 down.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(Theme::controlBorder, 1));
    p.setBrush(Theme::control);
    p.drawRoundedRect(r, 6, 6);
}
