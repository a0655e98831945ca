/*
 * Builds the OpenSSL client context in steps: the cafile is read, its certificates become the
 * trust store, the host is tied to the verification and the peer check is switched on. A step that
 * fails returns a null context with the reason, and the unique_ptr frees what was made so far.
 */
#include "mqtt/MqttTls.h"

#include "platform/SmallFile.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

void TlsContextDeleter::operator()(ssl_ctx_st* context) const { SSL_CTX_free(context); }

namespace {
// The certificates of PEM text added to store; how many.
int AddCertificates(const QByteArray& pem, X509_STORE* store) {
  // The BIO reads pem in place, so pem must outlive it.
  BIO* bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
  if (!bio) return 0;
  int count = 0;
  while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    // The store takes its own reference, so ours is freed whether or not the certificate was
    // added.
    if (X509_STORE_add_cert(store, certificate) == 1) ++count;
    X509_free(certificate);
  }
  BIO_free(bio);
  ERR_clear_error();  // the end of the text reads as an error
  return count;
}

// The broker's certificate must name host: its address (v4 or v6) or its name.
bool RequireHost(SSL_CTX* context, const QString& host) {
  X509_VERIFY_PARAM* param = SSL_CTX_get0_param(context);
  const QByteArray name = host.toUtf8();
  in6_addr address{};
  if (::inet_pton(AF_INET, name.constData(), &address) == 1 || ::inet_pton(AF_INET6, name.constData(), &address) == 1) return X509_VERIFY_PARAM_set1_ip_asc(param, name.constData()) == 1;
  // A whole-label wildcard such as *.example still matches broker.example; b*.example does not.
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  return X509_VERIFY_PARAM_set1_host(param, name.constData(), std::size_t(name.size())) == 1;
}
}  // namespace

TlsSetup MakeTlsContext(const QString& cafile, const QString& host) {
  const QString what = QStringLiteral("cafile %1").arg(cafile);
  const auto unusable = [&what](const QString& why) { return TlsSetup{nullptr, QStringLiteral("%1 cannot be used: %2").arg(what, why)}; };
  SmallFileRules rules;
  rules.limit = kCaFileLimit;
  const SmallFileRead file = ReadSmallFile(cafile, what, rules);
  if (!file.problem.isEmpty()) return {nullptr, file.problem};
  TlsContext context(SSL_CTX_new(TLS_client_method()));
  if (!context) return unusable(QStringLiteral("no TLS context could be made"));
  SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
  if (AddCertificates(file.bytes, SSL_CTX_get_cert_store(context.get())) == 0)
    return unusable(QStringLiteral("it holds no certificate (PEM, \"-----BEGIN CERTIFICATE-----\")"));
  if (!RequireHost(context.get(), host)) return unusable(QStringLiteral("the host %1 cannot be checked against the certificate").arg(host));
  // Without this a client completes the handshake even when the chain or the host check fails.
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
  return {std::move(context), {}};
}
