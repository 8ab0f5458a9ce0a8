/*
 * Fetches the update feed into memory and downloads update archives into temporary files, both
 * over https and both with a size limit. Each transfer collects data as it arrives and decides the
 * outcome in its finished handler, which calls the caller's callback once. The two handlers of a
 * transfer share its buffer or file through a shared pointer, so that state lives until the reply
 * and its connections are gone. A refused address or a file that cannot be made is reported at
 * once, before the method returns; other results come later from the event loop.
 */
#include "app/update_http.h"

#include <fcntl.h>
#include <unistd.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUrl>
#include <memory>

#include "platform/update/archive_unpacker.h"
#include "update/release.h"

namespace zendrik::app {

namespace {

// A file only this user can read, removed again unless it is handed over.
struct DownloadFile {
    // Empty when there is nothing to delete: the file was never made, or take() gave it away.
    std::string path;
    int fd = -1;
    std::uint64_t bytes = 0;
    bool failed = false;

    explicit DownloadFile(const std::filesystem::path& folder) {
        path = (folder / "ZendrikUpdate-XXXXXX.zip").string();
        // The 4 is the length of the ".zip" suffix that follows the six X characters. The call
        // writes the chosen name into path itself, creates the file with mode 0600, and O_CLOEXEC
        // keeps the descriptor out of programs started later.
        fd = ::mkostemps(path.data(), 4, O_CLOEXEC);
        if (fd < 0) path.clear();
    }
    ~DownloadFile() {
        if (fd >= 0) ::close(fd);
        if (!path.empty()) ::unlink(path.c_str());
    }
    // Returns true only when the whole block is written. A short write continues with the rest, an
    // interrupted one is repeated, and a result of zero counts as failure so that the loop cannot
    // spin.
    bool write(const QByteArray& data) {
        const char* p = data.constData();
        qsizetype left = data.size();
        while (left > 0) {
            const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            p += n;
            left -= n;
        }
        // Counted only after the block is complete, so a failed block does not add to the total.
        bytes += static_cast<std::uint64_t>(data.size());
        return true;
    }
    // Closes the file and gives it to the caller.
    std::optional<std::filesystem::path> take() {
        // The data is forced to disk before the file is handed over. If that fails, path stays set
        // and the destructor removes the file.
        const bool ok = ::fsync(fd) == 0;
        ::close(fd);
        fd = -1;
        if (!ok) return std::nullopt;
        std::filesystem::path out = path;
        // Clearing the path passes ownership to the caller: the destructor no longer deletes the
        // file.
        path.clear();
        return out;
    }
};

}  // namespace

QtUpdateHttp::QtUpdateHttp(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)), network_(new QNetworkAccessManager(this)) {
    if (options_.downloadFolder.empty()) options_.downloadFolder = update::ArchiveUnpacker::defaultBase();
    // Never leave https, also not through a redirect.
    network_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

QtUpdateHttp::~QtUpdateHttp() = default;

QList<QSslCertificate> QtUpdateHttp::certificatesFrom(const std::string& pemFile) {
    return QSslCertificate::fromPath(QString::fromStdString(pemFile), QSsl::Pem,
                                     QSslCertificate::PatternSyntax::FixedString);
}

QNetworkRequest QtUpdateHttp::request(const std::string& url, std::chrono::seconds timeout) const {
    QNetworkRequest r(QUrl(QString::fromStdString(url), QUrl::StrictMode));
    r.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    r.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    r.setRawHeader("Cache-Control", "no-cache");
    // Qt takes milliseconds here, so 60 seconds become 60000. The limit applies to time without
    // any transfer, not to the whole download.
    r.setTransferTimeout(static_cast<int>(std::chrono::milliseconds(timeout).count()));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Adds to the authorities of the default configuration instead of replacing them.
    if (!options_.extraAuthorities.isEmpty()) tls.addCaCertificates(options_.extraAuthorities);
    r.setSslConfiguration(tls);
    return r;
}

void QtUpdateHttp::fetch(const std::string& url, std::chrono::seconds timeout,
                         std::function<void(update::FetchResult)> done) {
    if (!isHttpsURL(url)) {
        done({std::nullopt, "not an https address"});
        return;
    }
    QNetworkReply* reply = network_->get(request(url, timeout));
    auto body = std::make_shared<QByteArray>();
    const std::uint64_t cap = options_.maxFeedBytes;
    connect(reply, &QNetworkReply::readyRead, this, [reply, body, cap] {
        body->append(reply->readAll());
        // Stops a feed that is too long while it is still arriving. With the default limit of 1 <<
        // 20, a body of 1048576 bytes passes and one more byte ends the transfer.
        if (static_cast<std::uint64_t>(body->size()) > cap) reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [reply, body, cap, done = std::move(done)] {
        reply->deleteLater();
        // Picks up bytes that came without a readyRead of their own. An aborted reply is already
        // closed and must not be read.
        if (reply->isOpen()) body->append(reply->readAll());
        // Checked before the network error, because the abort above also sets one and would hide
        // the real reason.
        if (static_cast<std::uint64_t>(body->size()) > cap) {
            done({std::nullopt, "the feed is larger than " + std::to_string(cap) + " bytes"});
        } else if (reply->error() != QNetworkReply::NoError &&
                   reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isNull()) {
            // No answer at all (the status of an answer is not looked at).
            done({std::nullopt, reply->errorString().toStdString()});
        } else {
            done({body->toStdString(), {}});
        }
    });
}

void QtUpdateHttp::download(const std::string& url, std::function<void(update::DownloadResult)> done) {
    if (!isHttpsURL(url)) {
        done({std::nullopt, "not an https address"});
        return;
    }
    // Made before the request, so a folder that cannot be written to costs no network traffic.
    auto file = std::make_shared<DownloadFile>(options_.downloadFolder);
    if (file->fd < 0) {
        done({std::nullopt, "cannot make a file for the download in " + options_.downloadFolder.string()});
        return;
    }
    QNetworkReply* reply = network_->get(request(url, options_.downloadTimeout));
    const std::uint64_t cap = options_.maxDownloadBytes;
    connect(reply, &QNetworkReply::readyRead, this, [reply, file, cap] {
        if (file->failed) return;
        if (!file->write(reply->readAll()) || file->bytes > cap) {
            // Set before abort(), which can emit finished straight away; that handler relies on
            // the flag to stop writing.
            file->failed = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [reply, file, cap, done = std::move(done)] {
        reply->deleteLater();
        if (!file->failed && reply->isOpen() && !file->write(reply->readAll())) file->failed = true;
        // Going over the limit also sets failed, so the size is tested first to report the right
        // reason. This also catches a last block that crossed the limit just above.
        if (file->bytes > cap) {
            done({std::nullopt, "the download is larger than " + std::to_string(cap) + " bytes"});
        } else if (file->failed) {
            done({std::nullopt, "the download could not be saved"});
        } else if (reply->error() != QNetworkReply::NoError) {
            // Unlike in fetch(), an answer such as 404 ends here, because Qt reports it as an
            // error; its page is not passed on as an archive. The file is removed with its last
            // owner.
            done({std::nullopt, reply->errorString().toStdString()});
        } else if (auto path = file->take()) {
            done({std::move(path), {}});
        } else {
            done({std::nullopt, "the download could not be saved"});
        }
    });
}

}  // namespace zendrik::app
