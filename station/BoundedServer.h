#pragma once

#include <httplib.h>
#include <openssl/ssl.h>

#include <string>

namespace station {

// The HTTP library's server, with each connection read through a stream of the station's own: the request
// head (the request line and the headers) is bounded as it arrives, before the library keeps any of it,
// and a body in chunks is refused as soon as its header is read. The library reads a header line of any
// length and any number of them, and a chunked body whole: four requests of 2,000 long headers had taken
// 95 MB. A refused request gets its answer (414, 431 or 413) and the connection is closed unread.
//
// With a TLS context the connections speak TLS (the station's HTTPS), without one plain HTTP (the redirect).
// A kept connection waits for its next request without waking up more than a few times a second.
class BoundedServer : public httplib::Server
{
public:
    struct Limits
    {
        size_t requestLine = 8192; // the method, the path with its query and the version
        size_t headerBytes = 8192; // all the headers together
        size_t headerCount = 50;
    };

    // Takes the context over (may be null: plain HTTP).
    BoundedServer(SSL_CTX *tls, Limits limits);
    ~BoundedServer() override;

    SSL_CTX *tlsContext() const { return m_tls; }

private:
    bool process_and_close_socket(socket_t sock) override;

    SSL_CTX *m_tls;
    Limits m_limits;
};

// A TLS context with the certificate chain and key of these PEM files and a current intermediate profile;
// null when they cannot be used.
SSL_CTX *serverContext(const std::string &certFile, const std::string &keyFile);

} // namespace station
