/*
 * Builds each dialog as Qt's own QFileDialog with the mode the call needs, and gives it a readable
 * size and columns through prepare. It then runs the dialog in front of the caller's top-level
 * window through BWindow::execInFront and returns the chosen paths. Calls that return one path
 * take the first entry, or an empty string on cancel or when nothing was chosen.
 */
#include "bfiledialog.h"

#include "bwindow.h"

#include <QHeaderView>
#include <QTreeView>

namespace BFileDialog {

namespace {

// The chosen entries of a dialog run in front of its window; none when it
// was cancelled.
QStringList run(QFileDialog& dialog, QWidget* parent)
{
    prepare(dialog);
    // The parent's top-level window, not the parent widget itself, is the one the dialog stays in
    // front of.
    if (BWindow::execInFront(&dialog, parent ? parent->window() : nullptr) != QDialog::Accepted)
        return QStringList();
    return dialog.selectedFiles();
}

QString first(const QStringList& chosen)
{
    return chosen.isEmpty() ? QString() : chosen.first();
}

} // namespace

void prepare(QFileDialog& dialog)
{
    // Grows the dialog to at least 780×460 and never shrinks it. Example: 600×500 becomes 780×500.
    dialog.resize(dialog.size().expandedTo(QSize(780, 460)));
    // Only a dialog built from Qt's widgets has this child view; any other dialog keeps its own
    // layout.
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!tree)
        return;
    // The name column takes the room; size, type and date fit their text.
    QHeaderView* header = tree->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    // Every column after the first (the name column) fits its text.
    for (int i = 1; i < header->count(); ++i)
        header->setSectionResizeMode(i, QHeaderView::ResizeToContents);
}

QStringList getOpenFileNames(QWidget* parent, const QString& caption, const QString& dir,
                             const QString& filter)
{
    QFileDialog dialog(parent, caption, dir, filter);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    return run(dialog, parent);
}

QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    QFileDialog dialog(parent, caption, dir, filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    return first(run(dialog, parent));
}

QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    QFileDialog dialog(parent, caption, dir, filter);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    return first(run(dialog, parent));
}

QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir,
                             QFileDialog::Options options)
{
    QFileDialog dialog(parent, caption, dir);
    dialog.setFileMode(QFileDialog::Directory);
    // Replaces the dialog's options entirely; the default is ShowDirsOnly.
    dialog.setOptions(options);
    return first(run(dialog, parent));
}

} // namespace BFileDialog
