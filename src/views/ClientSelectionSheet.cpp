#include "views/ClientSelectionSheet.h"

#include "library/Library.h"
#include "model/Theme.h"
#include "platform/FileNames.h"
#include "platform/FileReader.h"
#include "views/CommonWidgets.h"
#include "views/Panes.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {

// A selection list is a few kilobytes of names; anything far larger is not one.
constexpr qint64 maxListBytes = qint64(4) << 20;

constexpr int shownMissing = 8;

}  // namespace

QStringList ClientSelectionSheet::names(const QString& text) {
    static const QRegularExpression separators(QStringLiteral("[,;\\r\\n\\t]"));
    QStringList out;
    for (const QString& part : text.split(separators)) {
        const QString name = part.trimmed();
        if (!name.isEmpty())
            out.append(name);
    }
    return out;
}

QString ClientSelectionSheet::resultText(const ClientSelectionResult& result) {
    QString text = QStringLiteral("Marked %1 photos (Ctrl+Z undoes).").arg(result.matched);
    if (!result.missing.isEmpty()) {
        text += QStringLiteral(" Not found in this folder: ") +
                result.missing.mid(0, shownMissing).join(QStringLiteral(", "));
        if (result.missing.size() > shownMissing)
            text += QStringLiteral("…");
    }
    return text;
}

QList<std::pair<QString, ClientSelectionKind>> ClientSelectionSheet::kinds() {
    return {{QStringLiteral("Picks"), ClientSelectionKind::pick()},
            {QStringLiteral("Green label"), ClientSelectionKind::label(LabelColor::green)},
            {QStringLiteral("Blue label"), ClientSelectionKind::label(LabelColor::blue)}};
}

ClientSelectionSheet::ClientSelectionSheet(Library& library, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), library_(library) {
    Look::sheetSurface(this, QStringLiteral("sheet.clientSelection"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);

    auto* title = new QLabel(QStringLiteral("Import client selection"), this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(Look::font(15, QFont::DemiBold));
    layout->addWidget(title);
    auto* note =
        new QLabel(QStringLiteral("Paste the file names the client sent, or open the gallery's selection.txt."), this);
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    layout->addWidget(note);

    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("clientSelection.names"));
    text_->setPlaceholderText(QStringLiteral("IMG_0012, IMG_0040.JPG …"));
    layout->addWidget(text_, 1);

    auto* row = new QHBoxLayout;
    auto* open = new StyledButton(StyledButton::Look::secondary, 26, QStringLiteral("Open selection.txt…"), this);
    open->setObjectName(QStringLiteral("clientSelection.open"));
    connect(open, &QAbstractButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Open Selection"), QString(),
                                                          QStringLiteral("Text files (*.txt);;All files (*)"));
        if (!file.isEmpty())
            load(file);
    });
    row->addWidget(open);
    row->addStretch(1);
    auto* as = new QLabel(QStringLiteral("Mark as"), this);
    as->setTextFormat(Qt::PlainText);
    row->addWidget(as);
    kind_ = new QComboBox(this);
    kind_->setObjectName(QStringLiteral("clientSelection.kind"));
    for (const auto& [name, kind] : kinds())
        kind_->addItem(name);
    row->addWidget(kind_);
    layout->addLayout(row);

    result_ = new QLabel(this);
    result_->setObjectName(QStringLiteral("clientSelection.result"));
    result_->setTextFormat(Qt::PlainText);  // names come from the client's file
    result_->setWordWrap(true);
    layout->addWidget(result_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* done = new StyledButton(StyledButton::Look::secondary, 30, QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("sheet.done"));
    connect(done, &QAbstractButton::clicked, this, [dismiss] { dismiss(); });
    buttons->addWidget(done);
    auto* mark = new StyledButton(StyledButton::Look::primary, 30, QStringLiteral("Mark Photos"), this);
    mark->setObjectName(QStringLiteral("clientSelection.apply"));
    connect(mark, &QAbstractButton::clicked, this, [this] { apply(); });
    buttons->addWidget(mark);
    layout->addLayout(buttons);
    setMinimumSize(480, 360);
}

bool ClientSelectionSheet::load(const QString& file) {
    const Result<QByteArray> bytes = readWhole(file, maxListBytes);
    if (!bytes.ok()) {
        result_->setText(QStringLiteral("Could not read ") + lastPathComponent(file) + QStringLiteral(": ") +
                         bytes.error().text);
        return false;
    }
    text_->setPlainText(QString::fromUtf8(bytes.value()));
    return true;
}

void ClientSelectionSheet::apply() {
    const int at = kind_->currentIndex();
    const QList<std::pair<QString, ClientSelectionKind>> choices = kinds();
    if (at < 0 || at >= choices.size())
        return;
    result_->setText(resultText(library_.applyClientSelection(names(text_->toPlainText()), choices[at].second)));
}

void ClientSelectionSheet::install() {
    Sheets::install(AppSheet::Kind::clientSelection,
                    [](Library& library, const AppSheet&, std::function<void()> dismiss, QWidget* parent) -> QWidget* {
                        return new ClientSelectionSheet(library, std::move(dismiss), parent);
                    });
}
