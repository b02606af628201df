#pragma once
// The --updatetest mode: checks over the brightness measure and the exposure
// rules of Assist, an analysis record written before brightness was measured,
// the culling-session time and its texts, and mouse buttons in the key map,
// all on data made in memory; with a folder after the flag, a second pass
// measures the analysis on that real shoot.

#include <QString>
#include <QStringList>

#include <functional>

namespace UpdateTest {

// Prints one "PASS name" or "FAIL name" line and remembers a failure.
using Check = std::function<void(const QString& name, bool ok)>;

// The whole mode; true when every check passed.
bool run(const QStringList& arguments);

// The folder pass, reporting through `check`; prints its figures and one
// line per analysed photo. False only when the folder holds no photo.
bool folder(const QString& folder, const Check& check);

}  // namespace UpdateTest
