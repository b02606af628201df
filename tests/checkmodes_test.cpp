/*
 * Checks how a command line selects a check mode, first through the lookup functions alone and
 * then by starting the real application binary and judging its exit code and output.
 */
#include "checks/CheckModes.h"
#include "support/TestSupport.h"

#include <QProcess>

#include <gtest/gtest.h>

TEST(CheckModeDispatch, FirstFlagInTableOrderWins) {
    using CheckModes::requestedFlag;
    EXPECT_EQ(CheckModes::flags().size(), 13);
    // "--xmptest" is typed first, yet "--bench" is chosen, so the position on the command line
    // does not decide.
    EXPECT_EQ(requestedFlag({"kelvo", "--xmptest", "--bench", "/x"}), "--bench");
    EXPECT_EQ(requestedFlag({"kelvo", "--storetest", "--videotest"}), "--videotest");
    EXPECT_EQ(requestedFlag({"kelvo", "/photos"}), std::nullopt);
    // Whole arguments only: no prefixes, values or other cases.
    EXPECT_EQ(requestedFlag({"kelvo", "--bench=/x", "--BENCH", "--benchmark", "-bench"}), std::nullopt);
    // Only the two paths come back: the mode's own flag and the later "--verbose" are both left
    // out.
    EXPECT_EQ(CheckModes::argumentsAfter({"k", "--exportflow", "/a", "/b", "--verbose"}, "--exportflow"),
              (QStringList{"/a", "/b"}));
}

TEST(CheckModeDispatch, RealBinaryRunsAModeWithoutADisplay) {
    // No display and no platform named: the mode picks the offscreen one itself.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    p.setProcessEnvironment(env);
    p.start(TestSupport::kelvoBinary(), {"--xmptest"});
    // Exit status, exit code and output are final only once the process has ended, so a timeout
    // stops the test here.
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << qPrintable(out) << p.readAllStandardError().constData();
    EXPECT_TRUE(out.contains("PASS")) << qPrintable(out);
}
