#pragma once
// The header's camera filter panel: narrows the shown photos by camera,
// lens, ISO, aperture, shutter time and focal length, with choices taken
// from the camera metadata of every photo of the folder.

#include "model/Meta.h"
#include "views/PanelKit.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class Library;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

class CameraFilterPanel : public PopoverPanel {
    Q_OBJECT
public:
    explicit CameraFilterPanel(Library& library, QWidget* parent = nullptr);

    using Counts = QList<QPair<QString, int>>;
    // How often each distinct name occurs, ordered by name as a file manager
    // orders file names.
    static Counts counts(const QStringList& names);

    // What the panel offers, derived from the folder's metadata.
    struct Choices {
        Counts cameras;
        Counts lenses;
        QList<double> isos;
        QList<double> apertures;  // rounded to one decimal
        QList<double> shutters;   // as read
        QList<double> focals;     // rounded to whole millimetres
        bool operator==(const Choices&) const = default;
    };
    static Choices choices(const Library& library);
    // "ƒ/2.8", "ƒ/8".
    static QString apertureText(double value);

    // For tests: the boxes of a list by name, the two choices of a row by title.
    QCheckBox* box(const QString& list, const QString& name) const;
    QComboBox* fromChoice(const QString& row) const;
    QComboBox* toChoice(const QString& row) const;
    QPushButton* resetButton() const { return reset_; }
    QLabel* readingLine() const { return reading_; }
    QLabel* shownLine() const { return shown_; }
    // The titles of the lists and rows shown, top to bottom.
    QStringList sections() const;

    void refresh();

private:
    void rebuild(const Choices& choices);
    void addList(const QString& title, const Counts& items, QSet<QString> ExifFilter::*member);
    void addRange(const QString& title, const QList<double>& values, const std::function<QString(double)>& text,
                  std::optional<double> ExifFilter::*lower, std::optional<double> ExifFilter::*upper);
    void addIsoRange(const QList<double>& values);
    void showFilter();

    Library& library_;
    QScrollArea* scroll_;
    QWidget* content_;
    QVBoxLayout* stack_;
    QPushButton* reset_;
    QLabel* reading_;
    QWidget* dynamic_;
    QVBoxLayout* dynamicStack_;
    QLabel* shown_;
    std::optional<Choices> built_;
    // What each built control shows, refreshed from the filter.
    QList<std::function<void()>> show_;
    QStringList sections_;
    QHash<QString, QCheckBox*> boxes_;  // "Camera/NAME"
    QHash<QString, QPair<QComboBox*, QComboBox*>> ranges_;
};
