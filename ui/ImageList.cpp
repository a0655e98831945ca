/*
 * Paints the two-state fault pictures and puts them into labels. A list holds the grey image at
 * index 0 and the red one at 1, and DrawImage picks by that index. It also leaves the index on the
 * label as a property, from which ShownImage reads it back.
 */
#include "ui/ImageList.h"

#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QVariant>

namespace {
// Background of the zone lamp images: colour value 14215660 (red 236, green 233, blue 216).
const QColor kLampBackground(236, 233, 216);
const QColor kGrey(160, 160, 160);
const QColor kRed(220, 20, 20);

QPixmap Plate(QSize size, const QColor& fill, const QString& label) {
  QPixmap pixmap(size);
  pixmap.fill(Qt::transparent);  // the rounded corners show the panel behind
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Qt::black, 2));
  painter.setBrush(fill);
  // The 2-pixel pen spreads 1 pixel to either side of the edge, so the inset keeps the outline
  // whole: a 129 x 49 plate gets a 125 x 45 rectangle.
  painter.drawRoundedRect(QRectF(2, 2, size.width() - 4, size.height() - 4), 8, 8);
  QFont font = painter.font();
  font.setBold(true);
  font.setPixelSize(16);
  painter.setFont(font);
  painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, label);
  return pixmap;
}

QPixmap Disc(QSize size, const QColor& fill) {
  QPixmap pixmap(size);
  pixmap.fill(kLampBackground);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(fill);
  painter.drawEllipse(QRectF(1.5, 1.5, size.width() - 3, size.height() - 3));
  return pixmap;
}
}  // namespace

ImageList MakePlateList(const QString& label) {
  const QSize size(129, 49);
  return {size, {Plate(size, kGrey, label), Plate(size, kRed, label)}};
}

ImageList MakeZoneLampList() {
  const QSize size(25, 25);
  return {size, {Disc(size, kGrey), Disc(size, kRed)}};
}

void DrawImage(QLabel* picture, const ImageList& list, int index) {
  // The sign is tested before the cast, which would turn -1 into a huge number. A list not drawn
  // yet has size 0, so every index stops here.
  if (!picture || index < 0 || static_cast<std::size_t>(index) >= list.images.size()) return;
  const QSize shown = picture->hasScaledContents() ? picture->size() : list.size;
  picture->setPixmap(list.images[static_cast<std::size_t>(index)].scaled(shown));
  picture->setProperty("shownImage", index);
  picture->repaint();
}

int ShownImage(const QLabel* picture) {
  const QVariant shown = picture ? picture->property("shownImage") : QVariant();
  return shown.isValid() ? shown.toInt() : -1;
}
