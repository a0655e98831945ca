#pragma once
// The application's default error handler: an error that ends an event handler is shown
// with its text (a full stop appended when missing), the application title as caption and
// the error icon; the program goes on. No exception ever crosses Qt's event loop.
#include <QString>
#include <exception>
#include <utility>

inline const QString kApplicationTitle = QStringLiteral("Ruvalo Oven Controller");

void ReportUnhandledError(const std::exception& error);
void ReportUnknownError();
// The text the default error handler shows for an error (the current exception's, for one that
// is no std::exception), for a view that shows it itself.
QString UnhandledErrorText(const std::exception& error);
QString UnknownErrorText();

// Runs an event handler body under the default error handler.
template <typename F>
void RunHandler(F&& body) {
  try {
    std::forward<F>(body)();
  } catch (const std::exception& error) {
    ReportUnhandledError(error);
  } catch (...) {
    ReportUnknownError();
  }
}

// Wraps an event handler for connect(): the slot runs under the default error handler.
template <typename F>
auto Handler(F body) {
  return [body = std::move(body)](auto&&...) mutable { RunHandler(body); };
}
