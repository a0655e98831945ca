#pragma once
// Image lists of the fault pictures: two images of one size, 0 = no fault (grey), 1 = red.
#include <QPixmap>
#include <vector>

class QLabel;

struct ImageList {
  QSize size;
  std::vector<QPixmap> images;  // empty until the main window draws them
};

// The oven fault and over-temperature plates (129 x 49) and the zone lamp discs (25 x 25).
ImageList MakePlateList(const QString& label);
ImageList MakeZoneLampList();

// Draws image index of list into picture: the picture takes the list's image size and is
// repainted. An index outside 0..1 draws nothing.
void DrawImage(QLabel* picture, const ImageList& list, int index);
// Which image of list the picture shows now, or -1 (for tests and the simulator window).
int ShownImage(const QLabel* picture);
