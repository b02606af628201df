/*
 * Runs a modal folder dialog and hands the confirmed folder to the library.
 */
#include "views/OpenPanel.h"

#include "library/Library.h"

#include <QDir>
#include <QFileDialog>

namespace OpenPanel {

void run(QWidget* parent, Library& library) {
    QFileDialog dialog(parent, QStringLiteral("Choose a folder or memory card with photos"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // Qt's own dialog: the desktop's does not take the button text.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Cull"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QStringList chosen = dialog.selectedFiles();
    // selectedFiles returns a list even in directory mode, so its size is checked before front is
    // read. cleanPath turns "/photos/trip/" into "/photos/trip".
    if (chosen.size() == 1)
        library.open(QDir::cleanPath(chosen.front()), false);
}

}  // namespace OpenPanel
