#pragma once

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <cstdint>

#include "update/update_ports.h"

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace zendrik::app {

// HTTPS for the updater through Qt Network, on the thread that owns it (the main thread): no
// cache, certificates verified against the system's authorities (plus `extraAuthorities`), no
// redirect to plain HTTP, and nothing but https addresses at all.
class QtUpdateHttp final : public QObject, public update::Http {
    Q_OBJECT
  public:
    struct Options {
        QList<QSslCertificate> extraAuthorities;
        std::chrono::seconds downloadTimeout{60};  // without progress
        std::uint64_t maxFeedBytes = 1 << 20;
        std::uint64_t maxDownloadBytes = std::uint64_t(1) << 30;
        std::filesystem::path downloadFolder;  // where downloads go; default: the unpacker's base
    };
    explicit QtUpdateHttp(Options options, QObject* parent = nullptr);
    ~QtUpdateHttp() override;

    void fetch(const std::string& url, std::chrono::seconds timeout,
               std::function<void(update::FetchResult)> done) override;
    void download(const std::string& url, std::function<void(update::DownloadResult)> done) override;

    // The certificates of a PEM file; empty when there is none.
    static QList<QSslCertificate> certificatesFrom(const std::string& pemFile);

  private:
    QNetworkRequest request(const std::string& url, std::chrono::seconds timeout) const;

    Options options_;
    QNetworkAccessManager* network_;
};

}  // namespace zendrik::app
