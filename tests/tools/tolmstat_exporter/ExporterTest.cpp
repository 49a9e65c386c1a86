// The exporter: what one scrape says of the daemon's latest snapshots (with
// a source that fails part way), the web configuration, and the HTTP server
// against raw requests: gzip, the concurrency limit, authentication, idle
// connections and oversized requests.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "FileDeserializer.h"
#include "FileSerializer.h"
#include "HistoryRecord.h"
#include "HttpServer.h"
#include "Metrics.h"
#include "RecordTestUtil.h"
#include "RecordValues.h"
#include "Scrape.h"
#include "WebConfig.h"
#include "WholeRecord.h"

namespace {

// A daemon's history of one snapshot per record type, at the stamps given;
// with `failAfter` >= 0, that many latest() calls answer and the next throws.
class FakeSource : public SnapshotSource {
  public:
    int failAfter = -1;
    int calls = 0;
    std::vector<uint32_t> timestamps() override { return {}; }
    std::unique_ptr<HistoryRecord> recordAt(RecordType, uint32_t) override { return nullptr; }
    std::unique_ptr<HistoryRecord> latest(RecordType type, uint32_t* stamp) override {
        if (failAfter >= 0 && calls++ >= failAfter)
            throw SourceError("tolmstat: RPC: Timed out");
        if (type == RecordType::Dblade)
            return nullptr;  // none collected yet
        *stamp = 1796000000 + static_cast<uint32_t>(type);
        std::unique_ptr<HistoryRecord> rec = HistoryRecord::make(type);
        if (type == RecordType::Nblade) {
            // Built as a file holds it: version 3, NFS fetched, CIFS failed.
            ScratchDir dir;
            Filler f(3);
            NbladeStats nb;
            fillNblade(nb, f);
            nb.data.version = 3;
            nb.data._nfsStatsRpcStatus = 0;
            nb.data._cifsStatsRpcStatus = 0x1000016;
            nb.data.cifs.TolmGetAttr = 77;
            {
                FileSerializer out(dir.file("nb").c_str());
                Serializer& s = out;
                serializeWhole(nb, s);
                out.close();
            }
            FileDeserializer in(dir.file("nb").c_str(), 4096);
            rec->deserialize(in);
        }
        return rec;
    }
    std::string where() const override { return "fake"; }
};

std::string line(const std::string& text, const std::string& start) {
    size_t at = text.find("\n" + start);
    if (at == std::string::npos)
        return "";
    return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

TEST(Scrape, LatestOfEachRecordAndTheExportersOwnFamilies) {
    double now = 1796000100.25;
    Scrape scrape([] { return std::make_unique<FakeSource>(); }, [&] { return now; });
    std::string text = scrape.text();
    EXPECT_EQ("tolm_up 1", line(text, "tolm_up "));
    EXPECT_EQ("tolm_nblade_cifs_tolm_get_attr_total 77",
              line(text, "tolm_nblade_cifs_tolm_get_attr_total"));
    EXPECT_EQ("tolm_snapshot_timestamp_seconds{record=\"nblade\"} 1796000000",
              line(text, "tolm_snapshot_timestamp_seconds{record=\"nblade\"}"));
    EXPECT_EQ("tolm_snapshot_timestamp_seconds{record=\"mgmtproc\"} 1796000004",
              line(text, "tolm_snapshot_timestamp_seconds{record=\"mgmtproc\"}"));
    EXPECT_EQ("tolm_snapshot_age_seconds{record=\"nblade\"} 100.25",
              line(text, "tolm_snapshot_age_seconds{record=\"nblade\"}"));
    EXPECT_EQ("", line(text, "tolm_snapshot_age_seconds{record=\"dblade\"}")) << "none yet";
    EXPECT_EQ("tolm_source_success{record=\"nblade\",source=\"nfs_stats_rpc\"} 1",
              line(text, "tolm_source_success{record=\"nblade\",source=\"nfs_stats_rpc\"}"));
    EXPECT_EQ("tolm_source_success{record=\"nblade\",source=\"cifs_stats_rpc\"} 0",
              line(text, "tolm_source_success{record=\"nblade\",source=\"cifs_stats_rpc\"}"));
    EXPECT_EQ("tolm_record_info{record=\"nblade\",version=\"3\"} 1",
              line(text, "tolm_record_info{record=\"nblade\""));
    EXPECT_EQ("# TYPE tolm_scrape_duration_seconds gauge",
              line(text, "# TYPE tolm_scrape_duration_seconds"));
    // Every family is announced once, before its samples.
    EXPECT_EQ(std::string::npos, text.find("tolm_nblade_version"));
    EXPECT_EQ(text.find("# TYPE tolm_up gauge"), text.rfind("# TYPE tolm_up gauge"));
}

// The names an exporter keeps for all its scrapes, used by several at once,
// give every scrape the text a renderer of its own gives.
TEST(Scrape, NamesKeptAcrossScrapesGiveTheSameText) {
    std::vector<std::pair<std::string, std::vector<RecordValue>>> records;
    FakeSource source;
    for (RecordType type : {RecordType::Nblade, RecordType::MgmtProc}) {
        uint32_t stamp;
        std::unique_ptr<HistoryRecord> rec = source.latest(type, &stamp);
        RecordValues v;
        rec->visit(v);
        records.emplace_back(recordTypeName(type), std::move(v.values));
    }
    Metrics alone;
    for (const auto& r : records)
        alone.add(r.first, r.second);
    const std::string want = alone.text();
    ASSERT_NE(std::string::npos, want.find("tolm_nblade_cifs_tolm_get_attr_total 77\n"));
    MetricNames names;
    std::atomic<int> differ{0};
    std::vector<std::thread> scrapes;
    for (int t = 0; t < 4; t++)
        scrapes.emplace_back([&] {
            for (int i = 0; i < 20; i++) {
                Metrics m(&names);
                for (const auto& r : records)
                    m.add(r.first, r.second);
                if (m.text() != want)
                    differ++;
            }
        });
    for (std::thread& t : scrapes)
        t.join();
    EXPECT_EQ(0, differ.load());
}

TEST(Scrape, ADaemonThatFailsGivesUpZeroAndWhatItHas) {
    double now = 1796000100;
    Scrape down([]() -> std::unique_ptr<SnapshotSource> { throw SourceError("no daemon"); },
                [&] { return now; });
    std::string text = down.text();
    EXPECT_EQ("tolm_up 0", line(text, "tolm_up "));
    EXPECT_EQ(std::string::npos, text.find("tolm_snapshot_age_seconds")) << text;

    Scrape partly(
        [] {
            auto s = std::make_unique<FakeSource>();
            s->failAfter = 1;
            return s;
        },
        [&] { return now; });
    text = partly.text();
    EXPECT_EQ("tolm_up 0", line(text, "tolm_up "));
    EXPECT_NE("", line(text, "tolm_snapshot_age_seconds{record=\"nblade\"}")) << text;
    EXPECT_EQ("", line(text, "tolm_snapshot_age_seconds{record=\"lp\"}")) << text;
}

// A connection serves the next scrapes; one the daemon dropped meanwhile is
// replaced within the scrape, so tolm_up stays 1; a new one that fails is
// not tried again.
TEST(Scrape, ConnectionsAreKeptAndADroppedOneIsReplaced) {
    double now = 1796000100;
    int connects = 0;
    int failAfter = -1;
    Scrape scrape(
        [&] {
            connects++;
            auto s = std::make_unique<FakeSource>();
            s->failAfter = failAfter;
            return s;
        },
        [&] { return now; });
    EXPECT_EQ("tolm_up 1", line(scrape.text(), "tolm_up "));
    EXPECT_EQ("tolm_up 1", line(scrape.text(), "tolm_up "));
    EXPECT_EQ(1, connects);

    // The kept connection dies in the next scrape's second call.
    Scrape dropping(
        [&] {
            connects++;
            auto s = std::make_unique<FakeSource>();
            s->failAfter = connects == 2 ? 6 : -1;
            return s;
        },
        [&] { return now; });
    EXPECT_EQ("tolm_up 1", line(dropping.text(), "tolm_up "));
    std::string text = dropping.text();
    EXPECT_EQ("tolm_up 1", line(text, "tolm_up ")) << text;
    EXPECT_EQ(3, connects);
    size_t first = text.find("\ntolm_snapshot_age_seconds{record=\"nblade\"}");
    ASSERT_NE(std::string::npos, first) << text;
    EXPECT_EQ(first, text.rfind("\ntolm_snapshot_age_seconds{record=\"nblade\"}"))
        << "the failed attempt's samples are not given twice";

    // A kept connection that timed out (here every look at the clock is a
    // second later): no second attempt, whose time the scrape does not have.
    connects = 0;
    double ticking = now;
    Scrape hung(
        [&] {
            connects++;
            auto s = std::make_unique<FakeSource>();
            s->failAfter = 5;  // the next scrape's first call fails
            return s;
        },
        [&] { return ticking += 1; });
    EXPECT_EQ("tolm_up 1", line(hung.text(), "tolm_up "));
    EXPECT_EQ("tolm_up 0", line(hung.text(), "tolm_up "));
    EXPECT_EQ(1, connects);

    // A new connection that fails: one attempt only.
    connects = 0;
    failAfter = 0;
    Scrape down(
        [&] {
            connects++;
            auto s = std::make_unique<FakeSource>();
            s->failAfter = failAfter;
            return s;
        },
        [&] { return now; });
    EXPECT_EQ("tolm_up 0", line(down.text(), "tolm_up "));
    EXPECT_EQ(1, connects);
}

TEST(WebConfig, ReadsTheToolkitsFormatAndRefusesWhatItDoesNotKnow) {
    ScratchDir dir;
    std::ofstream(dir.file("c.pem")) << "CERT";
    std::ofstream(dir.file("k.pem")) << "KEY";
    std::ofstream(dir.file("web.yml")) << "tls_server_config:\n  cert_file: c.pem\n"
                                          "  key_file: "
                                       << dir.file("k.pem")
                                       << "\nbasic_auth_users:\n"
                                          "  alice: "
                                          "$6$salt$"
                                          "IxDD3jeSOb5eB1CX5LBsqZFVkJdido3OUILO5Ifz5iwMuTS4XMS130MT"
                                          "SuDDl3aCI6WouIL9AjRbLCelDCy.g.\n"
                                          "  bob: ''\n";
    WebConfig c = WebConfig::load(dir.file("web.yml"));
    EXPECT_EQ("CERT", c.certPem) << "relative to the file's directory";
    EXPECT_EQ("KEY", c.keyPem);
    ASSERT_EQ(2u, c.users.size());
    // crypt(3) of "password" with salt "salt", SHA-512, as glibc's documentation
    // gives it.
    EXPECT_TRUE(c.allows("alice", "password"));
    EXPECT_FALSE(c.allows("alice", "Password"));
    EXPECT_FALSE(c.allows("bob", "")) << "an empty hash allows nobody";
    EXPECT_FALSE(c.allows("carol", "password"));

    std::ofstream(dir.file("empty.yml")) << "";
    EXPECT_TRUE(WebConfig::load(dir.file("empty.yml")).users.empty());
    for (const char* bad :
         {"basic_auth_user:\n  a: b\n", "tls_server_config:\n  cert_file: c.pem\n",
          "tls_server_config:\n  cert_file: c.pem\n  key_file: nowhere.pem\n",
          "basic_auth_users: [a, b]\n", "- a\n", "a: [\n"}) {
        std::ofstream(dir.file("bad.yml")) << bad;
        EXPECT_THROW(WebConfig::load(dir.file("bad.yml")), std::runtime_error) << bad;
    }
    EXPECT_THROW(WebConfig::load(dir.file("nowhere.yml")), std::runtime_error);
}

// A raw HTTP exchange on loopback: sends `request` and reads until the
// server closes or `limit` bytes came.
std::string httpExchange(int port, const std::string& request, size_t limit = 1 << 22) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return "";
    }
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    for (size_t sent = 0; sent < request.size();) {
        ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;  // the server may close before reading everything
        sent += static_cast<size_t>(n);
    }
    std::string out;
    char buf[65536];
    ssize_t n;
    while (out.size() < limit && (n = recv(fd, buf, sizeof buf, 0)) > 0)
        out.append(buf, static_cast<size_t>(n));
    close(fd);
    return out;
}

std::string get(int port, const std::string& path, const std::string& headers = "") {
    return httpExchange(
        port, "GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + headers + "\r\n");
}

int statusOf(const std::string& response) {
    return response.size() > 12 ? atoi(response.c_str() + 9) : 0;
}

std::string bodyOf(const std::string& response) {
    size_t at = response.find("\r\n\r\n");
    return at == std::string::npos ? "" : response.substr(at + 4);
}

std::string gunzip(const std::string& in) {
    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit2(&z, 15 + 16) != Z_OK)
        return "";
    std::string out(1 << 20, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    int rc = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    return rc == Z_STREAM_END ? out : "";
}

HttpServer::Options loopback() {
    HttpServer::Options o;
    o.listen = "127.0.0.1:0";
    return o;
}

TEST(HttpServer, PathsTypesAndGzip) {
    std::string metrics;
    for (int i = 0; i < 2000; i++)
        metrics += "tolm_x_total{n=\"" + std::to_string(i) + "\"} " + std::to_string(i * 7) + "\n";
    HttpServer server(loopback(), [&] { return metrics; });
    server.start();
    int port = server.port();
    ASSERT_GT(port, 0);

    std::string r = get(port, "/metrics");
    EXPECT_EQ(200, statusOf(r));
    EXPECT_NE(std::string::npos,
              r.find("Content-Type: text/plain; version=0.0.4; charset=utf-8\r\n"));
    EXPECT_EQ(metrics, bodyOf(r));

    r = get(port, "/metrics", "Accept-Encoding: deflate, gzip;q=0.8\r\n");
    EXPECT_NE(std::string::npos, r.find("Content-Encoding: gzip\r\n"));
    EXPECT_LT(bodyOf(r).size(), metrics.size() / 4);
    EXPECT_EQ(metrics, gunzip(bodyOf(r)));
    r = get(port, "/metrics", "Accept-Encoding: gzip;q=0, br\r\n");
    EXPECT_EQ(std::string::npos, r.find("Content-Encoding")) << "gzip refused by q=0";
    EXPECT_EQ(metrics, bodyOf(r));

    r = get(port, "/");
    EXPECT_EQ(200, statusOf(r));
    EXPECT_NE(std::string::npos, bodyOf(r).find("<a href=\"/metrics\">"));
    EXPECT_EQ(404, statusOf(get(port, "/metricsx")));
    EXPECT_EQ(405, statusOf(httpExchange(port,
                                         "POST /metrics HTTP/1.1\r\nHost: x\r\n"
                                         "Connection: close\r\nContent-Length: 0\r\n\r\n")));
}

TEST(HttpServer, ScrapesBeyondTheLimitGet503AndIdleConnectionsCostNothing) {
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    std::atomic<int> waiting{0};
    HttpServer::Options o = loopback();
    o.maxRequests = 2;
    HttpServer server(o, [&] {
        std::unique_lock<std::mutex> held(m);
        waiting++;
        cv.notify_all();
        cv.wait(held, [&] { return released; });
        return std::string("tolm_up 1\n");
    });
    server.start();
    int port = server.port();
    std::vector<std::string> slow(2);
    std::vector<std::thread> scrapes;
    for (int i = 0; i < 2; i++)
        scrapes.emplace_back([&, i] { slow[i] = get(port, "/metrics"); });
    {
        std::unique_lock<std::mutex> held(m);
        ASSERT_TRUE(cv.wait_for(held, std::chrono::seconds(5), [&] { return waiting == 2; }));
    }
    std::string extra = get(port, "/metrics");
    EXPECT_EQ(503, statusOf(extra)) << extra;
    EXPECT_EQ(200, statusOf(get(port, "/"))) << "the landing page is no scrape";
    {
        std::lock_guard<std::mutex> held(m);
        released = true;
        cv.notify_all();
    }
    for (std::thread& t : scrapes)
        t.join();
    for (const std::string& r : slow)
        EXPECT_EQ("tolm_up 1\n", bodyOf(r));

    // 200 connections that send nothing, then a scrape: answered at once.
    std::vector<int> idle;
    for (int i = 0; i < 200; i++) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(0, connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
        idle.push_back(fd);
    }
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(200, statusOf(get(port, "/metrics")));
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    RecordProperty("scrape_beside_200_idle_seconds", std::to_string(took));
    for (int fd : idle)
        close(fd);

    // A request line of a mebibyte and a flood of headers: refused, and the
    // server answers the next scrape.
    std::string r = httpExchange(port, "GET /" + std::string(1 << 20, 'a') + " HTTP/1.1\r\n\r\n");
    EXPECT_GE(statusOf(r), 400) << r.substr(0, 200);
    std::string flood = "GET /metrics HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 20000; i++)
        flood += "X-Flood-" + std::to_string(i) + ": " + std::string(40, 'b') + "\r\n";
    r = httpExchange(port, flood + "\r\n");
    EXPECT_GE(statusOf(r), 400) << r.substr(0, 200);
    EXPECT_EQ(200, statusOf(get(port, "/metrics")));
}

TEST(HttpServer, BasicAuthentication) {
    HttpServer::Options o = loopback();
    o.web.users["alice"] =
        "$6$salt$"
        "IxDD3jeSOb5eB1CX5LBsqZFVkJdido3OUILO5Ifz5iwMuTS4XMS130MTSuDDl3aCI6WouIL9AjRbLCelDCy.g.";
    HttpServer server(o, [] { return std::string("tolm_up 1\n"); });
    server.start();
    int port = server.port();
    std::string r = get(port, "/metrics");
    EXPECT_EQ(401, statusOf(r));
    EXPECT_NE(std::string::npos, r.find("WWW-Authenticate: Basic realm=\"tolmstat_exporter\""));
    // "alice:Password" and "alice:password" in base64.
    EXPECT_EQ(401,
              statusOf(get(port, "/metrics", "Authorization: Basic YWxpY2U6UGFzc3dvcmQ=\r\n")));
    EXPECT_EQ(401, statusOf(get(port, "/", "Authorization: Basic bWFsbG9yeTpwYXNzd29yZA==\r\n")));
    r = get(port, "/metrics", "Authorization: Basic YWxpY2U6cGFzc3dvcmQ=\r\n");
    EXPECT_EQ(200, statusOf(r));
    EXPECT_EQ("tolm_up 1\n", bodyOf(r));
}

}  // namespace
