/*
 * Builds a static web page over a folder of exported JPEGs, where a viewer marks favourites by
 * photo name. create() drives it all: it makes the folders, exports the photos in order while
 * collecting an Entry for each, passes title and entries to html() and writes the page last.
 * html() joins fixed style and script with user text run through escaped(), and links run through
 * percentEncoded() first. The script relies on what html() writes: the data-name attributes, the
 * element ids and classes, and the KEY constant from storageKey(). These names must change on both
 * sides together.
 */
#include "export/ClientGallery.h"

#include "export/ExportRun.h"
#include "export/PhotoExporter.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>

#include <cstdint>
#include <filesystem>
#include <system_error>

namespace ClientGallery {

namespace {

// The page's look; lengths in CSS pixels.
constexpr const char* styleSheet = R"css(
:root{--bg:#111;--fg:#eee;--muted:#999;--accent:#ff4d6d}
*{box-sizing:border-box}
body{margin:0;background:var(--bg);color:var(--fg);font:15px -apple-system,system-ui,sans-serif}
header{position:sticky;top:0;z-index:2;display:flex;flex-wrap:wrap;gap:12px;align-items:center;justify-content:space-between;padding:14px 16px;background:rgba(17,17,17,.94);border-bottom:1px solid #222}
h1{font-size:18px;margin:0;display:inline}
.count{color:var(--muted)}
.actions button{font:inherit;background:#222;color:var(--fg);border:1px solid #333;border-radius:8px;padding:7px 12px;margin-left:6px;cursor:pointer}
.actions button.primary{background:var(--accent);border-color:var(--accent);color:#fff}
.help{font-size:13px;color:var(--muted);padding:0 16px}
#grid{display:grid;grid-template-columns:repeat(auto-fill,minmax(260px,1fr));gap:12px;padding:16px}
figure{position:relative;margin:0;background:#1a1a1a;border-radius:8px;overflow:hidden}
figure img{display:block;width:100%;aspect-ratio:3/2;object-fit:cover;cursor:zoom-in}
figcaption{font-size:12px;color:var(--muted);padding:6px 10px}
.heart{position:absolute;top:8px;right:8px;width:38px;height:38px;border-radius:50%;border:none;background:rgba(0,0,0,.55);color:#fff;font-size:20px;cursor:pointer}
figure.fav{outline:2px solid var(--accent)}
figure.fav .heart{background:var(--accent)}
#box{position:fixed;inset:0;z-index:5;background:rgba(0,0,0,.95);display:none;align-items:center;justify-content:center}
#box img{max-width:96vw;max-height:88vh}
#box .heart{position:fixed;top:16px;right:16px}
#box.fav .heart{background:var(--accent)}
#box .name{position:fixed;bottom:14px;left:0;right:0;text-align:center;color:var(--muted)}
)css";

// The page's behaviour. Names reach the page only through textContent and
// data attributes, never as markup: a file name is the client's to see, not
// to run.
constexpr const char* script = R"js(
(function () {
  var figs = Array.prototype.slice.call(document.querySelectorAll("figure"));
  var M = figs.length;
  var fav = [];
  try {
    var stored = JSON.parse(localStorage.getItem(KEY) || "[]");
    if (Array.isArray(stored)) fav = stored.filter(function (n) { return typeof n === "string"; });
  } catch (e) {}
  var open = -1;
  var box = document.getElementById("box");
  var boxImg = box.querySelector("img");
  var boxHeart = box.querySelector(".heart");
  var boxName = box.querySelector(".name");
  var count = document.getElementById("count");
  function has(n) { return fav.indexOf(n) >= 0; }
  function render() {
    var n = 0;
    figs.forEach(function (f) {
      var on = has(f.dataset.name);
      f.classList.toggle("fav", on);
      if (on) n++;
    });
    count.textContent = " \u00b7 " + n + " of " + M + " chosen";
    if (open >= 0) box.classList.toggle("fav", has(figs[open].dataset.name));
  }
  function save() {
    try { localStorage.setItem(KEY, JSON.stringify(fav)); } catch (e) {}
    render();
  }
  function toggle(n) {
    var i = fav.indexOf(n);
    if (i >= 0) fav.splice(i, 1); else fav.push(n);
    save();
  }
  function show(i) {
    if (M === 0) return;
    open = ((i % M) + M) % M;
    var f = figs[open];
    boxImg.src = f.querySelector("img").src;
    boxName.textContent = f.dataset.name;
    box.style.display = "flex";
    render();
  }
  function hide() {
    box.style.display = "none";
    open = -1;
  }
  figs.forEach(function (f, i) {
    f.querySelector(".heart").addEventListener("click", function (e) {
      e.stopPropagation();
      toggle(f.dataset.name);
    });
    f.querySelector("img").addEventListener("click", function () { show(i); });
  });
  boxHeart.addEventListener("click", function (e) {
    e.stopPropagation();
    if (open >= 0) toggle(figs[open].dataset.name);
  });
  box.addEventListener("click", hide);
  document.addEventListener("keydown", function (e) {
    if (open < 0) return;
    if (e.key === "ArrowRight") show(open + 1);
    else if (e.key === "ArrowLeft") show(open - 1);
    else if (e.key === "Escape") hide();
    else if (e.key === "f" || e.key === " ") {
      e.preventDefault();
      toggle(figs[open].dataset.name);
    }
  });
  function chosen() {
    return figs.filter(function (f) { return has(f.dataset.name); }).map(function (f) { return f.dataset.name; });
  }
  document.getElementById("copy").addEventListener("click", function () {
    var names = chosen();
    if (!navigator.clipboard) return;
    navigator.clipboard.writeText(names.join("\n")).then(function () {
      alert("Copied " + names.length + " file names. Paste them into an email.");
    }, function () {});
  });
  document.getElementById("dl").addEventListener("click", function () {
    var blob = new Blob([chosen().join("\n") + "\n"], {type: "text/plain"});
    var a = document.createElement("a");
    a.href = URL.createObjectURL(blob);
    a.download = "selection.txt";
    document.body.appendChild(a);
    a.click();
    setTimeout(function () { URL.revokeObjectURL(a.href); a.remove(); }, 1000);
  });
  render();
})();
)js";

// Judges one byte of UTF-8, not a whole character. Space, '%', '?' and '#' are outside the set:
// left bare, '%' would start an escape and '?' or '#' would end the path. The slash is inside it
// and passes through as a separator.
bool pathCharacter(unsigned char c) {
    // Plain ASCII ranges, since isalnum() would answer by the current locale and could let bytes
    // above 127 through.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return QByteArrayView("@-._~!$&'()*+,;=:/").contains(char(c));
}

}  // namespace

// The single quote stays as it is, so the result fits element text and attributes in double
// quotes, which is how html() uses it. Example: a <b> & "c" becomes a &lt;b&gt; &amp;
// &quot;c&quot;.
QString escaped(const QString& text) {
    QString out = text;
    // The later replacements insert ampersands of their own; run after them, this step would turn
    // &lt; into &amp;lt;.
    out.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    out.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    out.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    out.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    return out;
}

// Works byte by byte, so a character outside ASCII gives several escapes: "é 1.jpg" has the bytes
// C3 A9 for its first letter and becomes "%C3%A9%201.jpg". The result may still hold '&', which is
// why html() passes it through escaped() before putting it in an attribute.
QString percentEncoded(const QString& file) {
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    for (const char ch : file.toUtf8()) {
        // Where char is signed, a byte such as C3 is negative, and the shift below would index
        // before the start of the hex table.
        const auto c = static_cast<unsigned char>(ch);
        if (pathCharacter(c)) {
            out += QLatin1Char(char(c));
        } else {
            out += QLatin1Char('%');
            // High four bits first, then the low four: C3 gives 'C' and '3'.
            out += QLatin1Char(hex[c >> 4]);
            out += QLatin1Char(hex[c & 15]);
        }
    }
    return out;
}

// Takes the raw title, not the escaped one. A changed title gives another key, so the browser then
// starts with no hearts. The result holds only lower-case letters, digits and hyphens, so html()
// can put it inside a script string without escaping.
QString storageKey(const QString& title) {
    // FNV-1a over the UTF-8 text: the same key in every run of Kelvo.
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : title.toUtf8()) {
        // Without the cast a signed char would be sign-extended and flip the upper bits as well,
        // giving other keys on platforms where char is signed.
        h ^= static_cast<unsigned char>(c);
        // The product is meant to wrap modulo 2^64, which is defined for unsigned integers only.
        h *= 1099511628211ull;
    }
    // The hash is written as a signed number: from 2^63 upwards it reads as negative and gets a
    // minus sign of its own after the prefix, as in "kelvo--1z".
    const auto value = static_cast<std::int64_t>(h);
    // The magnitude as unsigned, so that the lowest value has one too.
    std::uint64_t magnitude = value < 0 ? ~h + 1 : h;
    QString digits;
    // The lowest digit comes first, hence the prepend: 71 gives 'z' (35), then '1', so "1z". The
    // test sits at the end so that zero still yields one digit.
    do {
        digits.prepend(QLatin1Char("0123456789abcdefghijklmnopqrstuvwxyz"[magnitude % 36]));
        magnitude /= 36;
    } while (magnitude != 0);
    return QStringLiteral("kelvo-") + (value < 0 ? QStringLiteral("-") : QString()) + digits;
}

// Pure text building with no file access; the links assume the JPEGs lie in "photos" beside the
// page. An empty list gives a page without figures, which the script handles by refusing to open
// the large view.
QString html(const QString& title, const QList<Entry>& entries) {
    const QString t = escaped(title);
    QString page;
    page += QStringLiteral("<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n");
    page += QStringLiteral("<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n");
    page += QStringLiteral("<title>") + t + QStringLiteral("</title>\n");
    // Style and script are fixed text and go in unescaped; entities are not decoded inside these
    // elements, so escaping would break them.
    page += QStringLiteral("<style>") + QString::fromUtf8(styleSheet) + QStringLiteral("</style>\n</head>\n<body>\n");
    page += QStringLiteral("<header><div><h1>") + t +
            QStringLiteral(
                "</h1><span class=\"count\" id=\"count\"></span></div>"
                "<div class=\"actions\"><button id=\"copy\">Copy list</button>"
                "<button id=\"dl\" class=\"primary\">Download my selection</button></div></header>\n");
    page += QStringLiteral(
        "<p class=\"help\">Click the heart on the photos you like (or press F in the large view, ← → to move). "
        "Your choice is kept in this browser. When you are done, download your selection and send the file "
        "back.</p>\n");
    page += QStringLiteral("<main id=\"grid\">\n");
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        // The browser decodes the entities again, so the script's dataset.name is the photo's name
        // as given. That decoded text is what is stored, copied and downloaded.
        const QString name = escaped(e.name);
        // The link uses the exported file's name while the heart uses the photo's name; the two
        // can differ, so they must not be swapped.
        page += QStringLiteral("<figure data-name=\"") + name +
                QStringLiteral("\"><img loading=\"lazy\" src=\"photos/") + escaped(percentEncoded(e.file)) +
                QStringLiteral("\" alt=\"") + escaped(e.caption) +
                QStringLiteral("\"><button class=\"heart\" aria-label=\"Favourite\">♥</button><figcaption>") + name +
                QStringLiteral("</figcaption></figure>");
        if (i + 1 < entries.size())
            page += QLatin1Char('\n');
    }
    page += QStringLiteral("\n</main>\n");
    page += QStringLiteral(
        "<div id=\"box\"><img alt=\"\"><button class=\"heart\">♥</button><div class=\"name\"></div></div>\n");
    // The script element comes after the figures and the large view, because the script looks them
    // up as soon as it runs. KEY has to be declared ahead of the script text, which reads it at
    // once.
    page += QStringLiteral("<script>\nconst KEY = \"") + storageKey(title) + QStringLiteral("\";") +
            QString::fromUtf8(script) + QStringLiteral("</script>\n</body>\n</html>\n");
    return page;
}

// The word is added before the search for a free name, so a number follows it: a second "Smith"
// becomes "Smith gallery-2".
QString folderFor(const QString& parent, const QString& cleanedTitle) {
    return PhotoExporter::uniqueFolderURL(QDir(parent).filePath(cleanedTitle + QStringLiteral(" gallery")));
}

// Runs in the calling thread and returns when the page is written or a step has failed. Photos
// keep the order of the list, on disk and on the page.
Outcome create(const QList<Photo>& photos, const QString& folder, const QString& title,
               const QHash<QString, IPTCMeta>& iptc, int longEdge, const std::function<void(int)>& progress) {
    const QString photosFolder = QDir(folder).filePath(QStringLiteral("photos"));
    std::error_code failure;
    // Makes the gallery folder too if it is not there yet. With the error_code argument a failure
    // is reported through the result instead of an exception; a folder that already exists is no
    // error.
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(photosFolder).toStdString()), failure);
    if (failure)
        return Failed{QString::fromLocal8Bit(failure.message())};
    // A gallery made inside the shoot must not come back as photos when the
    // shoot is opened again: the marker keeps the scan out of the folder.
    QFile(QDir(folder).filePath(QLatin1String(ExportRun::markerName))).open(QIODevice::WriteOnly);
    // Only the long edge comes from the caller; the other settings are fixed here.
    ExportOptions options;
    options.format = ExportFormat::jpeg;
    options.quality = 0.85;
    options.resize = ExportResize::longEdge;
    options.longEdge = longEdge;
    options.percent = 50;
    options.metadata = ExportMetadata::all;
    options.renamePrefix.reset();
    options.startNumber = 1;
    options.developRAW = false;
    options.maxBytes.reset();
    options.ifExists = ExportConflict::number;
    options.frame.reset();

    QList<Entry> entries;
    for (const Photo& photo : photos) {
        const ExportResult result =
            PhotoExporter::exportPhoto(photo, photosFolder, std::nullopt, options, std::nullopt, std::nullopt, {});
        if (!result.ok())
            return Failed{result.error().message};
        // The titles are looked up by the photo's key, not its name. A photo without an entry gets
        // an empty caption, hence an empty alt text.
        const auto found = iptc.constFind(photo.key());
        // The file name comes from the exporter's outcome rather than from photo.name, so the page
        // links to the file that was really written.
        entries.append(
            {lastPathComponent(result.outcome().url), photo.name, found != iptc.constEnd() ? found->title : QString()});
        // The entry is already appended, so the size is the count of finished photos, starting at
        // 1. The callback may be empty.
        if (progress)
            progress(int(entries.size()));
    }
    // Reached only when every photo has been exported, so the page never links to a photo that
    // failed.
    const Result<void> written =
        FileSystem::writeAtomically(QDir(folder).filePath(QStringLiteral("index.html")), html(title, entries).toUtf8());
    if (!written.ok())
        return Failed{written.error().text};
    return Made{folder};
}

}  // namespace ClientGallery
