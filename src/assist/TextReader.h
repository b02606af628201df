#pragma once
// Reads printed text in a photo with the Tesseract engine in its fast mode.
// Each thread that reads at once gets its own engine (an engine is not safe
// to share), kept for the thread's next photo. Only the lines of the photo's
// layout tall enough to hold a word that counts are read, so a photo without
// large text costs its layout alone.

#include <QImage>
#include <QString>
#include <QStringList>

#include <memory>

class TextReader {
public:
    // Words shorter than this share of the image height are left out: at
    // that size photos show grain and texture far more often than text.
    static constexpr double minTextHeight = 0.03;

    // The folder holding eng.traineddata; empty looks in the engine's own
    // places.
    explicit TextReader(const QString& dataFolder = {});
    ~TextReader();
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    // Whether an engine starts with the English data; the first call starts one.
    bool available() const;

    // The text lines found, top to bottom as the engine orders them; empty
    // when the image shows none or the engine is not available.
    QStringList read(const QImage& image) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
