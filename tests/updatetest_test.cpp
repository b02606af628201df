// The --updatetest mode as CI runs it: the built-in checks alone, an argument
// that is no folder, an empty folder, and the folder pass over a small shoot.
// Also the JSON analysis record the mode decodes.

#include "assist/AnalysisJson.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// An exit code of -1 stands for a run that did not finish in time, distinct from the 0 and 1 the
// tests expect.
struct Result {
    int exitCode = -1;
    QStringList lines;
};

// Runs the real program with its settings, data and cache in a fresh folder, so no run sees the
// user's files or those of an earlier run. The offscreen platform lets it run without a display.
// home is declared before p, so the process is gone before its folder is deleted.
Result runMode(const QStringList& arguments) {
    QTemporaryDir home;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CACHE_HOME", home.filePath("cache"));
    p.setProcessEnvironment(env);
    p.start(TestSupport::kelvoBinary(), QStringList{"--updatetest"} + arguments);
    // Five minutes, in milliseconds.
    if (!p.waitForFinished(300000))
        return {};
    // Blank lines are dropped, which makes last() the closing verdict even if empty lines follow
    // it.
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)};
}

int count(const QStringList& lines, const QString& prefix) {
    return int(std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(prefix); }));
}

}  // namespace

TEST(UpdateTest, TheBuiltInChecksAlone) {
    // An option such as -v must not be taken for a folder, so both runs have to give the same
    // lines.
    for (const QStringList& args : {QStringList{}, QStringList{"-v"}}) {
        const Result r = runMode(args);
        EXPECT_EQ(r.exitCode, 0);
        // The number of built-in checks; the folder test below expects it too, so adding a check
        // means changing both.
        EXPECT_EQ(count(r.lines, "PASS "), 24) << r.lines.join('\n').toStdString();
        EXPECT_EQ(count(r.lines, "FAIL "), 0);
        ASSERT_FALSE(r.lines.isEmpty());
        EXPECT_EQ(r.lines.last(), "ALL PASSED");
        EXPECT_TRUE(
            r.lines.contains("PASS flash didn't fire: darker than its burst (Too dark: about 4.2 stops darker "
                             "than the rest of its burst)"));
        EXPECT_TRUE(r.lines.contains("PASS session time: 5 + 10 + 60 s (75.0)"));
        EXPECT_EQ(count(r.lines, "analysis: "), 0) << "no folder pass";
    }
}

TEST(UpdateTest, AFolderWithoutPhotosFails) {
    QTemporaryDir empty;
    // The folder is not literally empty: it holds a text file and a movie, and neither may count
    // as a photo.
    TestSupport::writeFile(empty.path(), "notes.txt");
    QFile::copy(TestSupport::fixture("shoot/DCIM/100CANON/MVI_0005.MOV"), empty.filePath("MVI_0005.MOV"));
    const Result r = runMode({empty.path()});
    EXPECT_EQ(r.exitCode, 1);
    // The built-in checks still run and pass; the folder's failure comes on top and alone turns
    // the exit code to 1.
    EXPECT_EQ(count(r.lines, "PASS "), 24);
    EXPECT_TRUE(r.lines.contains("FAIL folder has photos"));
    ASSERT_FALSE(r.lines.isEmpty());
    EXPECT_EQ(r.lines.last(), "SOME FAILED");
}

TEST(UpdateTest, TheFolderPassOverASmallShoot) {
    QTemporaryDir shoot;
    const QStringList names = {"DSC_0201.JPG", "DSC_0205.JPG", "DSC_0202.JPG"};
    for (const QString& n : names)
        ASSERT_TRUE(QFile::copy(TestSupport::fixture("shoot/DCIM/101NIKON/" + n), shoot.filePath(n)));
    // A snapshot of the names, hidden ones included, taken before the run so that a file left
    // behind would show in the comparison at the end.
    const QByteArray before = QDir(shoot.path()).entryList(QDir::AllEntries | QDir::Hidden).join('|').toUtf8();
    const Result r = runMode({shoot.path()});
    EXPECT_EQ(r.exitCode, 0) << r.lines.join('\n').toStdString();
    EXPECT_EQ(r.lines.last(), "ALL PASSED");
    for (const char* check : {"PASS File manager key matches the scanner's (DSC_0201.JPG)",
                              "PASS analysed with brightness", "PASS brightness-only pass works"})
        EXPECT_TRUE(r.lines.contains(check)) << check;
    EXPECT_EQ(count(r.lines, "analysis: "), 1);
    EXPECT_EQ(count(r.lines, "brightness only: "), 1);
    // One line per photo; the two frames taken in the same second are one burst.
    for (const QString& n : names)
        EXPECT_EQ(count(r.lines, n + " | mean "), 1) << n.toStdString();
    // Gives the first line that belongs to the photo, or an empty string. The separator after the
    // name keeps other lines that merely begin with it out.
    const auto line = [&](const QString& n) {
        for (const QString& l : r.lines)
            if (l.startsWith(n + " | "))
                return l;
        return QString();
    };
    EXPECT_TRUE(line("DSC_0201.JPG").contains(" · burst 0 | ")) << line("DSC_0201.JPG").toStdString();
    EXPECT_TRUE(line("DSC_0205.JPG").contains(" · burst 0 | "));
    // An empty string would pass here as well; the loop above has already made sure that this
    // photo has its line.
    EXPECT_FALSE(line("DSC_0202.JPG").contains(" · burst "));
    EXPECT_TRUE(r.lines.contains("exposure flagged: 0 of 3"));
    // Nothing is written into the folder.
    EXPECT_EQ(QDir(shoot.path()).entryList(QDir::AllEntries | QDir::Hidden).join('|').toUtf8(), before);
}

// First a round trip without brightness, then the same record with it, then input that must be
// refused.
TEST(AnalysisJson, RecordsWithAndWithoutBrightness) {
    PhotoAnalysis a;
    a.sharpness = 12.5;
    a.highlightsClipped = 0.01;
    FaceInfo f;
    f.rect = QRectF(0.1, 0.2, 0.3, 0.4);
    f.sharpness = 40;
    f.eyeOpenness = 0.2;
    a.faces = {f};
    a.labels = {{"dog", 0.9}};
    a.text = {"STOP"};
    a.longEdge = 1024;
    auto back = AnalysisJson::decode(AnalysisJson::encode(a));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->faces, a.faces);
    EXPECT_EQ(back->labels, a.labels);
    EXPECT_EQ(back->text, a.text);
    // Brightness that was not recorded comes back as absent and not as zeros, which would look
    // like a measurement.
    EXPECT_FALSE(back->exposure);
    a.exposure = Exposure{0.4, 0.05, 0.9, 0.01};
    back = AnalysisJson::decode(AnalysisJson::encode(a));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->exposure, a.exposure);

    // After the empty text and the bare array, each record has one defect: a missing field, a
    // number given as text, a face that is no object, a label value or text entry of the wrong
    // type, a fractional longEdge, an exposure without its values. One such defect voids the whole
    // record; there is no partly filled result.
    const char* broken[] = {
        "",
        "[]",
        R"({"sharpness":10,"highlightsClipped":0,"faces":[],"labels":{},"text":[]})",  // no longEdge
        R"({"sharpness":"10","highlightsClipped":0,"faces":[],"labels":{},"text":[],"longEdge":100})",
        R"({"sharpness":10,"highlightsClipped":0,"faces":[1],"labels":{},"text":[],"longEdge":100})",
        R"({"sharpness":10,"highlightsClipped":0,"faces":[],"labels":{"a":"b"},"text":[],"longEdge":100})",
        R"({"sharpness":10,"highlightsClipped":0,"faces":[],"labels":{},"text":[3],"longEdge":100})",
        R"({"sharpness":10,"highlightsClipped":0,"faces":[],"labels":{},"text":[],"longEdge":10.5})",
        R"({"sharpness":10,"highlightsClipped":0,"faces":[],"labels":{},"text":[],"longEdge":100,"exposure":{}})",
    };
    for (const char* json : broken)
        EXPECT_FALSE(AnalysisJson::decode(QByteArray(json))) << json;
}
