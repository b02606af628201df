/*
 * Lets the user set up an import, runs the copy in the background and reports how it went. The
 * sheet is choosing, copying or done, told apart by running_ and result_. Controls write to the
 * settings or to source_, and refresh() derives what is visible from those and from progress_.
 * start() hands the copy to a work queue, and finished() takes its result back on the main thread
 * and may queue the card's ejection. The run shares ownership of progress_ and reaches the sheet
 * only through a QPointer, so it can outlast the sheet.
 */
#include "views/IngestSheet.h"

#include "library/CardEject.h"
#include "library/Library.h"
#include "library/Saving.h"
#include "platform/MainThread.h"
#include "platform/Settings.h"
#include "views/CommonWidgets.h"
#include "views/Panes.h"
#include "views/SheetHost.h"
#include "views/Theme.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// The names the choices are stored under. Renaming one leaves the user's stored value unread, and
// the default in the constructor applies again.
const QString primaryKey = QStringLiteral("ingestPrimary");
const QString backupKey = QStringLiteral("ingestBackup");
const QString useBackupKey = QStringLiteral("ingestUseBackup");
const QString folderPatternKey = QStringLiteral("ingestFolderPattern");
const QString namePatternKey = QStringLiteral("ingestNamePattern");
const QString skipKey = QStringLiteral("ingestSkipExisting");
const QString verifyKey = QStringLiteral("ingestVerify");
const QString ejectKey = QStringLiteral("ingestEject");

// Display text only: the expansion itself is done by Ingester::expand(), so a change to its
// variables has to be repeated here by hand.
const QString variablesText = QStringLiteral("{name} {date} {time} {yyyy} {MM} {dd} {seq} {camera}");

// One chooser for all sheets, returned by reference so that setFolderChooser() can replace it. It
// is created on first use.
IngestSheet::FolderChooser& chooser() {
    static IngestSheet::FolderChooser chooser = [](QWidget* parent, const QString& title) -> std::optional<QString> {
        const QString folder = QFileDialog::getExistingDirectory(parent, title, QString(), QFileDialog::ShowDirsOnly);
        // Qt returns an empty string when the dialog is cancelled. As nullopt it makes the callers
        // leave the present folder alone.
        if (folder.isEmpty())
            return std::nullopt;
        return folder;
    };
    return chooser;
}

// Sets both roles because labels and check boxes paint their text with WindowText, while text
// inputs use Text.
void colour(QWidget* widget, const QColor& c) {
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    widget->setPalette(p);
}

QString sizeText(qint64 bytes) {
    if (bytes >= 1000LL * 1000 * 1000)
        return QString::number(bytes / 1e9, 'f', 1) + QStringLiteral(" GB");
    return QString::number(bytes / 1e6, 'f', 1) + QStringLiteral(" MB");
}

QCheckBox* checkBox(const QString& title, const QString& name, QWidget* parent) {
    auto* box = new QCheckBox(title, parent);
    box->setObjectName(name);
    box->setFont(Look::font(13));
    colour(box, Theme::text);
    return box;
}

}  // namespace

// A read-only path: one line of monospaced text, cut in the middle when long.
class FolderField : public QWidget {
public:
    explicit FolderField(const QString& name, QWidget* parent) : QWidget(parent) {
        setObjectName(name);
        setFixedHeight(28);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setPath(const QString& path) {
        path_ = path;
        // The tooltip holds the whole path, since the field itself may show it shortened.
        setToolTip(path);
        update();
    }
    // What the field shows, elision aside.
    QString shownText() const { return path_.isEmpty() ? QStringLiteral("No folder chosen") : path_; }
    QSize sizeHint() const override { return QSize(200, 28); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Theme::controlBorder, 1));
        p.setBrush(QColor(26, 26, 26));
        // A pen 1 wide is centred on its path. With the half-point inset the outline of a field
        // 200 wide runs from 0.5 to 199.5 and covers 0 to 200, so no edge is cut off.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
        const QFont font = Look::font(12, QFont::Normal, true);
        p.setFont(font);
        p.setPen(path_.isEmpty() ? Theme::text2 : Theme::text);
        const QRect inner = rect().adjusted(10, 0, -10, 0);
        // Shortened at paint time, so the text follows the field's present width: a field 200 wide
        // leaves 180 for it. Cutting the middle keeps both the start of the path and the folder at
        // its end readable.
        p.drawText(inner, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(font).elidedText(shownText(), Qt::ElideMiddle, inner.width()));
    }

private:
    QString path_;
};

// Makes the widgets for every state at once; refresh() later shows the ones that fit. The order at
// the end matters: controls are filled from the settings first and connected afterwards, then one
// refresh() brings the sheet into its first state.
IngestSheet::IngestSheet(Settings& settings, Commands commands, std::optional<QString> initialSource,
                         std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent),
      settings_(settings),
      commands_(std::move(commands)),
      dismiss_(std::move(dismiss)),
      source_(std::move(initialSource)),
      // Deleted on its own thread even when the run's thread lets go of it last.
      progress_(new IngestProgress, [](IngestProgress* p) { p->deleteLater(); }) {
    Look::sheetSurface(this, QStringLiteral("sheet.ingest"));
    setFixedWidth(600);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    column->addWidget(Look::label(QStringLiteral("Import photos"), 18, QFont::DemiBold, Theme::text, this));
    QLabel* about =
        Look::label(QStringLiteral("Copies the photos (with RAW + JPG pairs and sidecars) to your disk, and "
                                   "to a backup at the same time if you like. Every copy is checked against "
                                   "the original."),
                    12, QFont::Normal, Theme::text2, this);
    about->setWordWrap(true);
    column->addWidget(about);

    // Builds one line of label, path and Choose button. The label is a plain QWidget because the
    // backup line passes its check box there, and only a real QLabel gets the text alignment.
    const auto folderRow = [&](QWidget* label, FolderField* field, const QString& buttonName, auto choose) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        label->setFixedSize(110, 28);  // level with the field beside it
        if (auto* text = qobject_cast<QLabel*>(label))
            text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        row->addWidget(label, 0, Qt::AlignTop);
        row->addWidget(field, 1, Qt::AlignTop);
        auto* button = new StyledButton(StyledButton::Look::secondary, 28, QStringLiteral("Choose…"), this);
        button->setObjectName(buttonName);
        connect(button, &QAbstractButton::clicked, this, choose);
        row->addWidget(button, 0, Qt::AlignTop);
        column->addLayout(row);
    };
    sourceField_ = new FolderField(QStringLiteral("ingest.source"), this);
    folderRow(Look::label(QStringLiteral("From"), 13, QFont::Normal, Theme::text, this), sourceField_,
              QStringLiteral("ingest.chooseSource"), [this] { chooseSource(); });
    primaryField_ = new FolderField(QStringLiteral("ingest.primary"), this);
    folderRow(Look::label(QStringLiteral("To"), 13, QFont::Normal, Theme::text, this), primaryField_,
              QStringLiteral("ingest.choosePrimary"), [this] { choosePrimary(); });
    useBackup_ = checkBox(QStringLiteral("Backup copy"), QStringLiteral("ingest.useBackup"), this);
    backupField_ = new FolderField(QStringLiteral("ingest.backup"), this);
    folderRow(useBackup_, backupField_, QStringLiteral("ingest.chooseBackup"), [this] { chooseBackup(); });

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    const auto gridLabel = [&](const QString& text) {
        QLabel* label = Look::label(text, 13, QFont::Normal, Theme::text, this);
        label->setFixedWidth(100);
        return label;
    };
    folderPattern_ = new QLineEdit(this);
    folderPattern_->setObjectName(QStringLiteral("ingest.folderPattern"));
    folderPattern_->setPlaceholderText(QStringLiteral("empty: all in one folder"));
    folderPattern_->setFont(Look::font(13));
    namePattern_ = new QLineEdit(this);
    namePattern_->setObjectName(QStringLiteral("ingest.namePattern"));
    namePattern_->setPlaceholderText(QStringLiteral("{name}"));
    namePattern_->setFont(Look::font(13));
    variables_ = Look::label(QString(), 11, QFont::Normal, Theme::text2, this);
    variables_->setObjectName(QStringLiteral("ingest.variables"));
    variables_->setWordWrap(true);
    grid->addWidget(gridLabel(QStringLiteral("Folders")), 0, 0);
    grid->addWidget(folderPattern_, 0, 1);
    grid->addWidget(gridLabel(QStringLiteral("File names")), 1, 0);
    grid->addWidget(namePattern_, 1, 1);
    grid->addWidget(variables_, 2, 1);
    column->addLayout(grid);

    skipExisting_ = checkBox(QStringLiteral("Skip photos already imported (same name and content)"),
                             QStringLiteral("ingest.skipExisting"), this);
    verify_ = checkBox(QStringLiteral("Verify every copy with a checksum"), QStringLiteral("ingest.verify"), this);
    eject_ = checkBox(QStringLiteral("Eject the card when done"), QStringLiteral("ingest.eject"), this);
    column->addWidget(skipExisting_);
    column->addWidget(verify_);
    column->addWidget(eject_);

    // Groups all that tells of a run, so refresh() can hide it as a whole until there is something
    // to report.
    status_ = new QWidget(this);
    status_->setObjectName(QStringLiteral("ingest.status"));
    auto* statusColumn = new QVBoxLayout(status_);
    statusColumn->setContentsMargins(0, 0, 0, 0);
    statusColumn->setSpacing(6);
    bar_ = new QProgressBar(status_);
    bar_->setObjectName(QStringLiteral("ingest.progress"));
    bar_->setTextVisible(false);
    bar_->setFixedHeight(6);
    statusColumn->addWidget(bar_);
    line_ = Look::label(QString(), 12, QFont::Normal, Theme::text2, status_);
    line_->setObjectName(QStringLiteral("ingest.line"));
    line_->setWordWrap(true);
    statusColumn->addWidget(line_);
    problems_ = new QPlainTextEdit(status_);
    problems_->setObjectName(QStringLiteral("ingest.problems"));
    problems_->setReadOnly(true);  // file names from the card: plain text only
    problems_->setFont(Look::font(11, QFont::Normal, true));
    problems_->setMaximumHeight(90);
    problems_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    statusColumn->addWidget(problems_);
    ejectLine_ = Look::label(QString(), 12, QFont::Normal, Theme::text2, status_);
    ejectLine_->setObjectName(QStringLiteral("ingest.eject.message"));
    statusColumn->addWidget(ejectLine_);
    column->addWidget(status_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    const auto button = [&](StyledButton::Look look, const QString& title, const QString& name) {
        auto* b = new StyledButton(look, 30, title, this);
        b->setObjectName(name);
        buttons->addWidget(b);
        return b;
    };
    // All five buttons share one row, but refresh() shows two at most: Cancel and Import, then
    // Stop alone, then Close and, if there is a folder to open, the culling button.
    cancel_ = button(StyledButton::Look::secondary, QStringLiteral("Cancel"), QStringLiteral("sheet.cancel"));
    stop_ = button(StyledButton::Look::secondary, QStringLiteral("Stop"), QStringLiteral("ingest.stop"));
    close_ = button(StyledButton::Look::secondary, QStringLiteral("Close"), QStringLiteral("sheet.close"));
    cull_ =
        button(StyledButton::Look::primary, QStringLiteral("Cull the imported photos"), QStringLiteral("ingest.cull"));
    import_ = button(StyledButton::Look::primary, QStringLiteral("Import"), QStringLiteral("ingest.import"));
    column->addLayout(buttons);
    connect(cancel_, &QAbstractButton::clicked, this, [this] { dismiss_(); });
    connect(close_, &QAbstractButton::clicked, this, [this] { dismiss_(); });
    // Only asks the run to end. The sheet stays in its copying state until the run returns and
    // finished() is called, so Close does not appear before that.
    connect(stop_, &QAbstractButton::clicked, this, [this] { progress_->cancel(); });
    connect(cull_, &QAbstractButton::clicked, this, [this] { cull(); });
    connect(import_, &QAbstractButton::clicked, this, [this] { start(); });

    // The stored settings, each written back as soon as its control changes.
    primaryField_->setPath(settings.stringValue(primaryKey).value_or(QString()));
    backupField_->setPath(settings.stringValue(backupKey).value_or(QString()));
    useBackup_->setChecked(settings.boolValue(useBackupKey).value_or(false));
    // The default, one folder per day, applies only when the settings hold no value for the
    // pattern.
    folderPattern_->setText(settings.stringValue(folderPatternKey).value_or(QStringLiteral("{yyyy}-{MM}-{dd}")));
    namePattern_->setText(settings.stringValue(namePatternKey).value_or(QStringLiteral("{name}")));
    skipExisting_->setChecked(settings.boolValue(skipKey).value_or(true));
    verify_->setChecked(settings.boolValue(verifyKey).value_or(true));
    eject_->setChecked(settings.boolValue(ejectKey).value_or(false));
    sourceField_->setPath(source_.value_or(QString()));
    // Connected after the boxes were filled, so that opening the sheet does not write defaults
    // into the settings or call refresh() halfway through. The key is captured by value because
    // the handler outlives this constructor.
    const auto storeFlag = [this](QCheckBox* box, const QString& key) {
        connect(box, &QCheckBox::toggled, this, [this, key](bool on) {
            settings_.set(key, on);
            refresh();
        });
    };
    storeFlag(useBackup_, useBackupKey);
    storeFlag(skipExisting_, skipKey);
    storeFlag(verify_, verifyKey);
    storeFlag(eject_, ejectKey);
    connect(folderPattern_, &QLineEdit::textChanged, this, [this](const QString& text) {
        settings_.set(folderPatternKey, text);
        refresh();
    });
    connect(namePattern_, &QLineEdit::textChanged, this, [this](const QString& text) {
        settings_.set(namePatternKey, text);
        refresh();
    });
    // The sheet is the receiver, so Qt queues the call to its thread if the run emits the signal
    // from another one, and drops the connection when the sheet goes.
    connect(progress_.get(), &IngestProgress::changed, this, [this] { refresh(); });
    refresh();
}

// The running flag is shared beyond this sheet. Once the sheet is gone its QPointer is null and
// finished() is not called, so the flag has to be cleared here or it would stay set.
IngestSheet::~IngestSheet() {
    // Only Stop ends a copy the user started. The sheet is not dismissed
    // while it copies; should the window go all the same, the run keeps its
    // own hold on the progress and copies to the end.
    if (running_)
        SheetWork::shared().setRunning(false);
}

// The leading :: is needed because the parameter has the same name as the function and hides it.
void IngestSheet::setFolderChooser(FolderChooser chooser) {
    ::chooser() = std::move(chooser);
}

// Previews the patterns with made-up values: a photo IMG_0001, the current time, number 1 and a
// camera called "Camera". The slash is added only when the folder part is not empty, so an import
// into one folder shows just the file name.
QString IngestSheet::example(const QString& folderPattern, const QString& namePattern) {
    const QDateTime now = QDateTime::currentDateTime();
    const QString folder = Ingester::expand(folderPattern, QString(), now, 1, QStringLiteral("Camera"));
    const QString name = Ingester::expand(namePattern, QStringLiteral("IMG_0001"), now, 1, QStringLiteral("Camera"));
    return (folder.isEmpty() ? QString() : folder + QLatin1Char('/')) + name + QStringLiteral(".CR3");
}

// The first clause is there even when nothing was copied; the others appear only when they apply.
// With 120 copied and verified, 3 skipped and 2 failed it reads "120 photos copied and verified ·
// 3 already there · 2 problems".
QString IngestSheet::summary(const IngestResult& result) {
    QStringList clauses;
    clauses << QString::number(result.copied) + QStringLiteral(" photos copied") +
                   (result.verified ? QStringLiteral(" and verified") : QString());
    if (result.skipped > 0)
        clauses << QString::number(result.skipped) + QStringLiteral(" already there");
    if (result.besideDifferent > 0)
        clauses << QString::number(result.besideDifferent) +
                       QStringLiteral(" beside a different file of the same name");
    if (!result.failed.isEmpty())
        clauses << QString::number(result.failed.size()) + QStringLiteral(" problems");
    if (result.stopped)
        clauses << QStringLiteral("stopped before the end: the card is not all copied");
    return clauses.join(QStringLiteral(" \u00B7 "));
}

// The part on files and bytes is left out while the file total is zero. Later a line may read "12
// of 340 · IMG_0012 · 20 of 600 files · 1.5 GB of 42.0 GB".
QString IngestSheet::progressLine(const IngestProgress& progress) {
    QString line = QString::number(progress.done()) + QStringLiteral(" of ") + QString::number(progress.total());
    if (!progress.current().isEmpty())
        line += QStringLiteral(" \u00B7 ") + progress.current();
    if (progress.filesTotal() > 0)
        line += QStringLiteral(" \u00B7 ") + QString::number(progress.filesDone()) + QStringLiteral(" of ") +
                QString::number(progress.filesTotal()) + QStringLiteral(" files \u00B7 ") +
                sizeText(progress.bytesDone()) + QStringLiteral(" of ") + sizeText(progress.bytesTotal());
    return line;
}

QString IngestSheet::ejectMessage() const {
    return ejectLine_->text();
}

// Reads the folders from the settings and not from the fields, so a newly chosen folder must be
// stored before refresh() asks. A ticked backup without a folder blocks the import instead of
// being silently left out.
bool IngestSheet::importEnabled() const {
    const Settings& settings = settings_;
    const QString primary = settings.stringValue(primaryKey).value_or(QString());
    const QString backup = settings.stringValue(backupKey).value_or(QString());
    return source_ && !primary.isEmpty() && (!useBackup_->isChecked() || !backup.isEmpty());
}

// Unlike the two targets, the source is kept only in this sheet and is not written to the
// settings.
void IngestSheet::chooseSource() {
    if (const auto folder = ::chooser()(this, QStringLiteral("Import From"))) {
        source_ = *folder;
        sourceField_->setPath(*folder);
        refresh();
    }
}

void IngestSheet::choosePrimary() {
    if (const auto folder = ::chooser()(this, QStringLiteral("Import To"))) {
        settings_.set(primaryKey, *folder);
        primaryField_->setPath(*folder);
        refresh();
    }
}

void IngestSheet::chooseBackup() {
    if (const auto folder = ::chooser()(this, QStringLiteral("Backup Copy To"))) {
        settings_.set(backupKey, *folder);
        backupField_->setPath(*folder);
        // Ticking the box emits toggled, which stores the flag and calls refresh() at once, so the
        // folder has to be stored before this. If the box was ticked already nothing is emitted,
        // and the refresh() below does the work.
        useBackup_->setChecked(true);
        refresh();
    }
}

// The one place that decides what is visible. It works everything out afresh, so each handler only
// changes its own piece of state and then calls it.
void IngestSheet::refresh() {
    variables_->setText(variablesText + QStringLiteral(" \u00B7 e.g. ") +
                        example(folderPattern_->text(), namePattern_->text()));
    const bool done = result_.has_value();
    status_->setVisible(running_ || done);
    // QProgressBar turns into a busy animation when its range is 0 to 0, so a total of 0 becomes a
    // range of 0 to 1. The value is held within the same limit.
    bar_->setRange(0, std::max(progress_->total(), 1));
    bar_->setValue(std::min(progress_->done(), std::max(progress_->total(), 1)));
    if (running_) {
        line_->setText(progressLine(*progress_));
        colour(line_, Theme::text2);
    } else if (done) {
        line_->setText(summary(*result_));
        // Skipped photos and those copied under a new name do not count against the run; a failure
        // or an early stop does.
        colour(line_, result_->failed.isEmpty() && !result_->stopped ? Theme::ok : Theme::reject);
    }
    // Photos that met a different file of the same name are listed here too, though they are no
    // failures.
    problems_->setVisible(done && (!result_->failed.isEmpty() || !result_->differing.isEmpty()));
    ejectLine_->setVisible(!ejectLine_->text().isEmpty());
    cancel_->setVisible(!running_ && !done);
    import_->setVisible(!running_ && !done);
    import_->setEnabled(importEnabled());
    stop_->setVisible(running_);
    close_->setVisible(done && !running_);
    cull_->setVisible(done && !running_ && result_->openFolder.has_value());
    // The rows shown differ from state to state, so the sheet has to take its new height.
    adjustSize();
}

void IngestSheet::start() {
    // The button's state alone is not enough, as Return calls this directly. result_ stays set
    // after a run, so one sheet carries out one import; another needs a new sheet.
    if (!source_ || running_ || result_ || !importEnabled())
        return;
    const Settings& settings = settings_;
    // The patterns, folders and flags are copied for the run, so later edits in the sheet do not
    // change a copy under way.
    IngestOptions options;
    options.source = *source_;
    options.primary = settings.stringValue(primaryKey).value_or(QString());
    const QString backup = settings.stringValue(backupKey).value_or(QString());
    if (useBackup_->isChecked() && !backup.isEmpty())
        options.backup = backup;
    options.folderPattern = folderPattern_->text();
    // An empty name pattern falls back to the original name, as the placeholder suggests. An empty
    // folder pattern is passed on, since it has a meaning of its own.
    options.namePattern = namePattern_->text().isEmpty() ? QStringLiteral("{name}") : namePattern_->text();
    options.skipExisting = skipExisting_->isChecked();
    options.verify = verify_->isChecked();
    options.settings = &settings_;
    running_ = true;
    SheetWork::shared().setRunning(true);
    result_.reset();
    // The marks the run reads from the card's store file must be current.
    commands_.flushStore();
    // Taken at the start, because the box can still be toggled while the copy runs.
    const bool eject = eject_->isChecked();
    refresh();

    // The worker gets its own hold on the progress but only a weak pointer to the sheet, so
    // closing the window neither frees the progress under the run nor leaves it with a dangling
    // sheet.
    QPointer<IngestSheet> self(this);
    std::shared_ptr<IngestProgress> progress = progress_;
    Background::run(WorkQueue::imports, [self, options, progress, eject] {
        IngestResult result = Ingester::run(options, *progress);
        // The pointer is tested on the main thread, where the sheet lives and is destroyed. The
        // lambda is mutable because a const capture could only be copied into finished(), not
        // moved.
        MainThread::post([self, result = std::move(result), eject]() mutable {
            if (self)
                self->finished(std::move(result), eject);
        });
    });
}

// Runs on the main thread after each run, stopped ones included. Failures come first in the list
// of problems, followed by the photos that were copied under a new name.
void IngestSheet::finished(IngestResult result, bool eject) {
    running_ = false;
    SheetWork::shared().setRunning(false);
    QStringList lines = result.failed;
    for (const QString& taken : result.differing)
        lines << taken + QStringLiteral(": held other bytes, so the card's photo was copied under a new name");
    problems_->setPlainText(lines.join(QLatin1Char('\n')));
    // From here on the argument has been moved from, so the code below reads result_ instead.
    result_ = std::move(result);
    refresh();
    // A card goes only after a whole import with nothing wrong: a stopped
    // one is not all on the disk yet.
    if (!eject || !result_->failed.isEmpty() || result_->stopped || !source_)
        return;
    ejectLine_->setText(QStringLiteral("Ejecting the card…"));
    // refresh() hides the line while it is empty, so it has to run again once the text is set.
    refresh();
    QPointer<IngestSheet> self(this);
    // The source is copied into the task, so the worker does not touch the sheet. The outcome goes
    // back through the main thread like that of the copy, and is dropped if the sheet has closed
    // meanwhile.
    Background::run(WorkQueue::imports, [self, source = *source_] {
        const CardEject::Result outcome = CardEject::eject(source);
        MainThread::post([self, outcome] {
            if (!self)
                return;
            self->ejectLine_->setText(outcome.message);
            colour(self->ejectLine_, outcome.outcome == CardEject::Outcome::failed ? Theme::reject : Theme::text2);
            self->refresh();
        });
    });
}

void IngestSheet::cull() {
    if (!result_ || !result_->openFolder)
        return;
    // Local copies, because dismissing may destroy result_ and commands_ along with the sheet.
    const QString folder = *result_->openFolder;
    const auto open = commands_.open;
    dismiss_();  // this sheet may be gone after it
    open(folder);
}

// Return does what the primary button would: import first, cull afterwards. It is accepted even
// when nothing can be done, so it does not travel on to the parent. After dismiss_() or cull()
// only the event is touched, since the sheet may be gone by then.
void IngestSheet::keyPressEvent(QKeyEvent* event) {
    const bool done = result_.has_value();
    switch (event->key()) {
        case Qt::Key_Escape:
            // While copying, the sheet stays: Stop, then Close.
            if (!running_)
                dismiss_();
            event->accept();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (running_) {
                event->accept();
                return;
            }
            if (done && result_->openFolder)
                cull();
            else if (!done)
                start();
            event->accept();
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

// Both functions hold the library by reference, not the sheet, so the library must outlive them.
// That also lets cull() call its copy of open after the sheet is dismissed.
IngestSheet::Commands IngestSheet::Commands::of(Library& library) {
    return Commands{
        .flushStore = [&library] { library.saving().flushStore(true); },
        .open = [&library](const QString& folder) { library.open(folder, false); },
    };
}

// Registers the factory for sheets of the ingest kind, so it has to run before one can be shown.
// The source that comes with the request fills the From line.
void IngestSheet::install() {
    Sheets::install(AppSheet::Kind::ingest,
                    [](Library& library, const AppSheet& sheet, std::function<void()> dismiss, QWidget* parent) {
                        return static_cast<QWidget*>(new IngestSheet(library.settings(), Commands::of(library),
                                                                     sheet.source, std::move(dismiss), parent));
                    });
}
