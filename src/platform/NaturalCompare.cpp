#include "platform/NaturalCompare.h"

#include <QChar>

#include <algorithm>

namespace {

inline bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

inline char32_t folded(char16_t c) {
    if (c < 128)  // the common case, without a table look-up
        return (c >= u'A' && c <= u'Z') ? char32_t(c + 32) : char32_t(c);
    return QChar(c).toCaseFolded().unicode();
}

}  // namespace

int naturalCompare(QStringView av, QStringView bv) {
    const char16_t* a = av.utf16();
    const char16_t* b = bv.utf16();
    const qsizetype n = av.size(), m = bv.size();
    // Sorting full paths compares long equal prefixes over and over: skip the
    // identical code units at once, backing up to the start of a digit run
    // that the first difference falls into.
    qsizetype same = std::mismatch(a, a + std::min(n, m), b).first - a;
    while (same > 0 && isDigit(a[same - 1]))
        --same;
    qsizetype i = same, j = same;
    while (i < n && j < m) {
        const char16_t ca = a[i], cb = b[j];
        if (isDigit(ca) && isDigit(cb)) {
            // Compare the two digit runs by value: skip leading zeros, then the
            // longer run is larger, then the first differing digit decides.
            qsizetype si = i, sj = j;
            while (si < n && a[si] == u'0') ++si;
            while (sj < m && b[sj] == u'0') ++sj;
            qsizetype ei = si, ej = sj;
            while (ei < n && isDigit(a[ei])) ++ei;
            while (ej < m && isDigit(b[ej])) ++ej;
            const qsizetype la = ei - si, lb = ej - sj;
            if (la != lb)
                return la < lb ? -1 : 1;
            for (qsizetype k = 0; k < la; ++k)
                if (a[si + k] != b[sj + k])
                    return a[si + k] < b[sj + k] ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        const char32_t fa = folded(ca), fb = folded(cb);
        if (fa != fb)
            return fa < fb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < n) return 1;
    if (j < m) return -1;
    return 0;
}

QByteArray naturalSortKey(QStringView view) {
    // Each character becomes its folded code unit in two big-endian bytes. A
    // digit run becomes the code of '0' (so it orders against other characters
    // as any digit would), the count of its significant digits, then those
    // digits: equal counts compare digit by digit, as naturalCompare does.
    const char16_t* s = view.utf16();
    const qsizetype n = view.size();
    // The worst case is a one-digit run: 4 header bytes and the digit.
    QByteArray key(n * 5, Qt::Uninitialized);
    char* out = key.data();
    auto put16 = [&out](char32_t v) {
        *out++ = char((v >> 8) & 0xff);
        *out++ = char(v & 0xff);
    };
    for (qsizetype i = 0; i < n;) {
        if (!isDigit(s[i])) {
            put16(folded(s[i++]));
            continue;
        }
        while (i < n && s[i] == u'0')
            ++i;
        const qsizetype start = i;
        while (i < n && isDigit(s[i]))
            ++i;
        put16(u'0');
        put16(char32_t(std::min<qsizetype>(i - start, 0xffff)));
        for (qsizetype k = start; k < i; ++k)
            *out++ = char(s[k]);
    }
    key.truncate(out - key.constData());
    return key;
}
