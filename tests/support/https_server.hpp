#pragma once
// A real HTTPS server on loopback for tests: cpp-httplib's SSLServer on 127.0.0.1, a free port,
// its own thread, and a self-signed certificate (SAN IP:127.0.0.1 and DNS:localhost) made for
// this run and written to a private temp dir (cert_path() is the PEM a client should trust).
//
//   ovela::test::HttpsServer server;
//   server.server().Post("/api/x", [](const httplib::Request&, httplib::Response& res) {...});
//   server.start();
//   ... requests to server.origin() trusting server.cert_path() ...
//
// Register every handler before start(). A handler that must hang (to test a client's
// time-outs) can call wait_for_stop(max): it returns when the server is being destroyed.
//
// CMake: the library part of cpp-httplib is a shared library here:
//   pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
//   find_package(OpenSSL REQUIRED)
//   target_link_libraries(t PRIVATE PkgConfig::HTTPLIB OpenSSL::SSL OpenSSL::Crypto
//   Threads::Threads)
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

namespace ovela::test {

namespace https_server_detail {

struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct ExtFree {
    void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
};
struct FileClose {
    void operator()(FILE* f) const { std::fclose(f); }
};

inline void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("https test server: ") + what);
}

inline void add_ext(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, ExtFree> ext(
        X509V3_EXT_conf_nid(nullptr, &ctx, nid, const_cast<char*>(value)));
    check(ext != nullptr && X509_add_ext(cert, ext.get(), -1) == 1, "certificate extension");
}

// A fresh P-256 key and a self-signed certificate valid from an hour ago for two days, written
// as cert.pem and key.pem into dir.
inline void make_certificate(const std::filesystem::path& dir) {
    std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    std::unique_ptr<X509, X509Free> cert(X509_new());
    check(cert != nullptr, "certificate");
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()),
                     static_cast<long>(std::chrono::system_clock::now().time_since_epoch().count() &
                                       0x7fffffff));
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2 * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    add_ext(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_ext(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
    add_ext(cert.get(), NID_ext_key_usage, "serverAuth");
    add_ext(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    add_ext(cert.get(), NID_subject_key_identifier, "hash");
    check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signing");

    std::unique_ptr<FILE, FileClose> cf(std::fopen((dir / "cert.pem").c_str(), "wb"));
    check(cf != nullptr && PEM_write_X509(cf.get(), cert.get()) == 1, "writing cert.pem");
    std::unique_ptr<FILE, FileClose> kf(std::fopen((dir / "key.pem").c_str(), "wb"));
    check(kf != nullptr &&
              PEM_write_PrivateKey(kf.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "writing key.pem");
}

inline std::filesystem::path make_temp_dir() {
    std::string templ = (std::filesystem::temp_directory_path() / "ovela-https-XXXXXX").string();
    check(mkdtemp(templ.data()) != nullptr, "temp dir");
    return templ;
}

}  // namespace https_server_detail

class HttpsServer {
  public:
    HttpsServer() : dir_(https_server_detail::make_temp_dir()) {
        https_server_detail::make_certificate(dir_);
        server_ = std::make_unique<httplib::SSLServer>((dir_ / "cert.pem").c_str(),
                                                       (dir_ / "key.pem").c_str());
        https_server_detail::check(server_->is_valid(), "server set-up");
        port_ = server_->bind_to_any_port("127.0.0.1");
        https_server_detail::check(port_ > 0, "bind");
    }

    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    ~HttpsServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        stop_cv_.notify_all();
        server_->stop();
        if (thread_.joinable()) thread_.join();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // Register handlers here, before start().
    httplib::Server& server() { return *server_; }

    // Serves on its own thread; returns once the server accepts connections (or, should its
    // thread never get that far, after a bound only a hang reaches).
    void start() {
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!server_->is_running() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    int port() const { return port_; }
    // "127.0.0.1:PORT"
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    // "https://127.0.0.1:PORT"
    std::string origin() const { return "https://" + host(); }
    // The PEM certificate of this run, for a client's CA-file setting.
    std::filesystem::path cert_path() const { return dir_ / "cert.pem"; }

    // For a handler that must not answer: blocks until the server is being destroyed or max
    // has passed.
    void wait_for_stop(std::chrono::milliseconds max) {
        std::unique_lock lock(mutex_);
        stop_cv_.wait_for(lock, max, [this] { return stopping_; });
    }

  private:
    std::filesystem::path dir_;
    std::unique_ptr<httplib::SSLServer> server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable stop_cv_;
    bool stopping_ = false;
};

}  // namespace ovela::test
