/*
 * Builds a strip with a wrapping label and an optional button, and shows or hides the whole strip
 * by whether a note is set.
 */
#include "views/NoteBar.h"

#include "views/CommonWidgets.h"
#include "views/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

NoteBar::NoteBar(const QColor& accent, std::function<void()> dismiss, QWidget* parent) : QFrame(parent) {
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Theme::bar);
    p.setColor(QPalette::WindowText, Theme::text);
    setPalette(p);
    // The type selector keeps the border on the bar itself, off the label and the button.
    setStyleSheet(QStringLiteral("NoteBar{border-bottom:2px solid %1;}").arg(accent.name()));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(10);
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label_->setFont(Look::font(12));
    row->addWidget(label_, 1);
    if (dismiss) {
        dismiss_ = new QPushButton(QStringLiteral("Dismiss"), this);
        dismiss_->setFocusPolicy(Qt::NoFocus);
        // The click only runs the action; the bar stays until setNote is called without a value.
        connect(dismiss_, &QPushButton::clicked, this, [dismiss = std::move(dismiss)] { dismiss(); });
        row->addWidget(dismiss_, 0, Qt::AlignVCenter);
    }
    hide();
}

// An empty string still counts as a note and shows the bar; only a missing value hides it.
void NoteBar::setNote(const std::optional<QString>& text) {
    label_->setText(text.value_or(QString()));
    setVisible(text.has_value());
}

QString NoteBar::text() const {
    return label_->text();
}
