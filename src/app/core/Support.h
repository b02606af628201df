#pragma once
// What the Help menu needs to reach the people who make Kelvo: the
// community page, the feedback address and the line that tells them which
// Kelvo on which system a message is about. Nothing here sends anything;
// the user's own mail program or browser does, when the user asks.

#include <QString>
#include <QUrl>

namespace Support {

QString feedbackAddress();
QUrl discordUrl();

// The version of this build, "dev" when none was given; the build number,
// "0" when none was given.
QString version();
QString build();
// The running system's name and version ("Debian GNU/Linux 12 (bookworm)").
QString systemName();
// The computer's model as its firmware names it, "Computer" when it does not.
QString model();

// "Kelvo 1.5 (42) · Debian GNU/Linux 12 (bookworm) · ThinkPad X1 Carbon".
QString systemInfo(const QString& version, const QString& build, const QString& system, const QString& model);
QString systemInfo();

// A mailto: address for the feedback address with the subject
// "Kelvo feedback" and a body of three empty lines, "---" and the
// system-information line, every character outside the unreserved ones
// percent-encoded.
QUrl feedbackUrl(const QString& systemInfo);

}  // namespace Support
