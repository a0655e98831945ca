/*
 * Turns an error into one sentence and passes it to ShowMessage; both report functions take their
 * wording from the text functions, so a view that shows the text itself reads the same.
 */
#include "platform/ErrorHandler.h"

#include "platform/Errors.h"
#include "platform/MessagePresenter.h"

namespace {
QString WithFullStop(QString text) {
  if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
  return text;
}
}  // namespace

QString UnhandledErrorText(const std::exception& error) {
  // An OvenError keeps its text as a QString; other exceptions offer only what(), read here as
  // UTF-8.
  if (const auto* oven = dynamic_cast<const OvenError*>(&error)) return WithFullStop(oven->text());
  return WithFullStop(QString::fromUtf8(error.what()));
}

QString UnknownErrorText() { return WithFullStop(QStringLiteral("Unknown error")); }

void ReportUnhandledError(const std::exception& error) {
  ShowMessage(UnhandledErrorText(error), kApplicationTitle, MessageIcon::Error);
}

void ReportUnknownError() { ShowMessage(UnknownErrorText(), kApplicationTitle, MessageIcon::Error); }
