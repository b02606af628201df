#include "app/ui/MainWindow.h"

#include "model/FolderTree.h"
#include "model/Theme.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPalette>
#include <QSplitter>
#include <QStyleFactory>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtConcurrent>

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Kelvo"));
    resize(1440, 900);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    status_ = new QLabel(tr("Open a folder: kelvo FOLDER"), central);
    status_->setTextFormat(Qt::PlainText);
    layout->addWidget(status_);

    auto* split = new QSplitter(central);
    folders_ = new QTreeWidget(split);
    folders_->setHeaderLabels({tr("Folder"), tr("Photos")});
    photos_ = new QTreeWidget(split);
    photos_->setRootIsDecorated(false);
    photos_->setHeaderLabels({tr("Name"), tr("Kinds"), tr("Folder"), tr("Size")});
    photos_->setUniformRowHeights(true);
    split->setStretchFactor(1, 3);
    layout->addWidget(split, 1);
    setCentralWidget(central);
}

void MainWindow::applyDarkLook(QApplication& app) {
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette p;
    p.setColor(QPalette::Window, Theme::window);
    p.setColor(QPalette::WindowText, Theme::text);
    p.setColor(QPalette::Base, Theme::panel);
    p.setColor(QPalette::AlternateBase, Theme::control);
    p.setColor(QPalette::Text, Theme::text);
    p.setColor(QPalette::PlaceholderText, Theme::text2);
    p.setColor(QPalette::Button, Theme::control);
    p.setColor(QPalette::ButtonText, Theme::text);
    p.setColor(QPalette::Highlight, Theme::pick);
    p.setColor(QPalette::HighlightedText, Theme::pickInk);
    p.setColor(QPalette::ToolTipBase, Theme::bar);
    p.setColor(QPalette::ToolTipText, Theme::text);
    p.setColor(QPalette::Mid, Theme::border);
    p.setColor(QPalette::Dark, Theme::viewer);
    p.setColor(QPalette::Light, Theme::controlBorder);
    p.setColor(QPalette::Disabled, QPalette::Text, Theme::text2);
    p.setColor(QPalette::Disabled, QPalette::WindowText, Theme::text2);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, Theme::text2);
    app.setPalette(p);
}

void MainWindow::openFromArguments(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a.startsWith(u'-'))
            continue;
        if (QFileInfo(a).isDir()) {
            openFolder(QFileInfo(a).absoluteFilePath());
            return;
        }
    }
}

void MainWindow::openFolder(const QString& folder) {
    status_->setText(tr("Reading %1 …").arg(QDir::toNativeSeparators(folder)));
    auto* watcher = new QFutureWatcher<PhotoScanner::Result>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, folder] {
        showResult(folder, watcher->result());
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run([folder] { return PhotoScanner::scan(folder); }));
}

void MainWindow::showResult(const QString& folder, const PhotoScanner::Result& result) {
    const QList<Photo> photos = SortOrderOps::apply(SortOrder::folder, result.photos, {});
    status_->setText(tr("%1 — %n photo(s)", nullptr, int(photos.size()))
                         .arg(QDir::toNativeSeparators(folder)));
    setWindowTitle(QStringLiteral("Kelvo — %1").arg(QFileInfo(folder).fileName()));

    folders_->clear();
    QHash<QString, QTreeWidgetItem*> rows;
    for (const FolderNode& node : FolderNode::tree(photos, QFileInfo(folder).fileName(), true)) {
        QTreeWidgetItem* parent = node.ancestors.isEmpty() ? nullptr : rows.value(node.ancestors.last());
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(folders_);
        item->setText(0, node.name);
        item->setText(1, QString::number(node.count));
        rows.insert(node.path, item);
    }
    folders_->expandAll();
    folders_->header()->resizeSections(QHeaderView::ResizeToContents);

    photos_->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(photos.size());
    const QLocale locale;
    for (const Photo& p : photos)
        items.append(new QTreeWidgetItem({p.name, p.kinds, p.folder, locale.formattedDataSize(p.totalBytes)}));
    photos_->addTopLevelItems(items);
    photos_->header()->resizeSections(QHeaderView::ResizeToContents);
}
