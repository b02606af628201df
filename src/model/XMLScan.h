#pragma once
// A lexical scanner of XML text for the sidecar editor. It tells markup from
// text, so that a property is found (and replaced) only where an XML reader
// would see it: at an attribute position of a start tag, or as an element.
// Text that merely looks like markup (inside a comment, a CDATA section, a
// processing instruction, a declaration, or another attribute's value) is
// passed over. It builds no tree and decodes nothing; every position it
// gives is an index into the scanned text, and no read leaves that text.

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace XMLScan {

// XML's white space (S): space, tab, line feed, carriage return.
inline bool isSpace(QChar c) {
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\r';
}

// One `name = "value"` (either quote) of a start tag.
struct Attribute {
    qsizetype at = 0;          // first character of the name
    qsizetype nameEnd = 0;     // one past the name
    qsizetype valueStart = 0;  // just after the opening quote
    qsizetype valueEnd = 0;    // the closing quote
    bool spaceBefore = false;  // white space parts it from what precedes it

    QStringView name(QStringView text) const { return text.mid(at, nameEnd - at); }
    QStringView value(QStringView text) const { return text.mid(valueStart, valueEnd - valueStart); }
};

// A start tag (also an empty-element tag) or an end tag.
struct Tag {
    enum class Kind { start, end };
    Kind kind = Kind::start;
    qsizetype at = 0;  // the "<"
    qsizetype nameStart = 0;
    qsizetype nameEnd = 0;
    qsizetype close = 0;  // the ">" that ends it
    bool selfClosing = false;
    bool hasAttributes = false;  // anything between a start tag's name and its end
    // Whether a start tag's attributes follow the grammar. When they do not,
    // none is listed: a tag that cannot be read is never edited inside.
    bool readable = true;
    std::vector<Attribute> attributes;  // of a start tag, in order

    QStringView name(QStringView text) const { return text.mid(nameStart, nameEnd - nameStart); }
    // The first attribute of that name, or nullptr.
    const Attribute* find(QStringView text, QStringView name) const;
};

// Walks a text's tags in order, from a position in content (never from
// inside markup).
class Scanner {
public:
    explicit Scanner(QStringView text, qsizetype from = 0) : text_(text), pos_(from) {}

    // The next start or end tag, passing over text, comments, CDATA
    // sections, processing instructions and declarations. False at the end of
    // the text, and at markup that is never closed: nothing after it counts.
    bool next(Tag& tag);

    // Where the walk goes on: one past the last tag given.
    qsizetype position() const { return pos_; }

private:
    bool readStartTag(qsizetype at, Tag& tag);
    bool readEndTag(qsizetype at, Tag& tag);
    // Index of the ">" closing a tag from `from` on, skipping quoted values; -1 if none.
    qsizetype quotedAwareClose(qsizetype from) const;

    QStringView text_;
    qsizetype pos_ = 0;
};

// An element's span: its start tag, its content and one past its end tag
// (the content is empty and end == start.close + 1 for an empty-element tag).
struct Element {
    Tag start;
    qsizetype contentStart = 0;
    qsizetype contentEnd = 0;  // the "<" of the end tag
    qsizetype end = 0;         // one past the end tag's ">"
};

// A text's tags with their attributes, found in one walk, so that the many
// searches of one read go over this list instead of the text. The text must
// outlive it.
class Index {
public:
    explicit Index(QStringView text);

    QStringView text() const { return text_; }
    const std::vector<Tag>& tags() const { return tags_; }

    // The end tag that closes a start tag (counting every element between),
    // the tag itself for an empty-element tag, or -1 when the text ends first.
    qsizetype closing(qsizetype tag) const;
    // The element of a start tag; absent when it is never closed.
    std::optional<Element> element(qsizetype tag) const;

private:
    QStringView text_;
    std::vector<Tag> tags_;
};

}  // namespace XMLScan
