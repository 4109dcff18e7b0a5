#include "service/routerurl.h"

#include <QtTest>

// The API root as typed, normalised into the router URL every request and writer uses.
class TestRouterURL : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void normalize_data();
    void normalize();
};

void TestRouterURL::normalize_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("router"); // empty: refused

    const QString refused;
    // Accepted, unchanged or with the path cleaned.
    QTest::newRow("scheme and host") << "https://api.velmora.example"
                                     << "https://api.velmora.example";
    QTest::newRow("http") << "http://relay.velmora.example"
                          << "http://relay.velmora.example";
    QTest::newRow("loopback with port") << "http://127.0.0.1:8787"
                                        << "http://127.0.0.1:8787";
    QTest::newRow("trailing slash") << "https://api.velmora.example/"
                                    << "https://api.velmora.example";
    QTest::newRow("trailing /v1") << "https://api.velmora.example/v1"
                                  << "https://api.velmora.example";
    QTest::newRow("trailing /v1/") << "https://api.velmora.example/v1/"
                                   << "https://api.velmora.example";
    QTest::newRow("/v1/ with port") << "https://api.velmora.example:8443/v1/"
                                    << "https://api.velmora.example:8443";
    QTest::newRow("default https port kept") << "https://api.velmora.example:443/v1"
                                             << "https://api.velmora.example:443";
    QTest::newRow("default http port kept") << "http://api.velmora.example:80"
                                            << "http://api.velmora.example:80";
    QTest::newRow("/api/v1/") << "https://api.velmora.example/api/v1/"
                              << "https://api.velmora.example/api";
    QTest::newRow("/v1beta") << "https://api.velmora.example/v1beta"
                             << "https://api.velmora.example/beta";
    QTest::newRow("/v1 in the middle") << "https://api.velmora.example/api/v1/chat"
                                       << "https://api.velmora.example/api/chat";
    QTest::newRow("/v1 three times") << "https://api.velmora.example/v1/a/v1/b/v1"
                                     << "https://api.velmora.example/a/b";
    QTest::newRow("/v1/v1") << "https://api.velmora.example/v1/v1"
                            << "https://api.velmora.example";
    QTest::newRow("/v10") << "https://api.velmora.example/v10"
                          << "https://api.velmora.example/0";
    // One pass from the left: what the removal leaves behind is not searched again.
    QTest::newRow("/v/v11") << "https://api.velmora.example/v/v11"
                            << "https://api.velmora.example/v1";
    QTest::newRow("/V1 is another path") << "https://api.velmora.example/V1"
                                         << "https://api.velmora.example/V1";
    QTest::newRow("base path kept") << "https://api.velmora.example/base"
                                    << "https://api.velmora.example/base";
    QTest::newRow("slashes at both ends") << "https://api.velmora.example///api///"
                                          << "https://api.velmora.example/api";
    QTest::newRow("inner double slash") << "https://api.velmora.example/a//b/"
                                        << "https://api.velmora.example/a//b";
    QTest::newRow("blanks around") << "  https://api.velmora.example/v1  "
                                   << "https://api.velmora.example";
    QTest::newRow("line breaks around") << "\nhttps://api.velmora.example\r\n"
                                        << "https://api.velmora.example";
    QTest::newRow("tab and ideographic space")
        << QStringLiteral("\thttps://api.velmora.example\u3000") << "https://api.velmora.example";
    QTest::newRow("IPv6 loopback") << "http://[::1]:8080/v1"
                                   << "http://[::1]:8080";
    QTest::newRow("host letter case") << "https://API.Velmora.Example"
                                      << "https://api.velmora.example";

    // Refused.
    QTest::newRow("empty") << "" << refused;
    QTest::newRow("blanks only") << "   \n" << refused;
    QTest::newRow("no scheme") << "api.velmora.example" << refused;
    QTest::newRow("no scheme, with port") << "api.velmora.example:443" << refused;
    QTest::newRow("other scheme") << "ftp://api.velmora.example" << refused;
    QTest::newRow("websocket scheme") << "wss://api.velmora.example" << refused;
    QTest::newRow("upper-case scheme") << "HTTPS://api.velmora.example" << refused;
    QTest::newRow("mixed-case scheme") << "Http://api.velmora.example" << refused;
    QTest::newRow("no host") << "https://" << refused;
    QTest::newRow("no host, a path") << "https:///v1" << refused;
    QTest::newRow("no slashes") << "https:api.velmora.example" << refused;
    QTest::newRow("user") << "https://user@api.velmora.example" << refused;
    QTest::newRow("user and password") << "https://user:secret@api.velmora.example" << refused;
    QTest::newRow("password only") << "https://:secret@api.velmora.example" << refused;
    QTest::newRow("empty user") << "https://@api.velmora.example" << refused;
    QTest::newRow("query") << "https://api.velmora.example/v1?key=1" << refused;
    QTest::newRow("empty query") << "https://api.velmora.example?" << refused;
    QTest::newRow("fragment") << "https://api.velmora.example#top" << refused;
    QTest::newRow("empty fragment") << "https://api.velmora.example/#" << refused;
    QTest::newRow("blank inside") << "https://api.velmora.example/a b" << refused;
    QTest::newRow("port out of range") << "https://api.velmora.example:99999" << refused;
}

void TestRouterURL::normalize()
{
    QFETCH(QString, typed);
    QFETCH(QString, router);
    const std::optional<QUrl> normalized = normalizeRouterURL(typed);
    QCOMPARE(normalized ? normalized->toString(QUrl::FullyEncoded) : QString(), router);
}

QTEST_GUILESS_MAIN(TestRouterURL)
#include "tst_routerurl.moc"
