#pragma once
// Real memory cards for the tests: FAT card images on loop devices, mounted
// where removable media are mounted. Attaching and mounting needs root; the
// callers skip with the reason make() gives where it cannot be done.

#include "library/CardState.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>
#include <iostream>
#include <utility>

namespace CardImages {

struct Run {
    bool ok = false;
    QString output;
};

inline Run run(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return {false, program + QStringLiteral(" did not finish")};
    }
    return {p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, QString::fromLocal8Bit(p.readAll()).trimmed()};
}

// A folder of this test's own under /media, where automounters put removable
// media; removed with whatever mount points were made in it.
class MediaPlace {
public:
    MediaPlace() {
        madeMedia_ = !QFileInfo::exists("/media") && QDir().mkpath("/media");
        QByteArray pattern = "/media/kelvo-test-XXXXXX";
        if (::mkdtemp(pattern.data()))
            path_ = QString::fromLocal8Bit(pattern);
    }
    ~MediaPlace() {
        if (path_.isEmpty())
            return;
        // Only empty folders go: a mount that could not be undone keeps its files.
        for (const QString& name : QDir(path_).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            QDir(path_).rmdir(name);
        QDir().rmdir(path_);
        if (madeMedia_)
            QDir().rmdir("/media");
    }
    const QString& path() const { return path_; }
    QString at(const QString& name) const { return path_ + '/' + name; }

private:
    QString path_;
    bool madeMedia_ = false;
};

// A FAT card image on a loop device, filled while mounted aside; mounted and
// unmounted by the test, and let go (unmounted, detached) however the test
// ends.
class CardImage {
public:
    // Empty when ready, else why it cannot be made here. The image is FAT,
    // as cameras write cards; a kernel without the FAT driver (some
    // containers) gets an ext2 image, which the card test treats alike.
    QString make(const QString& label, const QStringList& files) {
        if (!dir_.isValid())
            return QStringLiteral("no temporary folder");
        const QString mkfs = QStandardPaths::findExecutable("mkfs.vfat", {"/usr/sbin", "/sbin", "/usr/bin"});
        if (mkfs.isEmpty())
            return QStringLiteral("mkfs.vfat (dosfstools) is not installed");
        QString why = attach({mkfs, "-n", label}, "vfat");
        if (why.contains("unknown filesystem type")) {
            run("losetup", {"--detach", std::exchange(device_, QString())});
            const QString ext2 = QStandardPaths::findExecutable("mkfs.ext2", {"/usr/sbin", "/sbin", "/usr/bin"});
            if (ext2.isEmpty())
                return why;
            std::cout << "[   NOTE   ] no FAT driver in this kernel: an ext2 image stands in for the card\n";
            why = attach({ext2, "-q", "-F", "-L", label}, "ext2");
        }
        if (!why.isEmpty())
            return why;
        // Mounted outside the places of removable media, an image is no card.
        const QString aside = dir_.filePath("aside");
        asideWasCard_ = CardState::isMemoryCard(aside);
        for (const QString& file : files)
            TestSupport::writeFile(aside, file, TestSupport::readAll(photo_));
        return unmount() ? QString() : QStringLiteral("cannot unmount the image");
    }

    QString mount(const QString& point) {
        QDir().mkpath(point);
        const Run r = run("mount", {"-t", type_, device_, point});
        if (!r.ok)
            return QStringLiteral("cannot mount a loop device here (") + r.output + ')';
        mountedAt_ = point;
        return {};
    }
    bool unmount() {
        if (mountedAt_.isEmpty())
            return true;
        if (!run("umount", {mountedAt_}).ok)
            return false;
        mountedAt_.clear();
        return true;
    }
    bool asideWasCard() const { return asideWasCard_; }

    ~CardImage() {
        if (!mountedAt_.isEmpty() && !unmount())
            run("umount", {"--lazy", mountedAt_});
        if (!device_.isEmpty())
            run("losetup", {"--detach", device_});
    }

private:
    // A fresh image made by the command, attached and mounted aside.
    QString attach(QStringList mkfs, const QString& type) {
        const QString image = dir_.filePath("card.img");
        QFile::remove(image);
        QFile f(image);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(16 << 20))
            return QStringLiteral("cannot write the card image");
        f.close();
        const QString program = mkfs.takeFirst();
        if (const Run r = run(program, mkfs << image); !r.ok)
            return program + QStringLiteral(" failed: ") + r.output;
        const Run attached = run("losetup", {"--find", "--show", image});
        if (!attached.ok || !attached.output.startsWith("/dev/"))
            return QStringLiteral("no loop device to attach the image to (") + attached.output + ')';
        device_ = attached.output;
        type_ = type;
        return mount(dir_.filePath("aside"));
    }

    QTemporaryDir dir_;
    QString device_;
    QString type_;
    QString mountedAt_;
    bool asideWasCard_ = false;
    QString photo_ = TestSupport::fixture("jpeg/camera/Canon EOS D60.jpg");
};

}  // namespace CardImages
