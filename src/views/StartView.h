#pragma once
// The start screen (drop zone, memory cards, recent folders, key hints) and
// the two indicators of a folder being read: the card over the dimmed window
// and the badge in the header bar.

#include "views/CommonWidgets.h"

#include <QStringList>
#include <QWidget>

class Library;
class QLabel;
class QVBoxLayout;

class StartView : public QWidget {
    Q_OBJECT
public:
    explicit StartView(Library& library, QWidget* parent = nullptr);

    // The ten (key, label) hints of the footer, from the library's key map.
    static ShortcutFooter::Items hints(const Library& library);
    const QStringList& cards() const { return cards_; }
    ShortcutFooter* footer() const { return footer_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshCards();
    void rebuildLists();

    Library& library_;
    QStringList cards_;
    QWidget* lists_ = nullptr;
    QVBoxLayout* listsLayout_ = nullptr;
    ShortcutFooter* footer_ = nullptr;
};

// The card shown over the dimmed window while a folder's first photos are found.
class LoadingView : public QWidget {
    Q_OBJECT
public:
    explicit LoadingView(Library& library, QWidget* parent = nullptr);
    QString countText() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Library& library_;
    QLabel* count_ = nullptr;
};

// "Reading… 1,234 photos · 12 folders" with a stop button, while the photos stream in.
class LoadingBadge : public QWidget {
    Q_OBJECT
public:
    explicit LoadingBadge(Library& library, QWidget* parent = nullptr);
    QString text() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Library& library_;
    QLabel* label_ = nullptr;
};
