#pragma once
// Reading back what an export wrote, the way the export checks judge a file.

#include <QByteArray>
#include <QString>
#include <QVariantMap>

namespace ExportMatrix {

// The property table of a file's first image, keyed by the image-property
// names the checks compare ("ProfileName": the embedded colour profile's
// description). Empty for a file that does not exist or holds no image.
QVariantMap props(const QString& file);

// The description of an ICC profile (its "desc" tag, text or multi-language
// form); empty when the data is not a profile or has no readable description.
QString iccDescription(const QByteArray& profile);

}  // namespace ExportMatrix
