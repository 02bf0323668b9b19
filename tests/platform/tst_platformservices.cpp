// The service registry, the fakes, and the D-Bus calls and system facts of
// the Linux backends (built and read, never sent).
#include "fakes.h"
#include "linuxbackends.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace Platform;

class TstPlatformServices : public QObject
{
    Q_OBJECT

private slots:
    void registryInstallsAndRestores()
    {
        // With no fakes installed, the registry answers with the Linux backends.
        Elevation* backend = elevation();
        QVERIFY(backend);
        QVERIFY(dynamic_cast<PkexecElevation*>(backend));
        QVERIFY(dynamic_cast<LogindPower*>(power()));
        QVERIFY(dynamic_cast<XdgAutostartLoginItem*>(loginItem()));
        {
            FakePlatform fakes;
            QCOMPARE(elevation(), static_cast<Elevation*>(&fakes.elevation));
            QCOMPARE(power(), static_cast<Power*>(&fakes.power));
            QCOMPARE(userLauncher(), static_cast<UserLauncher*>(&fakes.userLauncher));
            QCOMPARE(loginItem(), static_cast<LoginItem*>(&fakes.loginItem));
            QCOMPARE(fileManager(), static_cast<FileManager*>(&fakes.fileManager));
            QCOMPARE(systemInfo(), static_cast<SystemInfo*>(&fakes.systemInfo));
            QCOMPARE(storage(), static_cast<Storage*>(&fakes.storage));
            QCOMPARE(defaultApplications(), static_cast<DefaultApplications*>(&fakes.defaultApplications));
            // The fake answers 0 and logs the method name instead of reaching logind.
            QCOMPARE(power()->suspend(), 0);
            QCOMPARE(fakes.power.calls, QStringList{"Suspend"});
        }
        // The very same backend object comes back, not a new one.
        QCOMPARE(elevation(), backend);
        QVERIFY(dynamic_cast<LogindPower*>(power()));
        QVERIFY(dynamic_cast<LinuxStorage*>(storage()));
    }

    void logindCalls_data()
    {
        QTest::addColumn<QString>("method");
        QTest::newRow("power off") << "PowerOff";
        QTest::newRow("sleep") << "Suspend";
    }
    void logindCalls()
    {
        QFETCH(QString, method);
        // This only builds the message; nothing is sent on the bus.
        const QDBusMessage m = logindPowerMessage(method);
        QCOMPARE(m.type(), QDBusMessage::MethodCallMessage);
        QCOMPARE(m.service(), QString("org.freedesktop.login1"));
        QCOMPARE(m.path(), QString("/org/freedesktop/login1"));
        QCOMPARE(m.interface(), QString("org.freedesktop.login1.Manager"));
        QCOMPARE(m.member(), method);
        // Each method gets a single argument, true.
        QCOMPARE(m.arguments(), QVariantList{true});
    }

    void xdgMimeArguments()
    {
        // Argument list for xdg-mime: the verb, the desktop entry, then each MIME type in the
        // order given.
        QCOMPARE(xdgMimeDefaultArguments("vantorkiv.desktop", {"audio/mpeg", "audio/ogg"}),
                 QStringList({"default", "vantorkiv.desktop", "audio/mpeg", "audio/ogg"}));
    }

    // A desktop entry the desktop cannot find is never made the default:
    // the answer says so, and the tool is not started.
    void defaultApplicationNeedsItsEntry_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::newRow("not installed") << "vantorkiv.desktop";
        // A path is refused just like an entry that is not installed.
        QTest::newRow("a path") << "../../etc/vantorkiv.desktop";
        // So is a name without .desktop.
        QTest::newRow("no desktop entry") << "vantorkiv";
    }
    void defaultApplicationNeedsItsEntry()
    {
        QFETCH(QString, entry);
        QTemporaryDir empty;
        // Saved so the environment can be put back at the end. The null check below tells an unset
        // variable from an empty one.
        const QByteArray home = qgetenv("XDG_DATA_HOME"), dirs = qgetenv("XDG_DATA_DIRS");
        // Both search places point at one empty folder, so no desktop entry can be found.
        qputenv("XDG_DATA_HOME", empty.path().toLocal8Bit());
        qputenv("XDG_DATA_DIRS", empty.path().toLocal8Bit());
        XdgMimeDefaultApplications backend;
        QObject context;
        int answers = 0;
        bool ok = true;
        QString error;
        backend.setDefault(entry, {"audio/mpeg"}, &context, [&](bool yes, const QString& why) {
            ++answers;
            ok = yes;
            error = why;
        });
        // The answer never comes inside setDefault; it arrives through the event loop.
        QCOMPARE(answers, 0);
        // QTRY_COMPARE runs the event loop until the single answer arrives or the wait times out.
        QTRY_COMPARE(answers, 1);
        QVERIFY(!ok);
        // The reason names the entry that was missing.
        QVERIFY2(error.contains(entry), qPrintable(error));
        // Nothing is left parented to context, so no helper object outlives the refusal.
        QVERIFY(context.findChildren<QObject*>().isEmpty());
        const QList<QPair<const char*, QByteArray>> saved = {{"XDG_DATA_HOME", home},
                                                             {"XDG_DATA_DIRS", dirs}};
        for (const auto& v : saved) {
            // qgetenv gives a null array for an unset variable. Such a variable is unset again
            // rather than set to empty.
            if (v.second.isNull())
                qunsetenv(v.first);
            else
                qputenv(v.first, v.second);
        }
    }

    void fileManagerCall()
    {
        // A path with a space, a hash and a non-ASCII letter.
        const QDBusMessage m = fileManagerShowItemsMessage("/home/u/My Files/a#1 é.txt");
        QCOMPARE(m.service(), QString("org.freedesktop.FileManager1"));
        QCOMPARE(m.path(), QString("/org/freedesktop/FileManager1"));
        QCOMPARE(m.interface(), QString("org.freedesktop.FileManager1"));
        QCOMPARE(m.member(), QString("ShowItems"));
        QCOMPARE(m.arguments().size(), 2);
        // One file URL, percent-encoded from UTF-8: a space is %20, # is %23 and é is %C3%A9.
        QCOMPARE(m.arguments().at(0).toStringList(),
                 QStringList{"file:///home/u/My%20Files/a%231%20%C3%A9.txt"});
        // The second argument, the startup id, is empty.
        QCOMPARE(m.arguments().at(1).toString(), QString());
    }

    void kernelRelease_data()
    {
        QTest::addColumn<QByteArray>("release");
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<int>("patch");
        // Reading stops at the first non-digit after the numbers: 6.1.0-13-amd64 gives 6, 1 and 0.
        QTest::newRow("debian") << QByteArray("6.1.0-13-amd64") << 6 << 1 << 0;
        QTest::newRow("three numbers") << QByteArray("5.15.133") << 5 << 15 << 133;
        // A missing patch number is 0.
        QTest::newRow("two numbers") << QByteArray("6.8-rc1") << 6 << 8 << 0;
        // Numbers past the third are ignored.
        QTest::newRow("four numbers") << QByteArray("4.19.12.7") << 4 << 19 << 12;
        // With no leading number, every part stays 0.
        QTest::newRow("garbage") << QByteArray("abc") << 0 << 0 << 0;
        QTest::newRow("empty") << QByteArray() << 0 << 0 << 0;
    }
    void kernelRelease()
    {
        QFETCH(QByteArray, release);
        const KernelVersion v = parseKernelRelease(release);
        QTEST(v.major, "major");
        QTEST(v.minor, "minor");
        QTEST(v.patch, "patch");
    }

    void runningKernelHasAVersion()
    {
        LinuxSystemInfo info;
        // The running kernel's own release parses to a major version above 0.
        QVERIFY(info.kernelVersion().major > 0);
    }

    // The running system's boot id has the shape the fake answers, and stays
    // the same while the system runs.
    void runningSystemHasABootId()
    {
        LinuxSystemInfo info;
        const QByteArray id = info.bootId();
        // 36 characters: 32 lowercase hex digits in groups of 8-4-4-4-12, plus 4 dashes.
        QCOMPARE(id.size(), 36);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}$"))
                    .match(QString::fromLatin1(id))
                    .hasMatch());
        // A second read gives the same id.
        QCOMPARE(info.bootId(), id);
        FakeSystemInfo fake;
        // The fake's id has the same length, so code sized for one suits the other.
        QCOMPARE(fake.bootId().size(), id.size());
    }

    void storageSpace()
    {
        QTemporaryDir dir;
        LinuxSystemInfo info;
        quint64 free = 0, total = 0;
        // Succeeds on an existing folder, and free is never above total.
        QVERIFY(info.storageSpace(dir.path(), &free, &total));
        QVERIFY(total > 0);
        QVERIFY(free <= total);
        free = 0;
        // total may be null.
        QVERIFY(info.storageSpace(dir.path(), &free, nullptr));
        // free may not be null: a null free pointer makes the call fail.
        QVERIFY(!info.storageSpace(dir.path(), nullptr, &total));
        // A folder that does not exist fails.
        QVERIFY(!info.storageSpace(dir.path() + "/no/such/folder", &free, &total));
    }

    // The system's syncs and attributes answer 0 or the errno.
    void linuxStorage()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("f"));
        QVERIFY(TestFiles::writeAll(path, "bytes"));
        LinuxStorage storage;
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(fd >= 0);
        // Success is 0; a failure comes back as its errno value, as the next checks show.
        QCOMPARE(storage.syncData(fd), 0);
        // startWriteback returns nothing, so it is only called here.
        storage.startWriteback(fd);
        QCOMPARE(storage.syncFolder(dir.path()), 0);
        // A missing folder gives ENOENT.
        QCOMPARE(storage.syncFolder(dir.filePath(QStringLiteral("none"))), ENOENT);
        // An invalid descriptor gives EBADF.
        QCOMPARE(storage.syncData(-1), EBADF);
        // The temporary folder's file system may not support user attributes, so both outcomes are
        // accepted.
        const int set = storage.setAttribute(fd, "user.vantorkiv.test", "v");
        if (set == 0) {
            char value[8] = {};
            // Reads back one byte, the length of "v".
            QCOMPARE(::fgetxattr(fd, "user.vantorkiv.test", value, sizeof value), ssize_t(1));
            // An fd of -1 together with a path removes the attribute by name.
            QCOMPARE(storage.removeAttribute(-1, path, "user.vantorkiv.test"), 0);
            // A second removal, this time by descriptor, finds nothing and gives ENODATA.
            QCOMPARE(storage.removeAttribute(fd, QString(), "user.vantorkiv.test"), ENODATA);
        } else {
            QVERIFY(set == ENOTSUP || set == EOPNOTSUPP);
        }
        ::close(fd);
        // In memory only where the file system says so: the kernel's own
        // file systems and a missing folder are not.
        QVERIFY(!storage.isMemoryBacked(QStringLiteral("/proc")));
        // A missing folder is never memory-backed.
        QVERIFY(!storage.isMemoryBacked(dir.filePath(QStringLiteral("none"))));
        struct statfs fs = {};
        // Compared with statfs's own answer, so the check holds whether or not /dev/shm is tmpfs
        // on this system.
        QCOMPARE(::statfs("/dev/shm", &fs) == 0 && fs.f_type == TMPFS_MAGIC,
                 storage.isMemoryBacked(QStringLiteral("/dev/shm")));
    }

    // The system's calls that make, name and move files answer 0 or the
    // errno: never over an existing name where they promise not to.
    void linuxStorageNamesFiles()
    {
        QTemporaryDir dir;
        LinuxStorage storage;
        const QString a = dir.filePath(QStringLiteral("a")), b = dir.filePath(QStringLiteral("b"));
        int fd = -1;
        // createFile makes a new file and hands its descriptor back through fd.
        QCOMPARE(storage.createFile(a, &fd), 0);
        QVERIFY(fd >= 0);
        QVERIFY(::write(fd, "a", 1) == 1);
        ::close(fd);
        // An existing name gives EEXIST and leaves fd at -1.
        QCOMPARE(storage.createFile(a, &fd), EEXIST);
        QCOMPARE(fd, -1);
        QVERIFY(TestFiles::writeAll(b, "b"));
        const int noReplace = storage.renameNoReplace(a, b);
        // Either refusal is accepted; in both cases b must stay untouched, as checked below.
        QVERIFY2(noReplace == EEXIST || noReplace == EINVAL, qPrintable(QString::number(noReplace)));
        // A hard link never replaces an existing name.
        QCOMPARE(storage.hardLink(a, b), EEXIST);
        // b still holds its own byte after both refusals.
        QCOMPARE(TestFiles::readAll(b), QByteArray("b"));
        // A plain rename does replace b, which now holds a's content.
        QCOMPARE(storage.rename(a, b), 0);
        QCOMPARE(TestFiles::readAll(b), QByteArray("a"));
        // A file system without hard links answers EPERM.
        const int link = storage.hardLink(b, a);
        QVERIFY2(link == 0 || link == EPERM, qPrintable(QString::number(link)));
        // Either way, only the file now at b remains, under the name a. It is either renamed back,
        // or its second name b is removed.
        if (link != 0)
            QCOMPARE(storage.rename(b, a), 0);
        else
            QCOMPARE(storage.removeName(b), 0);
        // b is gone in both branches.
        QCOMPARE(storage.removeName(b), ENOENT);
        QByteArray value;
        const int read = storage.readAttribute(a, "user.vantorkiv.none", &value);
        // A missing attribute gives ENODATA, or ENOTSUP where the file system has no user
        // attributes.
        QVERIFY2(read == ENODATA || read == ENOTSUP, qPrintable(QString::number(read)));
        // The missing file b gives ENOENT.
        QCOMPARE(storage.readAttribute(b, "user.vantorkiv.none", &value), ENOENT);
        // A file without a name, named only where no file is.
        if (storage.makeUnnamedFile(dir.path(), &fd) == 0) {
            // Naming never replaces: a exists, so the answer is EEXIST.
            QCOMPARE(storage.nameUnnamedFile(fd, a), EEXIST);
            // b was removed above, so naming succeeds there.
            QCOMPARE(storage.nameUnnamedFile(fd, b), 0);
            ::close(fd);
            QVERIFY(QFileInfo(b).isFile());
        }
    }

    // The fake refuses what the test says, as a file system without those
    // calls, and runs the others as the system does.
    void fakeStorageRefusesAsAFolderWithoutLinks()
    {
        QTemporaryDir dir;
        FakeStorage disk;
        // From here the fake refuses unnamed files, attributes, no-replace renames and hard links.
        // It gives the errors a file system without them would give.
        disk.actAsFolderWithoutLinks();
        const QString a = dir.filePath(QStringLiteral("a")), b = dir.filePath(QStringLiteral("b"));
        int fd = -1;
        QCOMPARE(disk.makeUnnamedFile(dir.path(), &fd), EOPNOTSUPP);
        // createFile still works.
        QCOMPARE(disk.createFile(a, &fd), 0);
        QCOMPARE(disk.setAttribute(fd, "user.vantorkiv.test", "v"), ENOTSUP);
        ::close(fd);
        QByteArray value;
        QCOMPARE(disk.readAttribute(a, "user.vantorkiv.test", &value), ENOTSUP);
        QCOMPARE(disk.removeAttribute(-1, a, "user.vantorkiv.test"), ENOTSUP);
        QCOMPARE(disk.renameNoReplace(a, b), EINVAL);
        QCOMPARE(disk.hardLink(a, b), EPERM);
        // The refused link created nothing.
        QVERIFY(!QFileInfo::exists(b));
        QCOMPARE(disk.rename(a, b), 0);
        // Renames now fail with EIO; refusing with 0 below lifts this again.
        disk.refuse(FakeStorage::Rename, EIO);
        QCOMPARE(disk.rename(b, a), EIO);
        disk.refuse(FakeStorage::Rename, 0);
        QCOMPARE(disk.rename(b, a), 0);
        QCOMPARE(disk.removeName(a), 0);
        // The log holds one line per call, in order, with names reduced to the file name. A " ->
        // errno" suffix appears only on failures.
        QCOMPARE(
            disk.fileCalls(),
            (QStringList{
                QStringLiteral("makeUnnamed %1 -> %2").arg(QFileInfo(dir.path()).fileName()).arg(EOPNOTSUPP),
                QStringLiteral("create a"), QStringLiteral("renameNoReplace a b -> %1").arg(EINVAL),
                QStringLiteral("link a b -> %1").arg(EPERM), QStringLiteral("rename a b"),
                QStringLiteral("rename b a -> %1").arg(EIO), QStringLiteral("rename b a"),
                QStringLiteral("remove a")}));
    }

    // The fake disk keeps what a sync covered and nothing else: a rename and
    // a new file without a sync of their folder are gone after the cut, the
    // bytes written after a file's sync too; an attribute set at once stays,
    // one set after the cut never came.
    void fakeStorageKeepsWhatASyncCovered()
    {
        QTemporaryDir dir;
        const QString kept = dir.filePath(QStringLiteral("kept"));
        QVERIFY(TestFiles::writeAll(kept, "before"));
        FakeStorage disk;
        // The fake tracks the folder from here on, when kept already holds "before".
        disk.watch(dir.path());

        // A file synced, named in a synced folder, then written on.
        const QString synced = dir.filePath(QStringLiteral("synced"));
        QVERIFY(TestFiles::writeAll(synced, "covered"));
        int fd = ::open(QFile::encodeName(synced).constData(), O_RDWR | O_APPEND | O_CLOEXEC);
        QVERIFY(fd >= 0);
        // A data sync, then a folder sync: both synced's bytes and its name count as kept.
        QCOMPARE(disk.syncData(fd), 0);
        QCOMPARE(disk.syncFolder(dir.path()), 0);
        // Appended after the sync, so lost at the cut.
        QVERIFY(::write(fd, " and lost", 9) == 9);
        // Set before the cut, so it stays. notes is false where the file system has no user
        // attributes.
        const bool notes = disk.setAttribute(fd, "user.vantorkiv.test", "early") == 0;
        // Renamed and written without a sync of the folder or the bytes.
        QVERIFY(QFile::rename(kept, dir.filePath(QStringLiteral("moved"))));
        QVERIFY(TestFiles::writeAll(dir.filePath(QStringLiteral("moved")), "changed"));
        QVERIFY(TestFiles::writeAll(dir.filePath(QStringLiteral("new")), "never synced"));

        // After the cut, calls still answer 0 but no longer reach the kept state.
        disk.cutPower();
        QVERIFY(disk.isPowerCut());
        QCOMPARE(disk.syncFolder(dir.path()), 0);
        QCOMPARE(disk.setAttribute(fd, "user.vantorkiv.test", "late"), 0);
        // syncedBytes gives the bytes the last sync covered, without the appended text.
        QCOMPARE(disk.syncedBytes(synced), QByteArray("covered"));
        // restore turns the folder back into its kept state.
        QVERIFY(disk.restore());
        QVERIFY(!disk.isPowerCut());

        // moved and new vanish, and kept is back under its old name.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
                 (QStringList{QStringLiteral("kept"), QStringLiteral("synced")}));
        QCOMPARE(TestFiles::readAll(kept), QByteArray("before"));
        QCOMPARE(TestFiles::readAll(synced), QByteArray("covered"));
        if (notes) {
            char value[8] = {};
            QCOMPARE(::lgetxattr(QFile::encodeName(synced).constData(), "user.vantorkiv.test", value,
                                 sizeof value),
                     ssize_t(5));
            QCOMPARE(QByteArray(value), QByteArray("early"));
        }
        ::close(fd);
    }
};

QTEST_GUILESS_MAIN(TstPlatformServices)
#include "tst_platformservices.moc"
