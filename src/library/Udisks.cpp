/*
 * Asks the udisks2 service about drives, and unmounts and ejects them, with blocking calls on the
 * system bus. The public functions check running first and give their fallback when the bus or the
 * service is missing. A kernel name is turned into the path of a block object, whose Drive
 * property leads to the drive object with the flags and methods. Mount changes come the other way,
 * as signals to a Listener that gathers them before it calls back.
 */
#include "library/Udisks.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QTimer>
#include <QVariantMap>

namespace {

const QString service = QStringLiteral("org.freedesktop.UDisks2");
const QString root = QStringLiteral("/org/freedesktop/UDisks2");
const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
// Milliseconds for one property read, not for a whole lookup, which may make several.
constexpr int answerMs = 1000;

bool running(const QDBusConnection& bus) {
    // interface() is null without a connection, so it is tested before the call through it.
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(service);
    return registered.isValid() && registered.value();
}

std::optional<QVariant> property(const QDBusConnection& bus, const QString& path, const QString& interface,
                                 const QString& name) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, properties, QStringLiteral("Get"));
    call << interface << name;
    const QDBusMessage reply = bus.call(call, QDBus::Block, answerMs);
    // An error reply, a timeout and an empty answer all end up as nothing; callers can't tell them
    // apart.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    // Get wraps its value in a D-Bus variant; it is unwrapped here so that callers can ask for the
    // path or the bool directly.
    return reply.arguments().front().value<QDBusVariant>().variant();
}

// udisks names objects by the kernel name with everything but ASCII letters,
// digits and "_" written as "_" and two hex digits.
QString objectName(const QString& kernelName) {
    QString out;
    // Works on UTF-8 bytes, so a character outside ASCII gives several escapes. "dm-0" becomes
    // "dm_2d0", and "_" itself becomes "_5f", which keeps it distinct from the start of an escape.
    for (const char c : kernelName.toUtf8()) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            out += QLatin1Char(c);
        else
            out += QStringLiteral("_%1").arg(uchar(c), 2, 16, QLatin1Char('0'));
    }
    return out;
}

// Receives the bus signals; changes arriving together (a mount touches
// several objects) make one call.
class Listener : public QObject {
    Q_OBJECT
public:
    Listener(QObject* parent, std::function<void()> changed) : QObject(parent), changed_(std::move(changed)) {
        // Starting a running timer begins its interval again, so the call comes 50 ms after the
        // last signal: signals at 0, 20 and 40 ms make one call at 90 ms.
        timer_.setSingleShot(true);
        timer_.setInterval(50);
        connect(&timer_, &QTimer::timeout, this, [this] { changed_(); });
    }

public slots:
    void propertiesChanged(const QString& interface, const QVariantMap&, const QStringList&) {
        // The subscription covers every udisks object, so changes of other interfaces arrive here
        // too and are dropped.
        if (interface == QLatin1String("org.freedesktop.UDisks2.Filesystem"))
            timer_.start();
    }
    void objectsChanged() { timer_.start(); }

private:
    std::function<void()> changed_;
    QTimer timer_;
};

}  // namespace

namespace Udisks {

std::optional<bool> isRemovableDrive(const QString& kernelName) {
    if (kernelName.isEmpty())
        return std::nullopt;
    const QDBusConnection bus = QDBusConnection::systemBus();
    if (!running(bus))
        return std::nullopt;
    const auto drive = property(bus, root + QStringLiteral("/block_devices/") + objectName(kernelName),
                                QStringLiteral("org.freedesktop.UDisks2.Block"), QStringLiteral("Drive"));
    if (!drive)
        return std::nullopt;
    const QString drivePath = drive->value<QDBusObjectPath>().path();
    // D-Bus has no null object path; "/" stands for no drive.
    if (drivePath.isEmpty() || drivePath == QLatin1String("/"))
        return false;  // a loop device or another block device without a drive
    // A flag that can't be read counts as not set, and the first one that is set ends the reads.
    for (const char* name : {"Removable", "MediaRemovable", "Ejectable"}) {
        const auto flag =
            property(bus, drivePath, QStringLiteral("org.freedesktop.UDisks2.Drive"), QString::fromLatin1(name));
        if (flag && flag->toBool())
            return true;
    }
    return false;
}

bool watchMounts(QObject* context, std::function<void()> changed) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!running(bus))
        return false;
    // The context owns the listener, and destroying it ends the subscriptions too. A QObject can't
    // have a parent in another thread, so this must run on the context's thread.
    auto* listener = new Listener(context, std::move(changed));
    const QString manager = QStringLiteral("org.freedesktop.DBus.ObjectManager");
    // The empty path matches signals from any object, as each block device reports its own
    // changes. The slots are looked up by their text at run time, so a changed signature must be
    // changed here as well.
    bus.connect(service, QString(), properties, QStringLiteral("PropertiesChanged"), listener,
                SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    bus.connect(service, root, manager, QStringLiteral("InterfacesAdded"), listener, SLOT(objectsChanged()));
    bus.connect(service, root, manager, QStringLiteral("InterfacesRemoved"), listener, SLOT(objectsChanged()));
    return true;
}

bool isRunning() {
    return running(QDBusConnection::systemBus());
}

Result<void> unmountAndEject(const QString& kernelName) {
    const QDBusConnection bus = QDBusConnection::systemBus();
    if (kernelName.isEmpty() || !running(bus))
        return Error{QStringLiteral("the disk service (udisks2) does not run")};
    // Writing back what a card still holds in the cache can take a while.
    constexpr int unmountMs = 120000;
    const QString block = root + QStringLiteral("/block_devices/") + objectName(kernelName);
    // Sends a method whose one argument is an empty options map. A failure carries the service's
    // message, or the error's name when there is no message.
    const auto call = [&](const QString& path, const QString& interface, const QString& method,
                          int timeout) -> Result<void> {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message << QVariantMap();
        const QDBusMessage reply = bus.call(message, QDBus::Block, timeout);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return {};
        return Error{reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage()};
    };
    // The unmount comes first and its failure ends the work, so a drive whose file system is still
    // in use is neither ejected nor powered off. Past this point every return is a success.
    if (Result<void> unmounted =
            call(block, QStringLiteral("org.freedesktop.UDisks2.Filesystem"), QStringLiteral("Unmount"), unmountMs);
        !unmounted.ok())
        return unmounted;
    const auto drive = property(bus, block, QStringLiteral("org.freedesktop.UDisks2.Block"), QStringLiteral("Drive"));
    const QString drivePath = drive ? drive->value<QDBusObjectPath>().path() : QString();
    if (drivePath.isEmpty() || drivePath == QLatin1String("/"))
        return {};  // unmounted; a loop device has no drive to eject
    const QString driveInterface = QStringLiteral("org.freedesktop.UDisks2.Drive");
    const auto ejectable = property(bus, drivePath, driveInterface, QStringLiteral("Ejectable"));
    // A failed eject is not reported; it falls through to the power-off below, which a successful
    // one skips.
    if (ejectable && ejectable->toBool())
        if (call(drivePath, driveInterface, QStringLiteral("Eject"), unmountMs).ok())
            return {};
    const auto canPowerOff = property(bus, drivePath, driveInterface, QStringLiteral("CanPowerOff"));
    // Not powered off is no failure: the card is unmounted already.
    if (canPowerOff && canPowerOff->toBool())
        (void)call(drivePath, driveInterface, QStringLiteral("PowerOff"), unmountMs).ok();
    return {};  // unmounted: the card can go even when the reader stays powered
}

}  // namespace Udisks

#include "Udisks.moc"
