#pragma once

// Pictures that are no screenshots, drawn the way programs draw them (charts, diagrams, tables,
// slides, icons, wallpapers, captioned photographs), each with the labels it truly deserves, fixed
// when it is drawn. Deterministic: the same pictures on every run.
#include <QImage>
#include <QList>
#include <QSet>
#include <QSize>
#include <QString>

namespace larkspan::test {

struct DrawnFixture {
    QString name;
    QImage picture;
    bool hasText = false; // words a person reads in it
};

QImage fixturePhoto(const QString& name);
extern const QStringList fixturePhotoNames;

QList<DrawnFixture> drawnCharts();
QList<DrawnFixture> drawnDiagrams();
QList<DrawnFixture> drawnTables();
// Slides: `screen` is the test display's size; some slides are exported at it.
QList<DrawnFixture> drawnSlides(QSize screen);
QList<DrawnFixture> captionedPhotos();
QList<DrawnFixture> drawnIcons();
QList<DrawnFixture> drawnWallpapers(QSize screen);

} // namespace larkspan::test
