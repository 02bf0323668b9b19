#pragma once
// What the clipboard suites share: a paused uploader window logged in to the
// stand-in, its rows, the bytes the stand-in stored, and the name dialog
// answered as a user answers it.

#include "uploaderfixture.h"

#include "blineedit.h"
#include "inputfilenamedialog.h"
#include "netreqfilelist.h"
#include "uploadtools.h"

#include <QApplication>
#include <QClipboard>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace ClipboardFixture {

using namespace UploaderFixture;

// Answers the next name dialog: looks at it, types the name as a user types
// it, and presses the button of the role.
inline void answerName(const QString& name, std::function<void(InputFileNameDialog*)> inspect = {},
                       QDialogButtonBox::ButtonRole role = QDialogButtonBox::AcceptRole)
{
    ModalBox::answer(role, [name, inspect](QDialog* d) {
        auto* dialog = qobject_cast<InputFileNameDialog*>(d);
        QVERIFY(dialog);
        if (inspect)
            inspect(dialog);
        dialog->lineEdit()->selectAll();
        QTest::keyClicks(dialog->lineEdit(), name);
    });
}

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class ClipboardSuite : public ProtoSuite
{
protected:
    std::unique_ptr<TestUploader> _window;
    QTemporaryDir _data;

    // The suite's folders and the stand-in; false when they cannot be had.
    bool startSuite()
    {
        if (!_data.isValid())
            return false;
        AppInfo::datalocation = _data.filePath(QStringLiteral("data"));
        AppInfo::cachelocation = _data.filePath(QStringLiteral("cache/"));
        QDir().mkpath(AppInfo::datalocation);
        if (!startService()) {
            qWarning("%s", qPrintable(_svc.errorString()));
            return false;
        }
        return true;
    }

    // Leaves no window, queue, temporary file or clipboard content behind.
    void endCase()
    {
        _window.reset();
        QFile::remove(AppInfo::datalocation + QStringLiteral("/queue-upload-1.ini"));
        QDir(UploadTools::temporaryFolder()).removeRecursively();
        UploadTools::setSaveFileNameFunction({});
        QApplication::clipboard()->clear();
        tearDownCase();
    }

    TestUploader* start(const QVariantMap& settings = QVariantMap())
    {
        QVariantMap all = settings;
        all.insert(QStringLiteral("uploader/global-pause"), true);
        setUpCase(all);
        ProbeProto* proto = loggedIn();
        if (!proto || !QTest::qWaitFor([proto] { return proto->isQueuingPossible(); }, 20000))
            return nullptr;
        _window.reset(new TestUploader);
        _window->resize(400, 500);
        _window->setNetProtoKiv(proto);
        _window->loggedChanged(true);
        _window->setCurrentFolder(demoUploadsFolder());
        return _window.get();
    }

    static NetReqFileList rows(TestUploader* w) { return w->view()->_fileModel->list(); }

    // The bytes the stand-in stored for the uploaded file.
    QByteArray stored(qint64 fileId)
    {
        const QString path = storedPath(fileId);
        return path.isEmpty() ? QByteArray() : readAll(path);
    }

    // Lets the paused queue run and waits until every row is uploaded.
    bool uploadAll(TestUploader* w)
    {
        _conf->ini()->set("uploader", "global-pause", false);
        w->runner()->slotAvailable();
        return QTest::qWaitFor(
            [w] {
                for (const NetReqFile& item : rows(w))
                    if (item.state() != NetReqFile::Transmited)
                        return false;
                return !rows(w).isEmpty();
            },
            60000);
    }
};

} // namespace ClipboardFixture
