/*
 * Turns a text into a flat, ordered list of tags, each held as positions into that text. Index
 * drives the work: it calls Scanner::next until that returns false and keeps a copy of each tag,
 * and its element lookups then go over the stored list without reading the text again. Scanner's
 * only state between calls is the position where the next search starts, moved past each construct
 * once its end is found. Markup that never ends sends that position to the end of the text, so
 * later calls return false too.
 */
#include "model/XMLScan.h"

namespace XMLScan {

namespace {

// Names are taken a little more widely than XML's grammar (any character
// past ASCII counts), never more narrowly: what another tool wrote as a name
// is read as one.
bool isNameStart(QChar c) {
    // This tests one UTF-16 unit, so both halves of a surrogate pair pass as 0x80 or above and a
    // name outside the basic plane stays whole.
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == ':' || u >= 0x80;
}

bool isNameChar(QChar c) {
    const char16_t u = c.unicode();
    return isNameStart(c) || (u >= '0' && u <= '9') || u == '-' || u == '.';
}

bool isQuote(QChar c) {
    return c == u'"' || c == u'\'';
}

}  // namespace

// Names are compared exactly, prefix and case included. The pointer leads into this tag's own
// vector, so it must not be used after the tag is filled again or destroyed.
const Attribute* Tag::find(QStringView text, QStringView name) const {
    for (const Attribute& a : attributes)
        if (a.name(text) == name)
            return &a;
    return nullptr;
}

qsizetype Scanner::quotedAwareClose(qsizetype from) const {
    // A loop over the characters: names and the space between them are
    // short, and a search call for each would cost more than it saves. A
    // value may be long (an embedded preview), so its end is searched for.
    const qsizetype n = text_.size();
    const QChar* data = text_.data();
    for (qsizetype i = from; i < n; ++i) {
        const char16_t c = data[i].unicode();
        if (c == '>')
            return i;
        if (c == '"' || c == '\'') {
            const qsizetype q = text_.indexOf(QChar(c), i + 1);
            if (q < 0)
                return -1;
            // Resumes at the closing quote, which the loop then steps over, so a ">" inside the
            // value is never tested.
            i = q;
        }
    }
    return -1;
}

bool Scanner::readStartTag(qsizetype at, Tag& tag) {
    const qsizetype n = text_.size();
    // Callers reuse one Tag for many reads, so every field left from the previous tag must be
    // reset here.
    tag.kind = Tag::Kind::start;
    tag.at = at;
    tag.selfClosing = false;
    tag.hasAttributes = false;
    tag.readable = true;
    tag.attributes.clear();
    qsizetype i = at + 1;
    tag.nameStart = i;
    while (i < n && isNameChar(text_[i]))
        ++i;
    tag.nameEnd = i;
    // Each pass reads one attribute or leaves the function. For <a b="c"> at 0, the name spans 1
    // to 2, the attribute has at 3, nameEnd 4, valueStart 6 and valueEnd 7, and close is 8.
    for (;;) {
        const qsizetype spaceFrom = i;
        while (i < n && isSpace(text_[i]))
            ++i;
        if (i >= n)
            return false;  // never closed
        const QChar c = text_[i];
        if (c == u'>') {
            tag.close = i;
            return true;
        }
        if (c == u'/' && i + 1 < n && text_[i + 1] == u'>') {
            tag.selfClosing = true;
            tag.close = i + 1;
            return true;
        }
        // Set before the attribute is parsed, so it stays true for a tag that turns out unreadable
        // and lists none.
        tag.hasAttributes = true;
        Attribute a;
        a.spaceBefore = i > spaceFrom;
        a.at = i;
        if (isNameStart(c)) {
            while (i < n && isNameChar(text_[i]))
                ++i;
            a.nameEnd = i;
            while (i < n && isSpace(text_[i]))
                ++i;
            if (i < n && text_[i] == u'=') {
                ++i;
                while (i < n && isSpace(text_[i]))
                    ++i;
                if (i < n && isQuote(text_[i])) {
                    // Only the same quote character ends the value, so "it's" is read whole.
                    const qsizetype q = text_.indexOf(text_[i], i + 1);
                    if (q < 0)
                        return false;  // the value never ends, nor does the tag
                    a.valueStart = i + 1;
                    a.valueEnd = q;
                    tag.attributes.push_back(a);
                    i = q + 1;
                    continue;
                }
            }
        }
        // Not the grammar: the tag still ends at its first ">" outside
        // quotes, but nothing in it is taken for an attribute.
        tag.readable = false;
        tag.attributes.clear();
        // Complete values were consumed above, so i stands outside quotes and the search can start
        // there. In <a b=1 c=">"> it starts at the 1, passes over the quoted ">" and gives the
        // last character.
        const qsizetype close = quotedAwareClose(i);
        if (close < 0)
            return false;
        tag.close = close;
        tag.selfClosing = text_[close - 1] == u'/';
        return true;
    }
}

bool Scanner::readEndTag(qsizetype at, Tag& tag) {
    const qsizetype n = text_.size();
    tag.kind = Tag::Kind::end;
    tag.at = at;
    tag.selfClosing = false;
    tag.hasAttributes = false;
    tag.readable = true;
    tag.attributes.clear();
    qsizetype i = at + 2;
    tag.nameStart = i;
    while (i < n && isNameChar(text_[i]))
        ++i;
    tag.nameEnd = i;
    while (i < n && isSpace(text_[i]))
        ++i;
    if (i < n && text_[i] == u'>') {
        tag.close = i;
        return true;
    }
    // An end tag with something after its name, such as </a b>, is still delivered so that nesting
    // counts stay right. Quotes are not considered here: the first ">" ends it.
    tag.readable = false;
    const qsizetype close = text_.indexOf(u'>', i);
    if (close < 0)
        return false;
    tag.close = close;
    return true;
}

bool Scanner::next(Tag& tag) {
    static const QLatin1String comment("<!--"), commentEnd("-->"), cdata("<![CDATA["), cdataEnd("]]>");
    static const QLatin1String instructionEnd("?>");
    const qsizetype n = text_.size();
    while (pos_ < n) {
        const qsizetype at = text_.indexOf(u'<', pos_);
        if (at < 0 || at + 1 >= n) {
            pos_ = n;
            return false;
        }
        const QChar c = text_[at + 1];
        qsizetype end = -1;  // one past the markup passed over
        if (c == u'!') {
            const QStringView rest = text_.mid(at);
            if (rest.startsWith(comment)) {
                // The search starts after the whole opener, so the dashes of "<!-->" cannot also
                // serve as the comment's end.
                const qsizetype e = text_.indexOf(commentEnd, at + comment.size());
                end = e < 0 ? -1 : e + commentEnd.size();
            } else if (rest.startsWith(cdata)) {
                const qsizetype e = text_.indexOf(cdataEnd, at + cdata.size());
                end = e < 0 ? -1 : e + cdataEnd.size();
            } else {
                // A declaration (DOCTYPE): quoted literals and an internal
                // subset in brackets may hold ">", and the subset comments.
                bool subset = false;
                // In <!DOCTYPE x [<!ENTITY e ">">]> the quoted ">" is jumped over, the one ending
                // the entity is ignored because subset is true, and the one after "]" ends the
                // declaration.
                for (qsizetype i = at + 2; i < n; ++i) {
                    const QChar d = text_[i];
                    if (isQuote(d)) {
                        const qsizetype q = text_.indexOf(d, i + 1);
                        if (q < 0)
                            break;
                        i = q;
                    } else if (subset && text_.mid(i).startsWith(comment)) {
                        const qsizetype e = text_.indexOf(commentEnd, i + comment.size());
                        if (e < 0)
                            break;
                        // One less than the position after the comment, because the loop's own
                        // increment follows.
                        i = e + commentEnd.size() - 1;
                    } else if (d == u'[') {
                        subset = true;
                    } else if (d == u']') {
                        subset = false;
                    } else if (d == u'>' && !subset) {
                        end = i + 1;
                        break;
                    }
                }
            }
        } else if (c == u'?') {
            const qsizetype e = text_.indexOf(instructionEnd, at + 2);
            end = e < 0 ? -1 : e + instructionEnd.size();
        } else if (c == u'/') {
            if (!readEndTag(at, tag))
                break;
            pos_ = tag.close + 1;
            return true;
        } else if (isNameStart(c)) {
            if (!readStartTag(at, tag))
                break;
            pos_ = tag.close + 1;
            return true;
        } else {
            pos_ = at + 1;  // a "<" that starts no markup is text
            continue;
        }
        // Covers a comment, section, instruction or declaration without an end; the text after it
        // could be part of it, so the walk stops.
        if (end < 0)
            break;
        pos_ = end;
    }
    pos_ = n;
    return false;
}

Index::Index(QStringView text) : text_(text) {
    Scanner scanner(text);
    Tag tag;
    while (scanner.next(tag))
        tags_.push_back(tag);
}

// The argument must be the index of a start tag in tags(); it is not checked. Only depth is
// counted and names are not compared. In <a><b/><c></c></a> from tag 0, b changes nothing, c
// raises the depth to 2, and the two end tags lower it to 1 and 0, giving index 4.
qsizetype Index::closing(qsizetype tag) const {
    const Tag& start = tags_[size_t(tag)];
    if (start.selfClosing)
        return tag;
    qsizetype depth = 1;
    for (size_t i = size_t(tag) + 1; i < tags_.size(); ++i) {
        const Tag& t = tags_[i];
        if (t.kind == Tag::Kind::start) {
            if (!t.selfClosing)
                ++depth;
        } else if (--depth == 0) {
            return qsizetype(i);
        }
    }
    return -1;
}

std::optional<Element> Index::element(qsizetype tag) const {
    const qsizetype end = closing(tag);
    if (end < 0)
        return std::nullopt;
    Element e;
    e.start = tags_[size_t(tag)];
    e.contentStart = e.start.close + 1;
    // closing returned the start tag itself, so there is no end tag to take positions from and the
    // content is an empty span just after it.
    if (end == tag) {
        e.contentEnd = e.contentStart;
        e.end = e.contentStart;
    } else {
        e.contentEnd = tags_[size_t(end)].at;
        e.end = tags_[size_t(end)].close + 1;
    }
    return e;
}

}  // namespace XMLScan
