#include "ui/WidgetKit.h"

#include <QLabel>
#include <QTimer>

QLabel* BoldLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

QFont PixelFont(const QFont& base, int pixels, bool bold) {
  QFont font = base;
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

void EnableTimer(QTimer* timer) {
  if (!timer->isActive()) timer->start();
}
