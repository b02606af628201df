// Software updates: off without a signing key (and then never on the
// network), and with one, only a correctly signed feed is offered and only a
// package that matches its signed checksum is handed over. The feeds come
// from a real HTTP server on 127.0.0.1.

#include "app/core/AppUpdater.h"
#include "app/core/UpdateSignature.h"
#include "platform/Settings.h"
#include "support/FeedServer.h"
#include "support/LibraryHarness.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using LibraryHarness::runUntil;

namespace {

// The folder exists before the constructor body runs, because members are built first, so it can
// be passed on there. It is deleted together with this struct, so whatever still writes to
// settingsFile() has to be destroyed earlier.
struct Scratch {
    QTemporaryDir dir;
    Scratch() {
        LibraryHarness::application();
        TestSupport::isolateDesktopFolders(dir);
    }
    QString settingsFile() const { return dir.filePath("settings.json"); }
};

// Both parts travel as base64, which carries the signed bytes through JSON unchanged, whatever
// line breaks or quotes they hold. The signature is not compared with the payload here, so a test
// can pair a payload with a signature that does not belong to it.
QByteArray envelope(const QByteArray& payload, const QByteArray& signature) {
    return QJsonDocument(QJsonObject{{"payload", QString::fromLatin1(payload.toBase64())},
                                     {"signature", QString::fromLatin1(signature.toBase64())}})
        .toJson();
}

// The checksum and the size are taken from the content passed in, not from what the server holds,
// so a test can describe one package and serve another. The result is the exact byte string that
// gets signed; changing its layout afterwards would break the signature.
QByteArray description(const QString& version, const QString& package, const QByteArray& content) {
    return QJsonDocument(
               QJsonObject{{"version", version},
                           {"package", package},
                           {"sha256",
                            QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex())},
                           {"size", double(content.size())},
                           {"notes", "Faster culling.\n<b>not bold</b>"}})
        .toJson(QJsonDocument::Compact);
}

// A release key, a feed server and an updater configured for both.
struct Release {
    // Members are built in this order and destroyed in reverse: settings needs the path from
    // scratch, and the folder has to outlive the settings file's owner.
    Scratch scratch;
    UpdateSignature::KeyPair key = *UpdateSignature::generate();
    FeedServer server;
    Settings settings{scratch.settingsFile()};
    // 20 bytes repeated 1000 times, so 20,000 bytes. The tests for a mismatched package and for
    // bad signatures repeat this text literally and have to be changed along with it.
    QByteArray package = QByteArray("kelvo package bytes ").repeated(1000);
    QStringList handedOver;

    Release() {
        // The address comes from the running server, so it can be stored only once both members
        // exist.
        settings.set(AppUpdater::feedKey, server.url("/feed.json").toString());
        server.serve("/kelvo_99.0.0_amd64.deb", package);
    }
    // Signs the very bytes it wraps, so what it serves is a valid feed. Tests that need a bad one
    // call envelope() themselves and serve the result under the same path.
    void publish(const QByteArray& payload) { server.serve("/feed.json", envelope(payload, sign(payload))); }
    QByteArray sign(const QByteArray& payload) const { return *UpdateSignature::sign(key.privateKey, payload); }
    // The public key goes in through the constructor, in base64, and not through the settings. The
    // installer only records the path and reports success, so no package is really installed. It
    // captures this, so the Release has to outlive the updater; the tests declare r before u for
    // that reason.
    std::unique_ptr<AppUpdater> updater() {
        auto u = std::make_unique<AppUpdater>(settings, QString::fromLatin1(key.publicKey.toBase64()));
        u->setInstaller([this](const QString& file) {
            handedOver.append(file);
            return true;
        });
        return u;
    }
    // Connects before starting the check, so that a signal sent during the call itself is counted
    // too. The result is that of the wait, not of the check: a check that ends in failure still
    // returns true, and callers look at result() for the outcome.
    static bool check(AppUpdater& u) {
        int finished = 0;
        QObject::connect(&u, &AppUpdater::checkFinished, &u, [&finished] { ++finished; });
        u.checkForUpdates();
        return runUntil([&] { return finished > 0; });
    }
    // Works like check(), for an install that is expected to end, well or badly. Where no install
    // may begin, the tests call install() directly and let the event loop run for a fixed time
    // instead of waiting for a signal.
    static bool install(AppUpdater& u) {
        int finished = 0;
        QObject::connect(&u, &AppUpdater::installFinished, &u, [&finished] { ++finished; });
        u.install();
        return runUntil([&] { return finished > 0; });
    }
};

// Hidden files are listed as well, so a partial download kept under a dotted name would show up. A
// folder that does not exist gives an empty list, which counts as nothing downloaded.
QStringList downloaded(const AppUpdater& u) {
    return QDir(u.downloadFolder()).entryList(QDir::Files | QDir::Hidden);
}

}  // namespace

TEST(Updater, SignatureVerifiesOnlyItsOwnData) {
    const auto key = UpdateSignature::generate();
    const auto other = UpdateSignature::generate();
    // Both results are optional, so they are tested before they are dereferenced.
    ASSERT_TRUE(key && other);
    EXPECT_EQ(key->publicKey.size(), 32);
    const QByteArray signature = *UpdateSignature::sign(key->privateKey, "feed");
    // The sizes 32 and 64 give the cut lengths below their meaning: left(63) and left(31) are each
    // one byte short, and even that must be refused.
    EXPECT_EQ(signature.size(), 64);
    EXPECT_TRUE(UpdateSignature::verify(key->publicKey, "feed", signature));
    EXPECT_FALSE(UpdateSignature::verify(key->publicKey, "feeD", signature));
    EXPECT_FALSE(UpdateSignature::verify(other->publicKey, "feed", signature));
    EXPECT_FALSE(UpdateSignature::verify(key->publicKey, "feed", signature.left(63)));
    EXPECT_FALSE(UpdateSignature::verify(key->publicKey.left(31), "feed", signature));
    // Empty key and empty signature must not verify as a matching pair.
    EXPECT_FALSE(UpdateSignature::verify({}, "feed", {}));
}

// Without a usable key updates are off: nothing can be switched on and no
// request is ever made, even with a feed that would answer.
TEST(Updater, OffWithoutAKeyAndNeverAsks) {
    // The last case is valid base64 that decodes to 31 bytes, one short of a public key, so
    // decoding alone is not enough for a key to be usable.
    const struct {
        const char* what;
        QString key;
    } cases[] = {
        {"none", {}},
        {"blanks", "   "},
        {"not base64", "not base64 at all!"},
        {"too short", QString::fromLatin1(QByteArray(31, 'k').toBase64())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        FeedServer server;
        Settings settings(scratch.settingsFile());
        settings.set(AppUpdater::feedKey, server.url("/feed.json").toString());
        // The feed address and the automatic setting are both in place, so the key is the one
        // thing that can keep updates off.
        settings.set(AppUpdater::automaticKey, true);
        AppUpdater updater(settings, c.key);
        EXPECT_FALSE(updater.updatesOn());
        EXPECT_FALSE(updater.canCheck());
        EXPECT_FALSE(updater.checksAutomatically());
        // The setting was stored as true above; switching it on through the updater must not get
        // past the absent key either.
        updater.setChecksAutomatically(true);
        EXPECT_FALSE(updater.checksAutomatically());
        updater.checkForUpdates();
        updater.install();
        // Lets the event loop run, so that a request started in the background would reach the
        // counters before they are read.
        LibraryHarness::runFor(100);
        // Counted at both ends: by the updater, and by the server, which would also notice a
        // request the updater failed to count.
        EXPECT_EQ(updater.requestCount(), 0);
        EXPECT_EQ(server.requests(), 0);
        EXPECT_EQ(updater.result(), AppUpdater::Result::none);
    }
}

// The key is the build's: a key written into the settings file, with a feed
// signed by it, turns nothing on, or whatever can write that file could have
// any package installed.
TEST(Updater, AKeyInTheSettingsFileTurnsNothingOn) {
    Release r;
    // The feed is correctly signed and describes the served package, so the source of the key is
    // all that stands in the way.
    r.publish(description("99.0.0", "kelvo_99.0.0_amd64.deb", r.package));
    r.settings.set("updatePublicKey", QString::fromLatin1(r.key.publicKey.toBase64()));
    r.settings.set(AppUpdater::automaticKey, true);
    // If the build did carry a key, updates could be on for a reason that has nothing to do with
    // the settings, and the expectations below would prove nothing.
    ASSERT_TRUE(AppUpdater::buildPublicKey().isEmpty()) << "the test build carries no key";
    // No key argument here, unlike in Release::updater().
    AppUpdater updater(r.settings);
    EXPECT_FALSE(updater.updatesOn());
    updater.checkForUpdates();
    // Both ways into a check are tried, the user's and the schedule's.
    updater.scheduledCheck();
    LibraryHarness::runFor(100);
    EXPECT_EQ(r.server.requests(), 0);
}

TEST(Updater, SignedFeedIsOfferedAndItsPackageHandedOver) {
    Release r;
    r.publish(description("99.0.0", "kelvo_99.0.0_amd64.deb", r.package));
    auto u = r.updater();
    ASSERT_TRUE(u->updatesOn());
    EXPECT_TRUE(u->canCheck());
    EXPECT_EQ(u->requestCount(), 0);  // nothing at start

    ASSERT_TRUE(Release::check(*u));
    EXPECT_EQ(u->result(), AppUpdater::Result::offered);
    ASSERT_TRUE(u->offer());
    EXPECT_EQ(u->offer()->version, "99.0.0");
    EXPECT_EQ(u->offer()->package, r.server.url("/kelvo_99.0.0_amd64.deb"));  // relative to the feed
    EXPECT_EQ(u->resultText(), "Kelvo 99.0.0 is available; you have " + AppUpdater::currentVersion() + ".");
    EXPECT_TRUE(u->canCheck());
    EXPECT_EQ(r.server.hits("/feed.json"), 1);
    EXPECT_TRUE(r.handedOver.isEmpty());  // nothing before the user asks

    ASSERT_TRUE(Release::install(*u));
    EXPECT_EQ(u->result(), AppUpdater::Result::installed);
    // An ASSERT, because the following lines index the list.
    ASSERT_EQ(r.handedOver.size(), 1);
    EXPECT_EQ(QFileInfo(r.handedOver[0]).fileName(), "kelvo_99.0.0_amd64.deb");
    // Compares the whole content, so the file has to be still there after the installer has
    // returned.
    EXPECT_EQ(TestSupport::readAll(r.handedOver[0]), r.package);
    // One request for the feed and one for the package.
    EXPECT_EQ(u->requestCount(), 2);
}

// Whatever is wrong with the feed's signature, nothing is offered and so
// nothing can be downloaded or installed.
TEST(Updater, BadlySignedFeedsOfferNothing) {
    // Describes the same bytes that Release serves, so the signature is the only thing wrong in
    // the cases that wrap it.
    const QByteArray good =
        description("99.0.0", "kelvo_99.0.0_amd64.deb", QByteArray("kelvo package bytes ").repeated(1000));
    const auto stranger = UpdateSignature::generate();
    // Each case is a function of the Release because every Release generates its own key, so a
    // signature cannot be prepared before one exists.
    const struct {
        const char* what;
        std::function<QByteArray(const Release&)> feed;
    } cases[] = {
        {"signed by another key",
         [&](const Release&) { return envelope(good, *UpdateSignature::sign(stranger->privateKey, good)); }},
        {"description changed after signing",
         [&](const Release& r) {
             // Replaces both occurrences, in the version and in the package name, with text of
             // equal length. The signature stays that of the unchanged description.
             QByteArray changed = good;
             changed.replace("99.0.0", "99.0.1");
             return envelope(changed, r.sign(good));
         }},
        {"signature cut short", [&](const Release& r) { return envelope(good, r.sign(good).left(40)); }},
        {"no signature",
         [&](const Release&) {
             return QJsonDocument(QJsonObject{{"payload", QString::fromLatin1(good.toBase64())}}).toJson();
         }},
        {"signature not base64",
         [&](const Release&) {
             return QJsonDocument(QJsonObject{{"payload", QString::fromLatin1(good.toBase64())}, {"signature", "%%%%"}})
                 .toJson();
         }},
        {"unsigned description", [&](const Release&) { return good; }},
        {"not JSON", [&](const Release&) { return QByteArray("<html>captive portal</html>"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Release r;
        r.server.serve("/feed.json", c.feed(r));
        auto u = r.updater();
        ASSERT_TRUE(Release::check(*u));
        EXPECT_EQ(u->result(), AppUpdater::Result::failed);
        // All seven cases, down to a page that is not JSON, come to this one message.
        EXPECT_EQ(u->resultText(), "The update feed is not signed with Kelvo's key. Nothing was installed.");
        EXPECT_FALSE(u->offer());
        // With no offer there is nothing to install, so the count below stays at 1, the feed's own
        // request.
        u->install();
        LibraryHarness::runFor(100);
        EXPECT_EQ(u->requestCount(), 1);
        EXPECT_EQ(r.server.hits("/kelvo_99.0.0_amd64.deb"), 0);
        EXPECT_TRUE(r.handedOver.isEmpty());
        EXPECT_TRUE(downloaded(*u).isEmpty());
        // A failed check does not block the next one.
        EXPECT_TRUE(u->canCheck());
    }
}

// A signed feed whose package is not the one it describes: the download is
// thrown away and nothing is handed over.
TEST(Updater, PackageNotMatchingItsSignedChecksumIsDropped) {
    // The served sizes are 23,000, 19,980 and 20,020 bytes, against the 20,000 in the signed
    // description.
    const struct {
        const char* what;
        QByteArray served;
    } cases[] = {
        {"other bytes", QByteArray("tampered package bytes ").repeated(1000)},
        {"cut short", QByteArray("kelvo package bytes ").repeated(999)},
        {"longer", QByteArray("kelvo package bytes ").repeated(1001)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Release r;
        r.publish(description("99.0.0", "kelvo_99.0.0_amd64.deb", r.package));
        // Has to come after the Release is built, since its constructor serves the matching
        // package under this same path.
        r.server.serve("/kelvo_99.0.0_amd64.deb", c.served);
        auto u = r.updater();
        ASSERT_TRUE(Release::check(*u));
        ASSERT_EQ(u->result(), AppUpdater::Result::offered);
        // A refused package ends the install as well, so installFinished arrives and the failure
        // is read from result().
        ASSERT_TRUE(Release::install(*u));
        EXPECT_EQ(u->result(), AppUpdater::Result::failed);
        EXPECT_TRUE(r.handedOver.isEmpty());
        EXPECT_TRUE(downloaded(*u).isEmpty()) << downloaded(*u).join(", ").toStdString();
    }
}

TEST(Updater, WhatAChecksComesTo) {
    // An empty text marks the case whose message ends in details of the failed request; there just
    // the beginning is compared. The current version is asked for rather than written out, so
    // these cases hold for each new release.
    const struct {
        const char* what;
        QString version;
        bool serveFeed;
        AppUpdater::Result result;
        QString text;
    } cases[] = {
        {"same version", AppUpdater::currentVersion(), true, AppUpdater::Result::upToDate,
         "Kelvo " + AppUpdater::currentVersion() + " is the newest version available."},
        {"older version", "0.0.1", true, AppUpdater::Result::upToDate,
         "Kelvo " + AppUpdater::currentVersion() + " is the newest version available."},
        {"no version", "", true, AppUpdater::Result::failed, "The update feed's description is incomplete."},
        {"feed missing", "99.0.0", false, AppUpdater::Result::failed, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Release r;
        // Without this the server has no feed to give and the request itself fails. The feed
        // without a version, by contrast, is correctly signed and fails on its content.
        if (c.serveFeed)
            r.publish(description(c.version, "kelvo.deb", r.package));
        auto u = r.updater();
        ASSERT_TRUE(Release::check(*u));
        EXPECT_EQ(u->result(), c.result);
        if (!c.text.isEmpty())
            EXPECT_EQ(u->resultText(), c.text);
        else
            EXPECT_TRUE(u->resultText().startsWith("The update feed could not be read: "))
                << u->resultText().toStdString();
        EXPECT_FALSE(u->offer());
    }
}

TEST(Updater, AutomaticChecksAreKept) {
    Release r;
    {
        auto u = r.updater();
        EXPECT_FALSE(u->checksAutomatically());  // never on the network unasked
        u->setChecksAutomatically(true);
        EXPECT_TRUE(u->checksAutomatically());
    }
    // Writes pending changes to disk, as the second Settings object reads the file and not this
    // one's memory.
    r.settings.flush();
    Settings reread(r.scratch.settingsFile());
    EXPECT_EQ(reread.boolValue(AppUpdater::automaticKey), true);
    // Needs the key again: without one, checksAutomatically() is false whatever the file says.
    AppUpdater again(reread, QString::fromLatin1(r.key.publicKey.toBase64()));
    EXPECT_TRUE(again.checksAutomatically());
    again.setChecksAutomatically(false);
    EXPECT_FALSE(again.checksAutomatically());
    EXPECT_EQ(again.requestCount(), 0);
}

// The schedule's quiet check: only with automatic checks on, at most daily,
// and it speaks up only for an offer.
TEST(Updater, ScheduledChecksAreDailyAndOnlyWhenAutomatic) {
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    // 25 hours back, an hour past the daily limit, so the time the test takes cannot tip the
    // result.
    const QString yesterday = QDateTime::currentDateTimeUtc().addSecs(-25 * 3600).toString(Qt::ISODate);
    // The request count is the total after two looks where one is due: "never checked" asks once,
    // and its second look adds nothing. A time that cannot be read is treated like no check at
    // all.
    const struct {
        const char* what;
        bool automatic;
        QString lastCheck;
        int requests;
    } cases[] = {
        {"off", false, "", 0},
        {"never checked", true, "", 1},
        {"checked a day ago", true, yesterday, 1},
        {"checked just now", true, now, 0},
        {"last check unreadable", true, "soon", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Release r;
        r.publish(description("99.0.0", "kelvo_99.0.0_amd64.deb", r.package));
        r.settings.set(AppUpdater::automaticKey, c.automatic);
        // An empty text leaves the setting absent instead of storing an empty time.
        if (!c.lastCheck.isEmpty())
            r.settings.set(AppUpdater::lastCheckKey, c.lastCheck);
        auto u = r.updater();
        QList<bool> finished;
        // The signal's flag is kept, since a scheduled check has to report false, meaning the user
        // did not ask.
        QObject::connect(u.get(), &AppUpdater::checkFinished, u.get(), [&](bool user) { finished.append(user); });
        u->scheduledCheck();
        if (c.requests) {
            // The first check has to finish before the second look, or that look could be held
            // back by a running check and not by the stored time.
            ASSERT_TRUE(runUntil([&] { return !finished.isEmpty(); }));
            EXPECT_EQ(finished, QList<bool>{false});
            EXPECT_EQ(u->result(), AppUpdater::Result::offered);
            // The next look finds today's check.
            u->scheduledCheck();
        }
        LibraryHarness::runFor(100);
        EXPECT_EQ(u->requestCount(), c.requests);
        EXPECT_EQ(r.server.requests(), c.requests);
    }
}

TEST(Updater, AnOversizedFeedIsRefused) {
    Release r;
    const QByteArray payload = description("99.0.0", "kelvo.deb", r.package);
    QJsonObject big = QJsonDocument::fromJson(envelope(payload, r.sign(payload))).object();
    // The padding sits beside the signed payload, so the signature stays valid and size is the
    // only reason to refuse. The padding alone is feedLimit characters long, and the rest of the
    // envelope takes the document over the limit.
    big["padding"] = QString(int(AppUpdater::feedLimit), u'x');
    r.server.serve("/feed.json", QJsonDocument(big).toJson());
    auto u = r.updater();
    ASSERT_TRUE(Release::check(*u));
    EXPECT_EQ(u->result(), AppUpdater::Result::failed);
    EXPECT_FALSE(u->offer());
}
