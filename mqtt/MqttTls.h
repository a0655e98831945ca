#pragma once
// TLS to the broker, made from the cafile the program read itself (an ordinary file, up to
// kCaFileLimit): its certificates are the only ones trusted, the broker's certificate must
// name the host the program connects to, and nothing older than TLS 1.2 is spoken. A cafile
// that cannot be read or holds no certificate gives no context at all, and a client that was
// asked for TLS then does not connect: it never falls back to clear text.
#include <QString>
#include <memory>

struct ssl_ctx_st;

inline constexpr qint64 kCaFileLimit = 4 * 1024 * 1024;

struct TlsContextDeleter {
  void operator()(ssl_ctx_st* context) const;
};
using TlsContext = std::unique_ptr<ssl_ctx_st, TlsContextDeleter>;

struct TlsSetup {
  TlsContext context;  // none: TLS cannot be used, the problem says why
  QString problem;     // "cafile /x cannot be used: ..."
};

// The context for a connection to host, trusting the certificates of cafile.
TlsSetup MakeTlsContext(const QString& cafile, const QString& host);
