/*
 * Dialogs are reached through one static slot. instance returns the installed provider, or else a
 * function-local default whose methods forward to BFileDialog. Installing null restores that
 * default, and the slot never owns what it points to.
 */
#include "filedialogprovider.h"

#include "bfiledialog.h"

namespace {

FileDialogProvider*& installed()
{
    static FileDialogProvider* provider = nullptr;
    return provider;
}

} // namespace

QStringList FileDialogProvider::getOpenFileNames(QWidget* parent, const QString& caption, const QString& dir)
{
    return BFileDialog::getOpenFileNames(parent, caption, dir);
}

QString FileDialogProvider::getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir,
                                                 QFileDialog::Options options)
{
    return BFileDialog::getExistingDirectory(parent, caption, dir, options);
}

FileDialogProvider* FileDialogProvider::instance()
{
    static FileDialogProvider platform;
    return installed() ? installed() : &platform;
}

void FileDialogProvider::install(FileDialogProvider* provider)
{
    installed() = provider;
}
