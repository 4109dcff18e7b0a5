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
    const QString h = QStringLiteral("https://api.velmora.example");
    const std::pair<QString, QString> cases[] = {
        { QStringLiteral("http://127.0.0.1:8787"), QStringLiteral("http://127.0.0.1:8787") },
        { h + "/", h },
        { h + ":443/v1/", h + ":443" },
        { h + "/api/v1/", h + "/api" },
        { h + "/v1beta", h + "/beta" },
        { h + "/v1/a/v1/b/v1", h + "/a/b" },
        { h + "/v/v11", h + "/v1" }, // one pass from the left: what is left is not searched again
        { h + "/V1", h + "/V1" },
        { h + "///api///", h + "/api" },
        { h + "/a//b/", h + "/a//b" },
        { QStringLiteral("\t ") + h + QStringLiteral("/v1\u3000\r\n"), h },
        { QStringLiteral("http://[::1]:8080/v1"), QStringLiteral("http://[::1]:8080") },
        { QStringLiteral("https://API.Velmora.Example"), h },
        { QStringLiteral("   \n"), {} },
        { QStringLiteral("api.velmora.example:443"), {} },
        { QStringLiteral("ftp://api.velmora.example"), {} },
        { QStringLiteral("HTTPS://api.velmora.example"), {} },
        { QStringLiteral("https:///v1"), {} },
        { QStringLiteral("https:api.velmora.example"), {} },
        { QStringLiteral("https://@api.velmora.example"), {} },
        { QStringLiteral("https://user:secret@api.velmora.example"), {} },
        { h + "?", {} },
        { h + "/v1?key=1", {} },
        { h + "/#", {} },
        { h + "/a b", {} },
        { h + ":99999", {} },
    };
    for (const auto &[typed, router] : cases)
        QTest::newRow(qPrintable(typed)) << typed << router;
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
