/*
 * Picks the label by testing the inputs in a fixed order and returning at the first match, so an
 * earlier state hides the later ones.
 */
#include "library/SourceText.h"

#include <QCoreApplication>

QString SourceText::text(const Inputs& in) {
    auto tr = [](const char* s) { return QCoreApplication::translate("SourceText", s); };
    if (in.rawMode && in.rawFailed) {
        // The copy has rawMode off, so the inner call names the picture shown instead and cannot
        // come back to this branch.
        Inputs shown = in;
        shown.rawMode = false;
        return tr("LibRaw can't develop this RAW · %1").arg(text(shown));
    }
    if (in.rawMode)
        return tr("RAW render (LibRaw)");
    if (!in.hasPhoto)
        return {};
    if (in.isVideo)
        return in.playerOpen ? tr("Video · Esc to close") : tr("Video · Return to play");
    if (in.rawPair)
        return tr("Camera JPEG");
    switch (in.lastSource) {
        case DecodeSource::embedded:
        case DecodeSource::extracted:
            return in.hasRaw ? tr("Embedded preview") : tr("Image");
        case DecodeSource::full:
            return in.hasRaw ? tr("RAW render (LibRaw)") : tr("Image");
        case DecodeSource::videoFrame:
            return tr("Video");
    }
    return tr("Image");
}
