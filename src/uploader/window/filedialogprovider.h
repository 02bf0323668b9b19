#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>

class QWidget;

// The way the uploader reaches the platform's file dialogs. Both are modal
// and run a nested event loop. Tests install their own answers.
class FileDialogProvider
{
public:
    virtual ~FileDialogProvider() = default;

    // The files chosen, or none.
    virtual QStringList getOpenFileNames(QWidget* parent, const QString& caption, const QString& dir);
    // The folder chosen, or an empty text.
    virtual QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir,
                                         QFileDialog::Options options);

    // The provider in use: the installed one, else the platform's dialogs.
    static FileDialogProvider* instance();
    // Null goes back to the platform's dialogs. The caller keeps ownership.
    static void install(FileDialogProvider* provider);
};
