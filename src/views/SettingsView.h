#pragma once
// The content of the settings window: a row of tabs, each a page of its own,
// and the pieces of the grouped form the pages are made of. The pages of
// other features plug in by tag, either made by a maker installed before the
// window is built or added afterwards.

#include <QHash>
#include <QString>
#include <QWidget>

#include <functional>

class AppUpdater;
class Library;
class QCheckBox;
class QLabel;
class QTabWidget;
class QVBoxLayout;

class SettingsView : public QWidget {
    Q_OBJECT
public:
    using PageMaker = std::function<QWidget*(Library& library)>;
    // Makes the page of a tag ("shortcuts", "frame", "metadata") for every
    // settings window built afterwards; without one, the tab says that the
    // feature is not in this build. An empty maker takes the tag's away.
    static void installPage(const QString& tag, PageMaker maker);

    SettingsView(Library& library, AppUpdater& updater, QWidget* parent = nullptr);

    // Adds a tab after the others; a tag that is there already has its page
    // replaced in place (the old page is deleted).
    void addTab(const QString& tag, const QString& title, const QString& symbol, QWidget* page);
    QWidget* page(const QString& tag) const;
    QStringList tags() const;
    QString title(const QString& tag) const;

    // The tag of the tab shown; an unknown tag changes nothing.
    QString tab() const;
    void setTab(const QString& tag);
    QTabWidget* tabWidget() const { return tabs_; }

    // The tab bar and the pages, 520 × 640 points.
    static constexpr int pageWidth = 520;
    static constexpr int pageHeight = 640;

signals:
    void tabChanged(const QString& tag);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void takeFrameRequest();
    QWidget* placeholder(const QString& text);

    Library& library_;
    QTabWidget* tabs_;
    QStringList tags_;
};

// The grouped form of the settings pages: sections with a title over a
// framed group of rows, toggles whose help text sits below their title, and
// notes in the caption style.
namespace SettingsForm {
// A section added to `form`; its rows go into the returned layout.
QVBoxLayout* section(QVBoxLayout* form, const QString& title);
// A toggle titled `title`, with `help` below it in the caption style when
// given; its object name is the title, so that tests and the state report
// find it.
QCheckBox* toggle(QVBoxLayout* section, const QString& title, const QString& help = {});
// A line of its own in the caption font and the secondary text colour.
QLabel* note(QVBoxLayout* section, const QString& text);
}  // namespace SettingsForm
