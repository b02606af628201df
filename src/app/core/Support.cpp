/*
 * Builds the texts and links for contacting the makers from compile-time values and facts read
 * from the system. Each lookup has a fallback, so the information line has no empty version, build
 * or model. systemInfo() without arguments gathers the four parts and passes them to the overload
 * that only joins them; feedbackUrl() takes the finished line and puts it into a mail link.
 */
#include "app/core/Support.h"

#include <QFile>
#include <QSysInfo>

namespace Support {

QString feedbackAddress() {
    return QStringLiteral("feedback@kelvo.app");
}

QUrl discordUrl() {
    return QUrl(QStringLiteral("https://discord.gg/kelvo"));
}

QString version() {
#ifdef KELVO_VERSION
    const QString v = QStringLiteral(KELVO_VERSION);
    if (!v.isEmpty())
        return v;
#endif
    return QStringLiteral("dev");
}

QString build() {
#ifdef KELVO_BUILD
    const QString b = QStringLiteral(KELVO_BUILD);
    if (!b.isEmpty())
        return b;
#endif
    return QStringLiteral("0");
}

QString systemName() {
    const QString pretty = QSysInfo::prettyProductName().trimmed();
    return pretty.isEmpty() ? QSysInfo::kernelType() + u' ' + QSysInfo::kernelVersion() : pretty;
}

QString model() {
    QFile file(QStringLiteral("/sys/class/dmi/id/product_name"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("Computer");
    // A firmware string is short; anything past a line is not the name.
    const QByteArray bytes = file.read(256);
    // Cuts at the first newline, or keeps all the bytes when there is none. A name of nothing but
    // white space becomes empty in the next step and gives "Computer".
    QString name = QString::fromUtf8(bytes.left(bytes.indexOf('\n') < 0 ? bytes.size() : bytes.indexOf('\n')));
    name = name.simplified();
    return name.isEmpty() ? QStringLiteral("Computer") : name;
}

QString systemInfo(const QString& version, const QString& build, const QString& system, const QString& model) {
    return QStringLiteral("Kelvo ") + version + QStringLiteral(" (") + build + QStringLiteral(") · ") + system +
           QStringLiteral(" · ") + model;
}

QString systemInfo() {
    return systemInfo(version(), build(), systemName(), model());
}

QUrl feedbackUrl(const QString& systemInfo) {
    const QByteArray subject = QUrl::toPercentEncoding(QStringLiteral("Kelvo feedback"));
    // Encoded before the link is put together, since a raw "&" or newline in the system line would
    // break the query apart. The lead-in becomes "%0A%0A%0A---%0A", and the "·" becomes "%C2%B7".
    const QByteArray body = QUrl::toPercentEncoding(QStringLiteral("\n\n\n---\n") + systemInfo);
    return QUrl::fromEncoded(
        "mailto:" + QUrl::toPercentEncoding(feedbackAddress(), "@") + "?subject=" + subject + "&body=" + body,
        QUrl::StrictMode);
}

}  // namespace Support
