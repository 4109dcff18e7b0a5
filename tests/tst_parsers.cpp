#include "platform/connecterror.h"
#include "service/replies.h"
#include "service/routerurl.h"

#include <QJsonDocument>
#include <QtTest>

// Reading what comes in: the API root as typed, and the relay's replies (bodies and envelopes,
// error texts, groups, models, the profile).
class TestParsers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void routerURL_data();
    void routerURL();
    void parse_data();
    void parse();
};

void TestParsers::routerURL_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("router"); // normalised, as every request and writer uses it; empty: refused
    const QString h = QStringLiteral("https://api.velmora.example");
    const std::pair<QString, QString> cases[] = {
        { QStringLiteral("http://127.0.0.1:8787"), QStringLiteral("http://127.0.0.1:8787") },
        { h + ":443/v1/", h + ":443" },
        { h + "/api/v1/", h + "/api" },
        { h + "/v1beta", h + "/beta" },
        { h + "/v1/a/v1/b/v1", h + "/a/b" },
        { h + "/v/v11", h + "/v1" }, // one pass from the left: what is left is not searched again
        { h + "///api///", h + "/api" },
        { h + "/a//b/", h + "/a//b" },
        { QStringLiteral("\t ") + h + QStringLiteral("/v1\u3000\r\n"), h },
        { QStringLiteral("http://[::1]:8080/v1"), QStringLiteral("http://[::1]:8080") },
        { QStringLiteral("   \n"), {} },
        { QStringLiteral("api.velmora.example:443"), {} },
        { QStringLiteral("ftp://api.velmora.example"), {} },
        { QStringLiteral("https:///v1"), {} },
        { QStringLiteral("https:api.velmora.example"), {} },
        { QStringLiteral("https://user:secret@api.velmora.example"), {} },
        { h + "/v1?key=1", {} },
        { h + "/#", {} },
        { h + ":99999", {} },
    };
    for (const auto &[typed, router] : cases)
        QTest::newRow(qPrintable(typed)) << typed << router;
}

void TestParsers::routerURL()
{
    QFETCH(QString, typed);
    QFETCH(QString, router);
    const std::optional<QUrl> normalized = normalizeRouterURL(typed);
    QCOMPARE(normalized ? normalized->toString(QUrl::FullyEncoded) : QString(), router);
}

void TestParsers::parse_data()
{
    QTest::addColumn<QString>("parser"); // body, error <status>, groups, models, profile
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("parsed"); // list items joined by " | "
    const auto row = [](const char *name, const char *parser, const QString &reply, const QString &parsed) {
        QTest::newRow(name) << QString::fromUtf8(parser) << reply << parsed;
    };
    row("data envelope", "body", R"({"data":[1,2],"message":"ok"})", "[1,2]");
    row("no envelope", "body", R"({"access_token":"t"})", R"({"access_token":"t"})");
    row("envelope unwrapped once", "body", R"({"data":{"data":[]}})", R"({"data":[]})");
    row("empty", "body", "", "JSON 解析失败：服务器返回了空内容");
    row("scalar", "body", "42", "JSON 解析失败：顶层不是对象或数组");
    row("HTML", "body", "<html>ok</html>", "JSON 解析失败：illegal value（位置 1）");
    row("cut off", "body", R"({"a":)", "JSON 解析失败：unterminated object（位置 5）");

    row("message", "error 401", R"({"message":"邮箱或密码错误"})", "邮箱或密码错误");
    row("message kept as sent", "error 429", R"({"message":"  slow \n"})", "  slow \n");
    row("HTML error", "error 502", "<html>Bad Gateway</html>", "接口返回 502");
    // Beyond what a window shows: a text is cut (never inside a surrogate pair), an id is none.
    const QString emoji = QStringLiteral("\U0001F600"), x300 = QString(300, u'x'), x400 = QString(400, u'x');
    const QString xCut = QString(299, u'x') + u'\u2026';
    row("long message cut", "error 401", R"({"message":")" + emoji.repeated(400) + R"("})",
        emoji.repeated(149) + u'\u2026');

    row("groups in an envelope", "groups",
        R"({"data":{"groups":[{"id":1,"name":"Default","platform":"OpenAI"},{"id":9,"name":"B","platform":""}]}})",
        "1 Default · openai | 9 B · 通用");
    row("groups not an array", "groups", R"({"groups":{"id":1}})", "");
    row("group ids", "groups",
        R"([1,{"id":"7"},{"id":null},{"id":-3.7},{"id":2.9},{"id":9007199254740993},{"id":1e300},{"id":4}])",
        "-3 渠道 #-3 · 通用 | 2 渠道 #2 · 通用 | 9007199254740993 渠道 #9007199254740993 · 通用 | 4 渠道 #4 "
        "· 通用");
    row("group name and platform fallbacks", "groups",
        R"([{"id":1,"group_name":"G","type":"Anthropic"},{"id":2,"label":"L","platform":7,"type":"X"},)"
        R"({"id":3,"name":"","group_name":"no","platform":"","type":"no"},{"id":3,"name":"Ä","platform":"ÄR"}])",
        "1 G · anthropic | 2 L · x | 3 渠道 #3 · 通用 | 3 Ä · är");
    row("long group name and platform", "groups",
        R"([{"id":1,"name":")" + x400 + R"(","group_name":"G","platform":")" + x400 + R"("}])",
        "1 G · " + xCut);

    row("models sorted", "models",
        R"({"object":"list","data":[{"id":"gpt-5.6","owned_by":"openai"},{"id":"Z"},{"id":"claude","owned_by":"anthropic"}]})",
        "Z Velmora | claude anthropic | gpt-5.6 openai");
    row("model id and owner fallbacks", "models",
        R"([{"model_name":"b","vendor":"v"},{"name":"c","owned_by":3,"vendor":"v3"},{"id":5,"model_name":"d"},)"
        R"("e",{"id":"","name":"no","owned_by":""}])",
        "  | b v | c v3 | d Velmora");
    row("duplicate models", "models",
        R"([{"id":"m","owned_by":"o"},{"id":"m","vendor":"o"},{"id":"m","owned_by":"Alpha"},{"id":"m","owned_by":"beta"}])",
        "m Alpha | m beta | m o");
    // é as e and a combining accent sorts after f; U+FF21 before U+1F600 (by code point).
    row("models by code point after NFC", "models",
        QStringLiteral(R"([{"id":"e\u0301"},{"id":"f"},{"id":"\ud83d\ude00"},{"id":"\uff21"}])"),
        QStringLiteral("f Velmora | e\u0301 Velmora | \uFF21 Velmora | \U0001F600 Velmora"));
    row("long model ids and owner", "models",
        R"([{"id":")" + x400 + R"(","model_name":"m","owned_by":")" + x400 + R"("},{"id":")" + x300
            + R"("},{"name":")" + x400 + R"("}])",
        "m " + xCut + " | " + x300 + " Velmora");

    row("profile in an envelope", "profile", R"({"data":{"id":42,"email":"a@b","display_name":"Demo"}})",
        "Demo | 42");
    row("empty display name held", "profile", R"({"display_name":"","name":"N","email":"e"})", " | e");
    row("name, no id", "profile", R"({"display_name":5,"name":"N"})", "N | N");
    row("nothing", "profile", R"({"data":["Demo"],"name":"outer"})", "已登录账户 | 已登录账户");
    row("string id", "profile", R"({"id":"u-1","email":"e"})", "e | u-1");
    // Qt keeps an integer beyond 64 bits as a double, which JSON would write as 4.5e+20.
    row("id beyond 64 bits", "profile", R"({"id":450000000000000000000})",
        "已登录账户 | 450000000000000000000");
    row("fractional id", "profile", R"({"id":4.5})", "已登录账户 | 4.5");
    row("long name and id", "profile",
        R"({"display_name":")" + x400 + R"(","id":")" + x400 + R"(","email":"e"})", xCut + " | e");
}

void TestParsers::parse()
{
    QFETCH(QString, parser);
    QFETCH(QString, reply);
    QFETCH(QString, parsed);
    const QJsonValue value = QJsonDocument::fromJson("[" + reply.toUtf8() + "]").array().at(0);
    QStringList items;
    if (parser == QLatin1String("body")) {
        try {
            const QJsonValue body = unwrapEnvelope(parseSuccessBody(reply.toUtf8()));
            items << QString::fromUtf8(
                QJsonDocument::fromVariant(body.toVariant()).toJson(QJsonDocument::Compact));
        } catch (const PlatformError &failure) {
            items << failure.description();
        }
    } else if (parser.startsWith(QLatin1String("error"))) {
        items << errorReplyMessage(parser.section(u' ', 1).toInt(), reply.toUtf8());
    } else if (parser == QLatin1String("groups")) {
        for (const RemoteGroup &group : parseGroupList(value))
            items << QString::number(group.id) + u' ' + group.displayName();
    } else if (parser == QLatin1String("models")) {
        for (const RemoteModel &model : parseModelList(value))
            items << model.id + u' ' + model.owner;
    } else {
        const QString name = profileAccountName(value);
        items << name << profileAccountKey(value, name);
    }
    QCOMPARE(items.join(QStringLiteral(" | ")), parsed);
}

QTEST_GUILESS_MAIN(TestParsers)
#include "tst_parsers.moc"
