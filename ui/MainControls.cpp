#include "ui/MainControls.h"

#include <QLocale>
#include <QString>

MainControls Controls;

QString FormatFixed2(double value) {
  QLocale locale = QLocale::system();
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale.toString(value, 'f', 2);
}

QString NoReadingText() { return QStringLiteral("----"); }
