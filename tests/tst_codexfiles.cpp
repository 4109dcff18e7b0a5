// The Codex files as pure texts, read back by real parsers. The environment script runs for
// real when the launchctl stand-in loads it (Codex connect tests); its keychain line is the
// launchers' own, run by dash and bash there.

#include "agentfixtures.h"
#include "agents/codexfiles.h"

#include <QJsonDocument>
#include <QXmlStreamReader>
#include <QtTest>
#include <toml++/toml.h>

using namespace AgentFixtures;
using Launchers::KeyringCommand;

Q_DECLARE_METATYPE(KeyringCommand)

namespace {

QByteArray dataFile(const QString &name)
{
    return readFile(QStringLiteral(VELMORA_TEST_DATA "/codex/") + name);
}

} // namespace

class TestCodexFiles : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rootText_data();
    void rootText();
    void configToml_data();
    void configToml();
    void environmentScript_data();
    void environmentScript();
    void plist_data();
    void plist();
    void authRoundTrip_data();
    void authRoundTrip();
    void clearedWithoutRecord_data();
    void clearedWithoutRecord();
    void recognised_data();
    void recognised();
};

void TestCodexFiles::rootText_data()
{
    QTest::addColumn<QString>("router");
    QTest::addColumn<QString>("root");
    QTest::newRow("several trailing slashes") << "https://api.velmora.example///"
                                              << "https://api.velmora.example";
    QTest::newRow("encoded path") << "https://h.example/a b"
                                  << "https://h.example/a%20b";
}

void TestCodexFiles::rootText()
{
    QFETCH(QString, router);
    QFETCH(QString, root);
    QCOMPARE(::rootText(QUrl(router)), root);
    QCOMPARE(CodexFiles::relayBaseURL(QUrl(router)), root + QStringLiteral("/v1"));
}

void TestCodexFiles::configToml_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("effort");
    QTest::addColumn<QString>("baseURL");
    QTest::addColumn<bool>("verbatim"); // no value needs an escape
    const QString base = QStringLiteral("https://api.velmora.example/v1");
    QTest::newRow("ordinary") << "gpt-5.6-sol"
                              << "high" << base << true;
    QTest::newRow("dots, slash, colon, Chinese, bracket") << "openrouter/深度.v4:free]"
                                                          << "xhigh" << base << true;
    QTest::newRow("model closing its string and adding a table")
        << "gpt\"\n[mcp_servers.evil]\ncommand = \"sh\"\n#\\"
        << "high" << base << false;
    QTest::newRow("effort adding a key") << "gpt-5.5"
                                         << "high\"\napproval_policy = \"never" << base << false;
    QTest::newRow("base URL adding a key") << "gpt-5.5"
                                           << "medium"
                                           << "https://x.example/v1\"\nwire_api = \"chat" << false;
    QTest::newRow("control characters") << "a\x01\tb\rc\x7f"
                                        << "high" << base << false;
}

// Ordinary values stand between the quotes as they are; whatever the values hold, a real TOML
// parser reads back exactly the expected table.
void TestCodexFiles::configToml()
{
    QFETCH(QString, model);
    QFETCH(QString, effort);
    QFETCH(QString, baseURL);
    QFETCH(bool, verbatim);
    const QByteArray text = CodexFiles::codexConfigToml(model, effort, baseURL).toUtf8();
    QVERIFY(CodexFiles::isCodexConfigToml(text));
    if (verbatim) {
        QByteArray expected = dataFile(QStringLiteral("config-relay.toml"));
        expected.replace("@MODEL@", model.toUtf8()).replace("@EFFORT@", effort.toUtf8());
        QCOMPARE(text, expected.replace("@BASE_URL@", baseURL.toUtf8()));
    }
    toml::table table;
    try {
        table = toml::parse(std::string_view(text.constData(), size_t(text.size())));
    } catch (const toml::parse_error &error) {
        QFAIL(error.what());
    }
    const auto value = [](const QString &value) { return value.toStdString(); };
    const toml::table expected { { "model_provider", "OpenAI" }, { "model", value(model) },
        { "review_model", value(model) }, { "model_reasoning_effort", value(effort) },
        { "disable_response_storage", true }, { "network_access", "enabled" },
        { "windows_wsl_setup_acknowledged", true },
        { "model_providers",
            toml::table { { "OpenAI",
                toml::table { { "name", "OpenAI" }, { "base_url", value(baseURL) },
                    { "wire_api", "responses" }, { "requires_openai_auth", true } } } } } };
    QVERIFY(table == expected);
}

void TestCodexFiles::environmentScript_data()
{
    QTest::addColumn<KeyringCommand>("keyring");
    QTest::addColumn<QString>("expected");
    QTest::newRow("macOS") << KeyringCommand::security << "velmora-connect-codex-env";
    QTest::newRow("Linux") << KeyringCommand::secretTool << "velmora-connect-codex-env-linux";
}

void TestCodexFiles::environmentScript()
{
    QFETCH(KeyringCommand, keyring);
    QFETCH(QString, expected);
    const QString service = QStringLiteral("velmora-connect:api.velmora.example-443:demo-velmora-example:12");
    QCOMPARE(CodexFiles::codexEnvironmentScript(service, keyring).toUtf8(), dataFile(expected));
    QVERIFY(CodexFiles::isCodexEnvironmentScript(dataFile(expected), keyring));
}

void TestCodexFiles::plist_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("written");
    QTest::newRow("ordinary") << "/Users/lin/.local/bin/velmora-connect-codex-env"
                              << "/Users/lin/.local/bin/velmora-connect-codex-env";
    QTest::newRow("space and Chinese") << "/Users/林 小/x"
                                       << "/Users/林 小/x";
    QTest::newRow("closing the string")
        << "/tmp/</string><string>-c</string>&\"o'"
        << "/tmp/&lt;/string&gt;&lt;string&gt;-c&lt;/string&gt;&amp;&quot;o&apos;";
}

// The path is escaped, and an XML parser reads back exactly one program argument: the path.
void TestCodexFiles::plist()
{
    QFETCH(QString, path);
    QFETCH(QString, written);
    const QString text = CodexFiles::launchAgentPlist(path);
    QCOMPARE(text.toUtf8(),
        dataFile(QStringLiteral("com.velmora.connect.codex-env-relay.plist"))
            .replace("@SCRIPT@", written.toUtf8()));
    QXmlStreamReader reader(text);
    QStringList strings;
    QString systemId;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isDTD())
            systemId = reader.dtdSystemId().toString();
        if (reader.isStartElement() && reader.name() == QLatin1String("string"))
            strings.append(reader.readElementText());
    }
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
    QCOMPARE(systemId, QStringLiteral("http://www.apple.com/DTDs/PropertyList-1.0.dtd"));
    QCOMPARE(strings, QStringList({ CodexFiles::launchAgentLabel, path }));
}

// Clearing removes a file behind a link only when it holds exactly what the app wrote there.
void TestCodexFiles::recognised_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("config"); // what the app writes to config.toml
    QTest::addColumn<bool>("script"); // what it writes to the environment script
    const QByteArray config = dataFile(QStringLiteral("config-relay.toml"));
    const QByteArray script
        = CodexFiles::codexEnvironmentScript(QStringLiteral("velmora-connect:h-443:o'neil@x:1")).toUtf8();
    QTest::newRow("script, quote in the service") << script << false << true;
    QTest::newRow("script running more") << script + "rm -rf ~\n" << false << false;
    QTest::newRow("config.toml with a comment") << config + "# mine\n" << false << false;
    QTest::newRow("review model not the model")
        << CodexFiles::codexConfigToml(QStringLiteral("a"), QStringLiteral("high"), QStringLiteral("u"))
               .toUtf8()
               .replace("review_model = \"a\"", "review_model = \"b\"")
        << false << false;
    QTest::newRow("a private key") << QByteArray("-----BEGIN OPENSSH PRIVATE KEY-----\n") << false << false;
}

void TestCodexFiles::recognised()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, config);
    QFETCH(bool, script);
    QCOMPARE(CodexFiles::isCodexConfigToml(text), config);
    QCOMPARE(CodexFiles::isCodexEnvironmentScript(text), script);
}

QTEST_GUILESS_MAIN(TestCodexFiles)
#include "tst_codexfiles.moc"

namespace {

QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

void TestCodexFiles::authRoundTrip_data()
{
    QTest::addColumn<QJsonObject>("before");
    QTest::addColumn<QVariant>("earlier"); // the record an earlier connect kept; null: none
    QTest::addColumn<QJsonObject>("connected"); // auth.json once connected; "K" is the relay's key
    QTest::addColumn<QJsonObject>("setAside"); // what the record keeps
    QTest::addColumn<QJsonObject>("changed"); // auth.json just before clearing; empty: as connected
    QTest::addColumn<QJsonObject>("cleared");
    const QJsonObject none;
    const QJsonObject connectedK = object(R"({"OPENAI_API_KEY":"K","auth_mode":"apikey"})");
    const QJsonObject signIn = object(R"({"auth_mode":"chatgpt","tokens":{"a":1}})");
    const auto record = [](const QJsonObject &setAside, const QString &key) {
        return QVariant(
            CodexFiles::recordObject({ setAside, key.isEmpty() ? QString() : CodexFiles::keyDigest(key) }));
    };
    QTest::newRow("no auth.json") << none << QVariant() << connectedK << none << none << none;
    QTest::newRow("ChatGPT sign-in: its tokens leave and come back")
        << object(R"({"OPENAI_API_KEY":null,"auth_mode":"chatgpt","tokens":{"a":1},"last_refresh":"t"})")
        << QVariant() << object(R"({"OPENAI_API_KEY":"K","auth_mode":"apikey","last_refresh":"t"})")
        << object(R"({"OPENAI_API_KEY":null,"auth_mode":"chatgpt","tokens":{"a":1}})") << none
        << object(R"({"OPENAI_API_KEY":null,"auth_mode":"chatgpt","tokens":{"a":1},"last_refresh":"t"})");
    QTest::newRow("connected again: the first sign-in stays set aside")
        << object(R"({"OPENAI_API_KEY":"K0","auth_mode":"apikey"})") << record(signIn, QStringLiteral("K0"))
        << connectedK << signIn << none << signIn;
    QTest::newRow("an earlier version's record, the sign-in alone")
        << object(R"({"OPENAI_API_KEY":"K0","auth_mode":"apikey"})") << QVariant(signIn) << connectedK
        << signIn << none << signIn;
    QTest::newRow("the user's own API key: set aside and given back")
        << object(R"({"OPENAI_API_KEY":"mine","auth_mode":"apikey","tokens":null})") << QVariant()
        << connectedK << object(R"({"OPENAI_API_KEY":"mine","auth_mode":"apikey","tokens":null})") << none
        << object(R"({"OPENAI_API_KEY":"mine","auth_mode":"apikey","tokens":null})");
    QTest::newRow("the user's key beside a sign-in, the record of another key")
        << object(R"({"OPENAI_API_KEY":"mine","auth_mode":"chatgpt","tokens":{"a":1}})")
        << record(none, QStringLiteral("K0")) << connectedK
        << object(R"({"OPENAI_API_KEY":"mine","auth_mode":"chatgpt","tokens":{"a":1}})") << none
        << object(R"({"OPENAI_API_KEY":"mine","auth_mode":"chatgpt","tokens":{"a":1}})");
    QTest::newRow("the relay's key written before, no record")
        << connectedK << QVariant() << connectedK << none << none << none;
    QTest::newRow("signed in again meanwhile: that sign-in stays")
        << signIn << QVariant() << connectedK << signIn
        << object(R"({"OPENAI_API_KEY":"K","auth_mode":"chatgpt","tokens":{"b":2}})")
        << object(R"({"auth_mode":"chatgpt","tokens":{"b":2}})");
    QTest::newRow("the user's own key put in meanwhile: it stays")
        << signIn << QVariant() << connectedK << signIn
        << object(R"({"OPENAI_API_KEY":"mine","auth_mode":"apikey"})")
        << object(R"({"OPENAI_API_KEY":"mine","auth_mode":"apikey"})");
}

void TestCodexFiles::authRoundTrip()
{
    QFETCH(QJsonObject, before);
    QFETCH(QVariant, earlier);
    QFETCH(QJsonObject, connected);
    QFETCH(QJsonObject, setAside);
    QFETCH(QJsonObject, changed);
    QFETCH(QJsonObject, cleared);
    std::optional<CodexFiles::SignInRecord> kept;
    if (!earlier.isNull())
        kept = CodexFiles::signInRecord(earlier.toJsonObject());
    const CodexFiles::ConnectedAuth result = CodexFiles::connectedAuth(before, QStringLiteral("K"), kept);
    QCOMPARE(result.auth, connected);
    QCOMPARE(result.record.setAside, setAside);
    // The record as written and read back; it never holds the key.
    const QJsonObject written = CodexFiles::recordObject(result.record);
    QVERIFY(!QJsonDocument(written).toJson().contains("\"K\""));
    const CodexFiles::SignInRecord read = CodexFiles::signInRecord(written);
    QCOMPARE(CodexFiles::clearedAuth(changed.isEmpty() ? result.auth : changed, read, false), cleared);
}

// Without a record, the key in auth.json is the app's only where config.toml is the app's.
void TestCodexFiles::clearedWithoutRecord_data()
{
    QTest::addColumn<bool>("appConfig");
    QTest::addColumn<QJsonObject>("cleared");
    QTest::newRow("the user's own Codex")
        << false << object(R"({"OPENAI_API_KEY":"mine","auth_mode":"apikey"})");
    QTest::newRow("connected by an earlier version") << true << QJsonObject();
}

void TestCodexFiles::clearedWithoutRecord()
{
    QFETCH(bool, appConfig);
    QFETCH(QJsonObject, cleared);
    const QJsonObject auth = object(R"({"OPENAI_API_KEY":"mine","auth_mode":"apikey"})");
    QCOMPARE(CodexFiles::clearedAuth(auth, std::nullopt, appConfig), cleared);
}
