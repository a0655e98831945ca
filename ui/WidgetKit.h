#pragma once
// Small helpers the program's windows build their controls with.
#include <QFont>
#include <QString>

class QLabel;
class QTimer;
class QWidget;

// A label with a bold caption.
QLabel* BoldLabel(const QString& text, QWidget* parent);
// base with a pixel size (the large fonts of the panel) and, optionally, bold.
QFont PixelFont(const QFont& base, int pixels, bool bold = false);
// Enables a timer that is not yet running; one that runs keeps its phase (a second enable
// does not restart it).
void EnableTimer(QTimer* timer);
