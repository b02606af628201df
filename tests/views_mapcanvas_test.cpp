// The map canvas offscreen: the offline base map with grouped pins, heat and
// a GPX line; raster tiles served from a loopback server, cached on disk and
// read back without the network; and the mouse, wheel and drop input that
// the map pane builds on.

#include "imaging/ImagePipeline.h"
#include "location/MapTiles.h"
#include "platform/AppPaths.h"
#include "platform/Settings.h"
#include "views/MapCanvas.h"
#include "views/MapPins.h"
#include "views/Theme.h"
#include "views/ThumbnailCache.h"

#include "support/LibraryHarness.h"
#include "support/TestSupport.h"
#include "support/ViewsApp.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using LibraryHarness::runUntil;

namespace {

QApplication& app() {
    return ViewsApp::instance("views_mapcanvas_test");
}

// Serves a 256-pixel PNG for every /z/x/y.png asked, coloured by the tile's
// numbers, and keeps the request heads it saw.
class TileServer {
public:
    TileServer() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection())
                answer(socket);
        });
    }
    QString urlTemplate() const {
        return QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(server_.serverPort());
    }
    static QColor colourOf(int z, int x, int y, bool imagery = false) {
        const QColor c(40 + z * 10, 60 + (x % 8) * 20, 200 - (y % 8) * 20);
        return imagery ? QColor(255 - c.red(), 255 - c.green(), 255 - c.blue()) : c;
    }
    QList<QByteArray> heads;

private:
    void answer(QTcpSocket* socket) {
        auto received = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
            received->append(socket->readAll());
            if (!received->contains("\r\n\r\n"))
                return;
            heads << *received;
            const QList<QByteArray> line = received->left(received->indexOf("\r\n")).split(' ');
            const QByteArray path = line.value(1);
            const QList<QByteArray> parts = path.split('/');
            QByteArray body;
            if (parts.size() >= 4) {
                const qsizetype n = parts.size();
                const int z = parts[n - 3].toInt(), x = parts[n - 2].toInt(),
                          y = parts[n - 1].split('.').value(0).toInt();
                QImage tile(256, 256, QImage::Format_RGB32);
                tile.fill(colourOf(z, x, y, path.startsWith("/sat/")));
                QPainter p(&tile);
                p.setPen(Qt::white);
                p.drawRect(0, 0, 255, 255);
                p.end();
                QBuffer buffer(&body);
                buffer.open(QIODevice::WriteOnly);
                tile.save(&buffer, "PNG");
            }
            socket->write(QByteArray("HTTP/1.1 ") + (body.isEmpty() ? "404 Not Found" : "200 OK") +
                          "\r\nContent-Type: image/png\r\nContent-Length: " + QByteArray::number(body.size()) +
                          "\r\nConnection: close\r\n\r\n" + body);
            socket->disconnectFromHost();
        });
    }
    QTcpServer server_;
};

// Photos around Ljubljana: a tight cluster, a pair and singles with marks.
std::vector<MapItem> samplePhotos(const QStringList& thumbs) {
    std::vector<MapItem> items;
    auto add = [&](double lat, double lon, Flag flag, int stars, bool selected) {
        const int i = int(items.size());
        items.push_back({.index = i,
                         .point = {lat, lon},
                         .thumbnail = thumbs.isEmpty() ? QString() : thumbs[i % thumbs.size()],
                         .name = QStringLiteral("DSC_%1.JPG").arg(1000 + i),
                         .key = QStringLiteral("/shoot/dsc_%1").arg(1000 + i),
                         .flag = flag,
                         .stars = stars,
                         .selected = selected});
    };
    for (int i = 0; i < 12; ++i)
        add(46.0511 + i * 0.0001, 14.5051 + i * 0.0001, i == 3 ? Flag::pick : Flag::none, i % 4, false);
    add(46.10, 14.30, Flag::pick, 0, false);
    add(46.00, 14.75, Flag::reject, 5, false);
    add(46.15, 14.60, Flag::none, 0, true);
    add(45.95, 14.40, Flag::none, 0, false);
    add(45.951, 14.401, Flag::none, 0, false);
    return items;
}

QStringList sampleThumbs() {
    QStringList out;
    for (const char* name : {"jpeg/gps/Apple iPhone 4.jpg", "jpeg/gps/GoPro.jpg", "jpeg/gps/HTC Desire.jpg"})
        out << TestSupport::fixture(QString::fromLatin1(name));
    return out;
}

bool settledFully(MapCanvas& canvas, ThumbnailCache* thumbs) {
    canvas.snapshot();  // asks for the tiles on screen
    return canvas.tilesLoading() == 0 && (!thumbs || thumbs->pendingCount() == 0);
}

QString save(const QImage& image, const QString& name) {
    const QString path = TestSupport::outputFolder() + QLatin1Char('/') + name;
    image.save(path);
    return path;
}

}  // namespace

TEST(MapCanvas, OfflineBaseMapWithPinsHeatAndPath) {
    app();
    Settings::shared().set(QLatin1String(MapTiles::tilesKey), false);
    ThumbnailCache& thumbs = ThumbnailCache::of(ImagePipeline::shared());
    MapCanvas canvas(&thumbs);
    canvas.resize(900, 600);
    canvas.show();
    canvas.setPhotos(samplePhotos(sampleThumbs()), 5);
    canvas.setPath({{GeoPoint{46.0, 14.3}, GeoPoint{46.05, 14.5}, GeoPoint{46.12, 14.62}}});
    canvas.lookAt({46.05, 14.5}, 60000, false);
    EXPECT_FALSE(canvas.tilesOn());
    ASSERT_TRUE(runUntil([&] { return settledFully(canvas, &thumbs); }));
    const QImage shot = canvas.snapshot();
    save(shot, QStringLiteral("map-offline.png"));

    // The cluster of 12 is one pin holding the current photo, drawn last.
    const auto& pins = canvas.pinGroups();
    ASSERT_FALSE(pins.empty());
    EXPECT_TRUE(pins.back().containsCurrent);
    EXPECT_EQ(pins.back().members.size(), 12u);
    EXPECT_EQ(pins.back().cover, 5);
    EXPECT_FALSE(canvas.heatDiscs().empty());

    // Its ring is pick-coloured just above the tip: the card's bottom edge.
    const QPointF tip = canvas.toScreen(pins.back().position());
    const QColor ring = shot.pixelColor(int(tip.x()), int(tip.y() - 6 - 1.5));
    EXPECT_LT(std::abs(ring.blue() - 255), 40) << ring.name().toStdString();

    if (canvas.hasBaseMap()) {
        // Slovenia is land; the Adriatic west of Istria is sea.
        canvas.lookAt({45.8, 14.2}, 200000, false);
        ASSERT_TRUE(runUntil([&] { return settledFully(canvas, &thumbs); }));
        const QImage wide = canvas.snapshot();
        save(wide, QStringLiteral("map-offline-wide.png"));
        const QPointF land = canvas.toScreen(GeoPoint{46.3, 14.1});
        const QPointF sea = canvas.toScreen(GeoPoint{45.2, 13.2});
        EXPECT_EQ(wide.pixelColor(land.toPoint()), MapTiles::land);
        EXPECT_EQ(wide.pixelColor(sea.toPoint()), MapTiles::sea);
    } else {
        std::cerr << "The map data is not installed (scripts/fetch-models.sh): the base map is plain sea.\n";
    }

    // Heat off drops the discs.
    canvas.setHeat(false);
    EXPECT_TRUE(canvas.heatDiscs().empty());
    save(canvas.snapshot(), QStringLiteral("map-offline-noheat.png"));
}

TEST(MapCanvas, ServedTilesAreShownCachedAndReadBackOffline) {
    app();
    TileServer server;
    Settings::shared().set(QLatin1String(MapTiles::tilesKey), true);
    Settings::shared().set(QLatin1String(MapTiles::tileURLKey), server.urlTemplate());
    const QString cache = NetworkTiles::cacheFolderFor(server.urlTemplate());
    QDir(cache).removeRecursively();
    EXPECT_TRUE(cache.startsWith(AppPaths::cacheDir() + QStringLiteral("/tiles/")));

    MapCanvas canvas(nullptr);
    canvas.resize(800, 500);
    canvas.show();
    canvas.setPhotos(samplePhotos({}), std::nullopt);
    canvas.lookAt({46.05, 14.5}, 30000, false);
    ASSERT_TRUE(canvas.tilesOn());
    ASSERT_TRUE(runUntil([&] { return settledFully(canvas, nullptr); }));
    const QImage shot = canvas.snapshot();
    save(shot, QStringLiteral("map-tiles.png"));

    // The tile under a point clear of pins and controls is the one served for it.
    const QPoint probe(40, 120);
    const int z = int(std::lround(canvas.zoom()));
    const MapMath::MapPoint c = MapMath::project(*canvas.toLocation(probe));
    const double span = MapTiles::tileSpan(z);
    const int tx = int(c.x / span), ty = int(c.y / span);
    const QColor seen = shot.pixelColor(probe);
    EXPECT_EQ(seen, TileServer::colourOf(z, tx, ty)) << seen.name().toStdString();

    // Every request named Kelvo and its version.
    ASSERT_FALSE(server.heads.isEmpty());
    for (const QByteArray& head : server.heads)
        EXPECT_TRUE(head.contains("User-Agent: Kelvo/" KELVO_VERSION)) << head.toStdString();
    const qsizetype asked = server.heads.size();

    // The tiles went to the cache folder; a new canvas shows them from there.
    EXPECT_TRUE(QFileInfo(cache + QStringLiteral("/%1/%2/%3.png").arg(z).arg(tx).arg(ty)).isFile());
    MapCanvas again(nullptr);
    again.resize(800, 500);
    again.lookAt({46.05, 14.5}, 30000, false);
    ASSERT_TRUE(runUntil([&] { return settledFully(again, nullptr); }));
    EXPECT_EQ(again.snapshot().pixelColor(probe), seen);
    EXPECT_EQ(server.heads.size(), asked);

    // The tile server's attribution is drawn in the bottom-right corner; not without tiles.
    auto cornerLight = [](const QImage& image) {
        int light = 0;
        for (int y = image.height() - 16; y < image.height(); ++y)
            for (int x = image.width() - 150; x < image.width(); ++x)
                light += image.pixelColor(x, y).lightness() > 200;
        return light;
    };
    EXPECT_GT(cornerLight(shot), 20);

    // Satellite imagery from the server the settings name, with its own credit;
    // a marker over it.
    Settings::shared().set(QStringLiteral("mapSatelliteURL"),
                           server.urlTemplate().replace(QLatin1String("/{z}"), QLatin1String("/sat/{z}")));
    Settings::shared().set(QStringLiteral("mapSatelliteAttribution"), QStringLiteral("Imagery: loopback"));
    canvas.setSatellite(true);
    canvas.setMarker(GeoPoint{46.0, 14.4});
    ASSERT_TRUE(runUntil([&] { return settledFully(canvas, nullptr); }));
    const QImage imagery = canvas.snapshot();
    save(imagery, QStringLiteral("map-satellite.png"));
    EXPECT_EQ(imagery.pixelColor(probe), TileServer::colourOf(z, tx, ty, true));
    EXPECT_EQ(imagery.pixelColor(canvas.toScreen(GeoPoint{46.0, 14.4}).toPoint()), Theme::pick);
    canvas.setSatellite(false);
    canvas.setMarker(std::nullopt);
    Settings::shared().set(QLatin1String(MapTiles::tilesKey), false);
    canvas.reloadTileSettings();
    EXPECT_FALSE(canvas.tilesOn());
    ASSERT_TRUE(runUntil([&] { return settledFully(canvas, nullptr); }));
    EXPECT_EQ(cornerLight(canvas.snapshot()), 0);
}

TEST(MapCanvas, ClicksDragsWheelAndDrops) {
    app();
    Settings::shared().set(QLatin1String(MapTiles::tilesKey), false);
    MapCanvas canvas(nullptr);
    canvas.resize(800, 500);
    canvas.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    canvas.setPhotos(samplePhotos({}), std::nullopt);
    canvas.lookAt({46.05, 14.5}, 60000, false);
    QSignalSpy groups(&canvas, &MapCanvas::groupClicked);
    QSignalSpy clicks(&canvas, &MapCanvas::mapClicked);
    QSignalSpy settled(&canvas, &MapCanvas::cameraSettled);
    QSignalSpy drops(&canvas, &MapCanvas::keysDropped);

    // A click just above a pin's tip opens its group; it places nothing.
    const MapGroup first = canvas.pinGroups().front();
    const QPointF tip = canvas.toScreen(first.position());
    QTest::mouseClick(&canvas, Qt::LeftButton, Qt::NoModifier, (tip - QPointF(0, 20)).toPoint());
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0][0].value<MapGroup>().id, first.id);
    EXPECT_EQ(clicks.size(), 0);

    // A click on open ground gives its location and the modifiers, once no
    // second click has made it a double click.
    const QPoint empty(60, 250);
    ASSERT_FALSE(canvas.pinAt(empty));
    const GeoPoint expected = *canvas.toLocation(empty);
    QTest::mouseClick(&canvas, Qt::LeftButton, Qt::AltModifier, empty);
    EXPECT_EQ(clicks.size(), 0);
    ASSERT_TRUE(clicks.wait(QApplication::doubleClickInterval() + 2000));
    ASSERT_EQ(clicks.size(), 1);
    EXPECT_NEAR(clicks[0][0].value<GeoPoint>().latitude, expected.latitude, 1e-9);
    EXPECT_EQ(clicks[0][1].value<Qt::KeyboardModifiers>(), Qt::AltModifier);

    // A drag pans: the point under the pointer follows it, and the move settles.
    const GeoPoint under = *canvas.toLocation(QPointF(400, 250));
    settled.clear();
    QTest::mousePress(&canvas, Qt::LeftButton, Qt::NoModifier, QPoint(400, 250));
    QTest::mouseMove(&canvas, QPoint(450, 260));
    QTest::mouseMove(&canvas, QPoint(500, 270));
    QTest::mouseRelease(&canvas, Qt::LeftButton, Qt::NoModifier, QPoint(500, 270));
    EXPECT_EQ(settled.size(), 1);
    const QPointF moved = canvas.toScreen(under);
    EXPECT_NEAR(moved.x(), 500, 0.5);
    EXPECT_NEAR(moved.y(), 270, 0.5);
    EXPECT_EQ(clicks.size(), 1);  // a drag is no click

    // The wheel zooms about the pointer; the move settles after a pause.
    const double before = canvas.zoom();
    QWheelEvent wheel(QPointF(300, 200), canvas.mapToGlobal(QPointF(300, 200)), QPoint(), QPoint(0, 240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    const GeoPoint atPointer = *canvas.toLocation(QPointF(300, 200));
    QApplication::sendEvent(&canvas, &wheel);
    EXPECT_NEAR(canvas.zoom(), before + 1, 1e-9);
    EXPECT_NEAR(canvas.toScreen(atPointer).x(), 300, 0.5);
    settled.clear();
    ASSERT_TRUE(runUntil([&] { return settled.size() == 1; }));

    // Drops: the keys of the text, empty lines left out; only empty lines are refused.
    auto drop = [&](const QString& text, QPointF at) {
        QMimeData mime;
        mime.setText(text);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&canvas, &enter);
        QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&canvas, &dropped);
        return enter.isAccepted() && dropped.isAccepted();
    };
    const GeoPoint dropAt = *canvas.toLocation(QPointF(200, 300));
    EXPECT_TRUE(drop(QStringLiteral("/shoot/a\n\n/shoot/b\n"), QPointF(200, 300)));
    ASSERT_EQ(drops.size(), 1);
    EXPECT_EQ(drops[0][0].toStringList(), (QStringList{QStringLiteral("/shoot/a"), QStringLiteral("/shoot/b")}));
    EXPECT_NEAR(drops[0][1].value<GeoPoint>().longitude, dropAt.longitude, 1e-9);
    EXPECT_FALSE(drop(QStringLiteral("\n\n"), QPointF(200, 300)));
    EXPECT_EQ(drops.size(), 1);

    // Fitting: a rectangle is shown whole; a point from a distance.
    const MapRect rect = MapRect::around({{45.9, 14.2}, {46.2, 14.8}});
    canvas.showRect(rect, false);
    const MapRect visible = canvas.visibleRect();
    EXPECT_LE(visible.x, rect.x);
    EXPECT_GE(visible.x + visible.width, rect.x + rect.width);
    EXPECT_LE(visible.y, rect.y);
    canvas.lookAt({46.0, 14.5}, 4000, false);
    EXPECT_NEAR(canvas.distance(), 4000, 1);
}

TEST(MapCanvas, FitsPointsAsTheMapPaneAsks) {
    app();
    MapCanvas canvas(nullptr);
    canvas.resize(800, 500);
    canvas.show();
    const MapMath::MapPoint before = canvas.centre();
    canvas.fitTo({});
    EXPECT_EQ(canvas.centre().x, before.x);
    canvas.fitTo({{46.0, 14.5}});
    EXPECT_FALSE(canvas.animating());
    EXPECT_NEAR(canvas.distance(), 4000, 1);
    const std::vector<GeoPoint> spread{{45.9, 14.2}, {46.2, 14.8}, {46.0, 14.5}};
    canvas.fitTo(spread);
    EXPECT_TRUE(canvas.animating());
    ASSERT_TRUE(runUntil([&] { return !canvas.animating(); }));
    const MapRect rect = MapRect::around(spread);
    const double pad = 0.15 * std::max(rect.width, rect.height) + 400;
    const MapRect visible = canvas.visibleRect();
    // The padded rectangle fits and fills the view along one side.
    EXPECT_LE(visible.x, rect.x - pad + 1);
    EXPECT_GE(visible.x + visible.width, rect.x + rect.width + pad - 1);
    EXPECT_LE(visible.y, rect.y - pad + 1);
    EXPECT_GE(visible.y + visible.height, rect.y + rect.height + pad - 1);
    EXPECT_NEAR(std::min(visible.width / (rect.width + 2 * pad), visible.height / (rect.height + 2 * pad)), 1.0, 1e-6);
}

TEST(MapPins, LookOfPinsAndBars) {
    app();
    using MapPins::Pin;
    // Badges: none for one, the count, and "999+" from 1000.
    EXPECT_EQ(MapPins::badgeText(1), QString());
    EXPECT_EQ(MapPins::badgeText(2), QStringLiteral("2"));
    EXPECT_EQ(MapPins::badgeText(999), QStringLiteral("999"));
    EXPECT_EQ(MapPins::badgeText(1000), QStringLiteral("999+"));
    EXPECT_EQ(MapPins::badgeText(25000), QStringLiteral("999+"));
    // Only a single reject is dimmed.
    EXPECT_DOUBLE_EQ(MapPins::opacity({.count = 1, .flag = Flag::reject}), 0.6);
    EXPECT_DOUBLE_EQ(MapPins::opacity({.count = 1, .flag = Flag::pick}), 1.0);
    EXPECT_DOUBLE_EQ(MapPins::opacity({.count = 3, .flag = Flag::reject}), 1.0);
    // The current group's card is larger and pick-ringed, selected or not.
    EXPECT_EQ(MapPins::cardSize({.isCurrent = true, .isSelected = true}), QSizeF(66, 46));
    EXPECT_EQ(MapPins::cardSize({.isSelected = true}), QSizeF(54, 38));
    EXPECT_EQ(MapPins::ringColour({.isCurrent = true, .isSelected = true}), Theme::pick);
    EXPECT_NEAR(MapPins::ringColour({.isSelected = true}).alphaF(), 0.7, 0.01);
    EXPECT_EQ(MapPins::ringColour({}), QColor(Qt::white));
    // The pointer points down.
    const QPainterPath t = MapPins::triangle(QRectF(0, 0, 10, 6));
    EXPECT_EQ(t.elementAt(0), QPointF(0, 0));
    EXPECT_EQ(t.elementAt(1), QPointF(10, 0));
    EXPECT_EQ(t.elementAt(2), QPointF(5, 6));
    // Rendered pins: the tip at the bottom middle of the pointer; a dimmed
    // single reject is fainter than a pick; badges reach above the card.
    const MapPins::Rendered pick = MapPins::render({.count = 1, .flag = Flag::pick}, QImage(), 1);
    const MapPins::Rendered reject = MapPins::render({.count = 1, .flag = Flag::reject}, QImage(), 1);
    EXPECT_EQ(pick.tip.x(), pick.image.width() / 2.0);
    const QPoint inside(int(pick.tip.x()), int(pick.tip.y() - 6 - 19));
    EXPECT_EQ(pick.image.pixelColor(inside).alpha(), 255);
    EXPECT_LT(reject.image.pixelColor(inside).alpha(), 200);  // 60 % over its own shadow
    const MapPins::Rendered many = MapPins::render({.count = 1234}, QImage(), 2);
    EXPECT_EQ(many.image.devicePixelRatio(), 2.0);
    // Bars: taller and pick-bordered when highlighted.
    EXPECT_EQ(MapPins::barPadding(true), QMargins(14, 10, 14, 10));
    EXPECT_EQ(MapPins::barPadding(false), QMargins(14, 8, 14, 8));
    QImage bars(420, 120, QImage::Format_ARGB32_Premultiplied);
    bars.fill(QColor(90, 90, 90));
    {
        QPainter p(&bars);
        MapPins::paintBar(p, QRectF(10, 10, 400, 44), true);
        MapPins::paintBar(p, QRectF(10, 66, 400, 40), false);
        p.drawImage(QPointF(150, 0), pick.image);
        p.drawImage(QPointF(210, 0), reject.image);
        p.drawImage(QPointF(270, 0), MapPins::render({.count = 12, .isCurrent = true}, QImage(), 1).image);
    }
    save(bars, QStringLiteral("map-pins-and-bars.png"));
    EXPECT_EQ(bars.pixelColor(210, 10).rgb(), QColor(Theme::pick).rgb());
    EXPECT_EQ(bars.pixelColor(210, 66).rgb(), QColor(Theme::controlBorder).rgb());
}
