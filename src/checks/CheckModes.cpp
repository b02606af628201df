/*
 * Picks at most one check or benchmark from the process arguments, runs it and turns its result
 * into an exit status. One table pairs a flag with a function: flags() lists it, requestedFlag()
 * searches it and run() calls the entry found. The entry is handed the full argument list and
 * takes its own operands from there. An absent result from run() means that no flag matched, so
 * the caller can go on without a check mode.
 */
#include "checks/CheckModes.h"

#include "checks/Bench.h"
#include "checks/ExportEdgeTest.h"
#include "checks/ExportFlowTest.h"
#include "checks/ExportMatrix.h"
#include "checks/ExportTest.h"
#include "checks/FeatureTest.h"
#include "checks/GPSWriteTest.h"
#include "checks/RawTest.h"
#include "checks/StoreTest.h"
#include "checks/UpdateTest.h"
#include "checks/V15Test.h"
#include "checks/VideoTest.h"
#include "checks/XmpTest.h"

#include <QTextStream>

#include <cstdio>
#include <functional>

namespace CheckModes {

namespace {

// A mode's entry: returns whether every check passed. It reads its own
// arguments from the full argument list.
using Entry = std::function<bool(const QStringList& arguments)>;

struct Mode {
    QString flag;
    Entry entry;
    bool alwaysSucceeds;  // the benchmarks exit 0 whatever they printed
};

// Built on the first call and kept for the life of the process, so the returned reference stays
// valid. Row order is also priority, because requestedFlag() stops at the first row that matches.
const std::vector<Mode>& modes() {
    static const std::vector<Mode> table = {
        {QStringLiteral("--bench"),
         [](const QStringList& a) {
             // Benchmark::run returns nothing, so the lambda supplies the true that Entry needs.
             Benchmark::run(a);
             return true;
         },
         true},
        {QStringLiteral("--gpswritetest"), [](const QStringList& a) { return Benchmark::gpsWriteTest(a); }, false},
        {QStringLiteral("--featuretest"), [](const QStringList& a) { return Benchmark::featureTest(a); }, false},
        {QStringLiteral("--rawtest"),
         [](const QStringList& a) {
             Benchmark::rawTest(a);
             return true;
         },
         true},
        {QStringLiteral("--videotest"), [](const QStringList& a) { return Benchmark::videoTest(a); }, false},
        {QStringLiteral("--exportflow"), [](const QStringList& a) { return ExportFlowTest::run(a); }, false},
        {QStringLiteral("--exportedge"), [](const QStringList& a) { return ExportEdgeTest::run(a); }, false},
        {QStringLiteral("--exportmatrix"), [](const QStringList& a) { return ExportMatrix::run(a); }, false},
        {QStringLiteral("--exporttest"), [](const QStringList& a) { return Benchmark::exportTest(a); }, false},
        {QStringLiteral("--updatetest"), [](const QStringList& a) { return UpdateTest::run(a); }, false},
        {QStringLiteral("--v15test"), [](const QStringList& a) { return V15Test::run(a); }, false},
        {QStringLiteral("--storetest"), [](const QStringList&) { return StoreTest::run(); }, false},
        {QStringLiteral("--xmptest"), [](const QStringList&) { return Benchmark::xmpTest(); }, false},
    };
    return table;
}

}  // namespace

const QStringList& flags() {
    static const QStringList list = [] {
        QStringList l;
        for (const Mode& m : modes())
            l.append(m.flag);
        return l;
    }();
    return list;
}

// The table's order decides, not the order on the command line: `--storetest --bench x` gives
// `--bench`. The match is exact, so `--Bench` or `--bench=x` is not found.
std::optional<QString> requestedFlag(const QStringList& arguments) {
    for (const Mode& m : modes())
        if (arguments.contains(m.flag, Qt::CaseSensitive))
            return m.flag;
    return std::nullopt;
}

// For `--exportedge work --verbose` and the flag `--exportedge` this gives just `work`. The list
// is empty when the flag is missing, comes last or is followed directly by another `--` argument.
QStringList argumentsAfter(const QStringList& arguments, const QString& flag) {
    QStringList after;
    const qsizetype at = arguments.indexOf(flag);
    if (at < 0)
        return after;
    for (qsizetype i = at + 1; i < arguments.size() && !arguments[i].startsWith(QLatin1String("--")); ++i)
        after.append(arguments[i]);
    return after;
}

std::optional<int> run(const QStringList& arguments) {
    const auto flag = requestedFlag(arguments);
    if (!flag)
        return std::nullopt;
    for (const Mode& m : modes()) {
        if (m.flag != *flag)
            continue;
        const bool passed = m.entry(arguments);
        // Pushes out what the mode left in the stdio buffer before the status goes back to the
        // caller.
        std::fflush(stdout);
        return (passed || m.alwaysSucceeds) ? 0 : 1;
    }
    // Not reached while requestedFlag() and this loop read the same table; it gives the function a
    // result on this path too.
    return 1;
}

}  // namespace CheckModes
