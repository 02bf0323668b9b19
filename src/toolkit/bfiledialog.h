#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>

// The file and folder dialogs of the client. Where the desktop has no
// dialog of its own, Qt's dialog opens with columns too narrow to read a
// name: these open it at a size where names and dates fit, in front of the
// window that asks.
namespace BFileDialog {

QStringList getOpenFileNames(QWidget* parent, const QString& caption, const QString& dir,
                             const QString& filter = QString());
QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                        const QString& filter = QString());
QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                        const QString& filter = QString());
QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir,
                             QFileDialog::Options options = QFileDialog::ShowDirsOnly);
// Gives a dialog built by Qt its readable size and columns; a desktop's
// own dialog is left as it is.
void prepare(QFileDialog& dialog);

} // namespace BFileDialog
