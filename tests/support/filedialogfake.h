#pragma once

// Answers the uploader's file dialogs in tests: installed while it lives,
// it records what was asked and gives the answers set beforehand. The
// optional action runs while a dialog is "open", as a nested event loop
// would let other calls in.
#include "filedialogprovider.h"

#include <functional>

class FileDialogFake : public FileDialogProvider
{
public:
    FileDialogFake() { install(this); }
    ~FileDialogFake() override { install(nullptr); }

    QStringList files;
    QString folder;
    std::function<void()> whileOpen;
    // "files <start folder>" and "folder <ShowDirsOnly 0|1>", one per dialog.
    QStringList asked;
    QString caption;

    QStringList getOpenFileNames(QWidget*, const QString& title, const QString& dir) override
    {
        asked << QStringLiteral("files ") + dir;
        caption = title;
        runWhileOpen();
        return files;
    }
    QString getExistingDirectory(QWidget*, const QString& title, const QString&,
                                 QFileDialog::Options options) override
    {
        asked << QStringLiteral("folder %1").arg(options.testFlag(QFileDialog::ShowDirsOnly));
        caption = title;
        runWhileOpen();
        return folder;
    }

private:
    void runWhileOpen()
    {
        if (auto action = std::exchange(whileOpen, {}))
            action();
    }
};
