#include "checks/CheckModes.h"
#include "support/TestSupport.h"

#include <QProcess>

#include <gtest/gtest.h>

TEST(CheckModeDispatch, FirstFlagInTableOrderWins) {
    using CheckModes::requestedFlag;
    EXPECT_EQ(CheckModes::flags().size(), 13);
    EXPECT_EQ(requestedFlag({"kelvo", "--xmptest", "--bench", "/x"}), "--bench");
    EXPECT_EQ(requestedFlag({"kelvo", "--storetest", "--videotest"}), "--videotest");
    EXPECT_EQ(requestedFlag({"kelvo", "/photos"}), std::nullopt);
    // Whole arguments only: no prefixes, values or other cases.
    EXPECT_EQ(requestedFlag({"kelvo", "--bench=/x", "--BENCH", "--benchmark", "-bench"}), std::nullopt);
    EXPECT_EQ(CheckModes::argumentsAfter({"k", "--exportflow", "/a", "/b", "--verbose"}, "--exportflow"),
              (QStringList{"/a", "/b"}));
}

TEST(CheckModeDispatch, RealBinaryReportsModesThatAreNotBuiltYet) {
    // Modes land one by one; until then each says so and fails.
    for (const QString& flag : CheckModes::flags()) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        p.setProcessEnvironment(env);
        p.start(TestSupport::kelvoBinary(), {flag});
        ASSERT_TRUE(p.waitForFinished(60000)) << qPrintable(flag);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        if (!out.startsWith("Kelvo: "))
            continue;  // a built mode; its own test checks it
        EXPECT_EQ(out, QString("Kelvo: %1 is not available in this build\n").arg(flag));
        EXPECT_EQ(p.exitCode(), 1) << qPrintable(flag);
    }
}
