// Fetch and download against nginx, the server publishers run: plain paths, escaped names, real
// 404s, keep-alive over many objects, and https with certificate checks.

#include <gtest/gtest.h>

#include <cstdlib>

#include "http_test_common.h"
#include "net/http_connection.h"
#include "net/http_fetch.h"
#include "net/object_download.h"
#include "support/temp_dir.h"
#include "support/test_nginx.h"

namespace {

class CountingHooks : public PL_DownloadHooks {
public:
    bool ShouldContinue() override { return true; }
    void OnProgress(std::uint64_t, std::uint64_t) override { ++progressCalls; }
    std::uint64_t& FileDoneBytes() override { return fileDone; }
    std::uint64_t& OverallDoneBytes() override { return overallDone; }
    std::uint64_t fileDone = 0;
    std::uint64_t overallDone = 0;
    int progressCalls = 0;
};

class NginxHttpTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root = new TempDir("swarmfix-www");
        root->write("doc.xml", "<config version=\"3\"/>");
        root->write("index.html", "root document");
        root->write("data/big.lz", MakeObject(5 << 20));
        root->write("data/a b/\xC3\xBC.lz", "escaped name");
        root->write("data/x%20y.lz", "percent in name");
        for (int i = 0; i < 200; ++i) {
            root->write("small/" + std::to_string(i) + ".lz", MakeObject(4096, i));
        }
        nginx = new PL_TestNginx(root->path());
    }
    static void TearDownTestSuite() {
        delete nginx;  // stops it by its pid
        delete root;
    }
    void SetUp() override {
        SetErrorTexts();
        ASSERT_TRUE(nginx->Running()) << nginx->Error();
    }

    static TempDir* root;
    static PL_TestNginx* nginx;
    PL_HttpConnection connection{FastHttpSettings()};
    PL_MessageList list;
    CountingHooks hooks;
    std::vector<std::uint8_t> buffer;
};

TempDir* NginxHttpTest::root = nullptr;
PL_TestNginx* NginxHttpTest::nginx = nullptr;

TEST_F(NginxHttpTest, FetchesDocumentsAndTheRootDocumentAsAFreshHttp10Get) {
    std::string body;
    ASSERT_TRUE(PL_HttpFetch(body, nginx->Url("/doc.xml"), &list, connection)) << list.GetText();
    EXPECT_EQ(body, "<config version=\"3\"/>");
    ASSERT_TRUE(PL_HttpFetch(body, nginx->Url(), &list, connection)) << list.GetText();
    EXPECT_EQ(body, "root document");
    EXPECT_NE(nginx->ReadAccessLog().find("GET /doc.xml HTTP/1.0|200|-|Kavo-Patcherv1.8.2|no-cache|no-cache"),
              std::string::npos)
        << nginx->ReadAccessLog();
}

TEST_F(NginxHttpTest, AMissingFileIsA404Line) {
    std::string body;
    EXPECT_FALSE(PL_HttpFetch(body, nginx->Url("/missing.xml"), &list, connection));
    EXPECT_EQ(PL_HttpDownloadObject(buffer, nginx->Url("/missing.lz"), &list, hooks, connection), PL_kDownloadFailed);
    EXPECT_EQ(ErrorLines(list), (std::vector<std::string>{"notok /missing.xml 0 404", "notok /missing.lz 0 404"}));
}

TEST_F(NginxHttpTest, DownloadsObjectsByTheirLiteralNames) {
    const std::pair<const char*, std::string> cases[] = {
        {"/data/a b/\xC3\xBC.lz", "escaped name"},
        {"/data/x%20y.lz", "percent in name"},
        {"/data/big.lz", MakeObject(5 << 20)},
    };
    for (const auto& [path, content] : cases) {
        SCOPED_TRACE(path);
        ASSERT_EQ(PL_HttpDownloadObject(buffer, nginx->Url(path), &list, hooks, connection), PL_kDownloadComplete)
            << list.GetText();
        EXPECT_EQ(std::string(buffer.begin(), buffer.end()), content);
    }
    EXPECT_GE(hooks.progressCalls, (5 << 20) / int(PL_kDownloadChunkBytes));
}

TEST_F(NginxHttpTest, ManySmallObjectsAndDocumentsTravelOverOneConnection) {
    std::string body;
    for (int i = 0; i < 200; ++i) {
        const std::string path = "/small/" + std::to_string(i) + ".lz";
        ASSERT_EQ(PL_HttpDownloadObject(buffer, nginx->Url(path), &list, hooks, connection), PL_kDownloadComplete)
            << list.GetText();
        ASSERT_EQ(std::string(buffer.begin(), buffer.end()), MakeObject(4096, i));
        ASSERT_TRUE(PL_HttpFetch(body, nginx->Url("/doc.xml"), &list, connection)) << list.GetText();
    }
    EXPECT_EQ(connection.ConnectionsOpened(), 1);
}

// https with a self-made certificate for 127.0.0.1: refused unless its authority is trusted.
TEST(NginxHttpsTest, CertificatesAreChecked) {
    SetErrorTexts();
    TempDir keys("swarmfix-tls");
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                                "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
                                keys.file("key.pem") + "' -out '" + keys.file("cert.pem") + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        GTEST_SKIP() << "openssl cannot make a test certificate";
    }
    TempDir www("swarmfix-www");
    www.write("doc.xml", "secure document");
    PL_TestNginxOptions options;
    options.certificateFile = keys.file("cert.pem");
    options.keyFile = keys.file("key.pem");
    PL_TestNginx nginx(www.path(), options);
    ASSERT_TRUE(nginx.Running()) << nginx.Error();
    ASSERT_EQ(nginx.Url("/doc.xml").rfind("https://", 0), 0u);

    PL_MessageList list;
    std::string body;
    PL_HttpConnection untrusted(FastHttpSettings());
    EXPECT_FALSE(PL_HttpFetch(body, nginx.Url("/doc.xml"), &list, untrusted));
    const std::string host = "127.0.0.1:" + std::to_string(nginx.Port());
    EXPECT_EQ(ErrorLines(list), std::vector<std::string>{"connect " + host + " 60"});

    PL_HttpSettings settings = FastHttpSettings();
    settings.caFile = keys.file("cert.pem");
    PL_HttpConnection trusted(settings);
    ASSERT_TRUE(PL_HttpFetch(body, nginx.Url("/doc.xml"), &list, trusted)) << list.GetText();
    EXPECT_EQ(body, "secure document");
    CountingHooks hooks;
    std::vector<std::uint8_t> buffer;
    ASSERT_EQ(PL_HttpDownloadObject(buffer, nginx.Url("/doc.xml"), &list, hooks, trusted), PL_kDownloadComplete);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "secure document");
}

}  // namespace
