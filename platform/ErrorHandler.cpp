#include "platform/ErrorHandler.h"

#include "platform/Errors.h"
#include "platform/MessagePresenter.h"

namespace {
void ShowErrorText(QString text) {
  if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
  ShowMessage(text, kApplicationTitle, MessageIcon::Error);
}
}  // namespace

void ReportUnhandledError(const std::exception& error) {
  if (const auto* oven = dynamic_cast<const OvenError*>(&error)) {
    ShowErrorText(oven->text());
  } else {
    ShowErrorText(QString::fromUtf8(error.what()));
  }
}

void ReportUnknownError() { ShowErrorText(QStringLiteral("Unknown error")); }
