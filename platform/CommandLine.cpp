/*
 * Parses the raw arguments without an application object, builds the help or version text and
 * writes it to standard output; help wins when both are given.
 */
#include "platform/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

std::optional<int> AnswerPrintOnlyOptions(int argc, char* argv[], QCommandLineParser& parser) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  parser.parse(arguments);  // errors are the executable's to report once it has started
  QString text;
  // With no application object the help text holds a placeholder for the program's name, which is
  // filled in here, so the name must be set before this call.
  if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all")))
    text = parser.helpText().replace(QStringLiteral("<executable_name>"), QCoreApplication::applicationName());
  else if (parser.isSet(QStringLiteral("version")))
    text = QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion() + QLatin1Char('\n');
  else return std::nullopt;
  std::fputs(text.toLocal8Bit().constData(), stdout);
  return 0;
}
