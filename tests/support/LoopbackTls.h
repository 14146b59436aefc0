#pragma once
// TLS for the loopback HTTP server: a key and a self-signed certificate for
// 127.0.0.1 made through OpenSSL when the identity is built, written as PEM to
// a temporary file that clients trust, and the connection filter that speaks
// TLS with them. Tests that include this link OpenSSL.

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "support/LoopbackHttpServer.h"

namespace engine::test {

class TlsIdentity {
public:
    TlsIdentity() {
        key_ = EVP_EC_gen("P-256");
        certificate_ = X509_new();
        X509_set_version(certificate_, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate_), 1);
        X509_gmtime_adj(X509_getm_notBefore(certificate_), -3600);
        X509_gmtime_adj(X509_getm_notAfter(certificate_), 24 * 3600);
        X509_set_pubkey(certificate_, key_);
        X509_NAME* name = X509_get_subject_name(certificate_);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        X509_set_issuer_name(certificate_, name);
        addExtension(NID_basic_constraints, "critical,CA:TRUE");
        addExtension(NID_subject_alt_name, "IP:127.0.0.1");
        X509_sign(certificate_, key_, EVP_sha256());

        char path[] = "/tmp/engine-test-caXXXXXX";
        const int fd = ::mkstemp(path);
        path_ = path;
        FILE* file = ::fdopen(fd, "w");
        PEM_write_X509(file, certificate_);
        std::fclose(file);

        context_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(context_, certificate_);
        SSL_CTX_use_PrivateKey(context_, key_);
    }
    ~TlsIdentity() {
        SSL_CTX_free(context_);
        X509_free(certificate_);
        EVP_PKEY_free(key_);
        ::unlink(path_.c_str());
    }
    TlsIdentity(const TlsIdentity&) = delete;
    TlsIdentity& operator=(const TlsIdentity&) = delete;

    // The PEM file of the certificate, for clients to trust.
    const std::string& certificateFile() const { return path_; }
    SSL_CTX* context() const { return context_; }

    // Makes `server` speak TLS with this identity on every later connection.
    void serveOn(LoopbackHttpServer& server) {
        server.setFilter([this] { return std::unique_ptr<ConnectionFilter>(new Filter(context_)); });
    }

private:
    class Filter final : public ConnectionFilter {
    public:
        explicit Filter(SSL_CTX* context) : ssl_(SSL_new(context)) {}
        ~Filter() override { SSL_free(ssl_); }
        bool open(int client) override {
            // Bounded: a client that stops talking ends the connection.
            timeval limit{5, 0};
            ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            SSL_set_fd(ssl_, client);
            const bool accepted = SSL_accept(ssl_) == 1;
            ERR_clear_error();
            return accepted;
        }
        long receive(void* buffer, size_t size) override {
            return SSL_read(ssl_, buffer, static_cast<int>(size));
        }
        long send(const void* data, size_t size) override {
            return SSL_write(ssl_, data, static_cast<int>(size));
        }
        void close() override {
            SSL_shutdown(ssl_);
            ERR_clear_error();
        }

    private:
        SSL* ssl_;
    };

    void addExtension(int nid, const char* value) {
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, certificate_, certificate_, nullptr, nullptr, 0);
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        X509_add_ext(certificate_, extension, -1);
        X509_EXTENSION_free(extension);
    }

    EVP_PKEY* key_ = nullptr;
    X509* certificate_ = nullptr;
    SSL_CTX* context_ = nullptr;
    std::string path_;
};

}  // namespace engine::test
