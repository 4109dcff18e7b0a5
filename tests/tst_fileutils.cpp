#include "agents/fileutils.h"
#include "files.h"
#include "platform/connecterror.h"
#include "platform/execute.h"
#include "platform/fileworker.h"
#include "testplatform.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <thread>
#include <unistd.h>

namespace {

// The text of whatever `operation` throws; empty when it succeeds.
QString failureOf(const std::function<void()> &operation)
{
    try {
        operation();
    } catch (const Failure &failure) {
        return failure.description();
    }
    return {};
}

QStringList entries(const QString &directory)
{
    return QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
}

// Runs `write` while another thread looks at `directory` as another user's process could:
// every entry, and every file this process holds open there (an unnamed temporary has none).
// Returns the files, other than `existing` as it was, that group or others could open.
QStringList exposuresDuring(
    const QString &directory, const QString &existing, const std::function<void()> &write)
{
    const QByteArray root = QFile::encodeName(QDir(directory).canonicalPath()) + '/';
    struct stat old = {};
    const ino_t oldInode = ::stat(QFile::encodeName(existing).constData(), &old) == 0 ? old.st_ino : 0;
    QStringList exposures;
    std::atomic<bool> done { false };
    std::thread watcher([&] {
        while (!done) {
            for (const QByteArray &scanned : { root, QByteArray("/proc/self/fd/") }) {
                DIR *dir = ::opendir(scanned.constData());
                while (const dirent *entry = dir ? ::readdir(dir) : nullptr) {
                    const QByteArray path = scanned + entry->d_name;
                    char target[4096] = {};
                    if (scanned != root
                        && !(::readlink(path.constData(), target, sizeof target - 1) > 0
                            && QByteArray(target).startsWith(root)))
                        continue;
                    struct stat info = {};
                    if (::stat(path.constData(), &info) == 0 && S_ISREG(info.st_mode)
                        && info.st_ino != oldInode && (info.st_mode & 077) != 0)
                        exposures.append(QString::fromLocal8Bit(path));
                }
                if (dir)
                    ::closedir(dir);
            }
        }
    });
    write();
    done = true;
    watcher.join();
    return exposures;
}

} // namespace

class TestFileUtils : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void backups_data();
    void backups();
    void jsonObjectFailures_data();
    void jsonObjectFailures();
    void jsonRoundTrip();
    void writeSecure_data();
    void writeSecure();
    void fullDisk();
    void links_data();
    void links();
    void execute_data();
    void execute();
    void fileWorker();
    void shellQuote_data();
    void shellQuote();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestFileUtils::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestFileUtils::backups_data()
{
    QTest::addColumn<int>("umask");
    QTest::newRow("umask 022") << 022;
    QTest::newRow("nothing left to the umask") << 0;
}

void TestFileUtils::backups()
{
    QFETCH(int, umask);
    const mode_t old = ::umask(mode_t(umask));
    const auto restore = qScopeGuard([old] { ::umask(old); });
    const QString home = m_dir->path();
    const QDateTime now(QDate(2026, 12, 6), QTime(1, 0, 0, 999), QTimeZone(8 * 3600));
    const QString base = home + QStringLiteral("/.config/velmora-connect/backups/2026-12-05T17-00-00Z");
    // Three operations in one second get a directory each, closed to others, each with its own
    // copy of the file; a second copy into the same directory fails and keeps the first.
    const QString config = home + QStringLiteral("/config.toml");
    for (const QString &suffix : { QString(), QStringLiteral("-2"), QStringLiteral("-3") }) {
        QVERIFY(writeFile(config, suffix.toUtf8(), 0640));
        const QString directory
            = FileUtils::backupDirectory(home + QStringLiteral("/.config/velmora-connect"), now);
        QCOMPARE(directory, base + suffix);
        QCOMPARE(fileMode(directory), 0700);
        FileUtils::backupFile(config, directory);
        FileUtils::backupFile(home + QStringLiteral("/missing.json"), directory);
        QCOMPARE(entries(directory), QStringList { QStringLiteral("config.toml") });
        QCOMPARE(readFile(directory + QStringLiteral("/config.toml")), suffix.toUtf8());
        QCOMPARE(fileMode(directory + QStringLiteral("/config.toml")), 0640);
    }
    QVERIFY(writeFile(config, "changed"));
    QVERIFY(failureOf([&] { FileUtils::backupFile(config, base); }).contains(base));
    QCOMPARE(readFile(base + QStringLiteral("/config.toml")), QByteArray());
    // The app's folders are its own; ~/.config, missing before, is the user's, as the umask makes it.
    QCOMPARE(fileMode(home + QStringLiteral("/.config")), 0777 & ~umask);
    for (const QString &folder :
        { QStringLiteral("/.config/velmora-connect"), QStringLiteral("/.config/velmora-connect/backups") })
        QCOMPARE(fileMode(home + folder), 0700);
}

void TestFileUtils::jsonObjectFailures_data()
{
    QTest::addColumn<QByteArray>("content"); // "<fifo>": a named pipe in place of the file
    QTest::addColumn<QString>("failure"); // the text, or a part of it
    QTest::newRow("array") << QByteArray("[]") << "opencode.json 不是可合并的 JSON 对象";
    QTest::newRow("cut short") << QByteArray("{\"a\": ") << "opencode.json: unterminated object";
    // Qt keeps integers exactly within 64 bits only: a larger one would be written back changed.
    QTest::newRow("integer of 2^63") << QByteArray("{\"id\": 9223372036854775808}")
                                     << "opencode.json 中的整数 9223372036854775808 超出 64 位，无法原样保留";
    // Opening a pipe would wait for a writer for good.
    QTest::newRow("named pipe") << QByteArray("<fifo>") << "opencode.json: not a regular file";
}

void TestFileUtils::jsonObjectFailures()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, failure);
    const QString path = m_dir->filePath(QStringLiteral("opencode.json"));
    if (content == "<fifo>") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        // Should it be opened after all, a writer comes and goes after a while: the test ends.
        std::thread([path] {
            QThread::sleep(2);
            QFile(path).open(QIODevice::WriteOnly);
        }).detach();
    } else {
        QVERIFY(writeFile(path, content));
    }
    const QString text = failureOf([&] { FileUtils::jsonObject(path); });
    QVERIFY2(text.contains(failure), qPrintable(text));
}

void TestFileUtils::jsonRoundTrip()
{
    // What a merge does not own comes back unchanged: 64-bit integers, nesting, escapes, null,
    // booleans, fractions; keys sorted at every level, one final line feed.
    const QString path = m_dir->filePath(QStringLiteral("crush.json"));
    QVERIFY(writeFile(path, R"({"zeta": {"id": 9007199254740993, "min": -9223372036854775808},
        "alpha": [2.5, true, null, {}], "text": "q\"\\ é \ud83d\ude00 \u0001", "": 1e21})"));
    const QJsonObject object = FileUtils::jsonObject(path);
    FileUtils::writeJSONObject(object, path);
    QCOMPARE(readFile(path),
        QByteArray(
            "{\n    \"\": 1e+21,\n    \"alpha\": [\n        2.5,\n        true,\n        null,\n        {\n"
            "        }\n    ],\n    \"text\": \"q\\\"\\\\ é 😀 \\u0001\",\n    \"zeta\": {\n"
            "        \"id\": 9007199254740993,\n        \"min\": -9223372036854775808\n    }\n}\n"));
    QCOMPARE(FileUtils::jsonObject(path), object);
    QCOMPARE(fileMode(path), 0600);
}

void TestFileUtils::writeSecure_data()
{
    QTest::addColumn<int>("oldMode"); // -1: no file before
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("expected");
    QTest::newRow("script over 0666") << 0666 << int(FileUtils::scriptMode) << 0700;
    QTest::newRow("config, new") << -1 << int(FileUtils::configMode) << 0600;
    QTest::newRow("config over 0755") << 0755 << int(FileUtils::configMode) << 0600;
}

void TestFileUtils::writeSecure()
{
    QFETCH(int, oldMode);
    QFETCH(int, mode);
    QFETCH(int, expected);
    const mode_t umask = ::umask(0); // nothing left to the umask
    const auto restore = qScopeGuard([umask] { ::umask(umask); });
    const QString path = m_dir->filePath(QStringLiteral("auth.json"));
    const QByteArray text = QByteArray("sk-secret-中文\n").repeated(512 * 1024);
    if (oldMode >= 0)
        QVERIFY(writeFile(path, "{}", oldMode));
    // Nobody else can open the file or its temporary at any moment.
    const QStringList exposures = exposuresDuring(
        m_dir->path(), path, [&] { FileUtils::writeSecure(QString::fromUtf8(text), path, mode); });
    QVERIFY2(exposures.isEmpty(), qPrintable(exposures.join(u'\n')));
    QVERIFY(readFile(path) == text);
    QCOMPARE(fileMode(path), expected);
    QCOMPARE(entries(m_dir->path()), QStringList { QStringLiteral("auth.json") });
    QVERIFY(failureOf([&] {
        FileUtils::writeSecure({}, m_dir->filePath(QStringLiteral("no/dir")), 0600);
    }).contains(QStringLiteral("no/dir")));
}

void TestFileUtils::fullDisk()
{
    const QString disk = m_dir->filePath(QStringLiteral("disk"));
    const QString target = disk + QStringLiteral("/opencode.json");
    const QString source = m_dir->filePath(QStringLiteral("auth.json"));
    const QByteArray text = QByteArray("{\"a\": 1}\n").repeated(1365); // less than Qt's buffer
    QVERIFY(writeFile(source, text, 0600));
    QVERIFY(QDir().mkpath(disk));
    if (!mountSmallDisk(disk, 8 * 1024))
        QSKIP("a 64 KiB tmpfs cannot be mounted here (needs root): the full-disk case is not run");
    const auto unmount = qScopeGuard([&] { unmountSmallDisk(disk); });
    QVERIFY(writeFile(target, "{\"old\": true}\n", 0600));
    const QStringList before = entries(disk);
    // Neither a replaced file nor a backup copy fits: the error names the file, the old bytes
    // stay, and no temporary is left.
    QVERIFY(failureOf([&] {
        FileUtils::writeSecure(QString::fromUtf8(text), target, 0600);
    }).startsWith(target + QStringLiteral(": ")));
    QVERIFY(failureOf([&] {
        FileUtils::backupFile(source, disk);
    }).startsWith(disk + QStringLiteral("/auth.json: ")));
    QCOMPARE(entries(disk), before);
    QCOMPARE(readFile(target), QByteArray("{\"old\": true}\n"));
}

void TestFileUtils::links_data()
{
    QTest::addColumn<QByteArray>("content"); // of the file the link leads to; empty: a folder
    QTest::addColumn<bool>("written"); // it holds what the app wrote there
    QTest::newRow("what the app wrote") << QByteArray("model = \"m\"\n") << true;
    QTest::newRow("a file the app never wrote")
        << QByteArray("-----BEGIN OPENSSH PRIVATE KEY-----\n") << false;
    QTest::newRow("a folder") << QByteArray() << false;
}

void TestFileUtils::links()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, written);
    const QString target = m_dir->filePath(QStringLiteral("dotfiles/config.toml"));
    const QString link = m_dir->filePath(QStringLiteral("config.toml"));
    const QString backup = m_dir->filePath(QStringLiteral("backup/config.toml"));
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("backup"))));
    QVERIFY(content.isEmpty() ? QDir().mkpath(target) : writeFile(target, "own = 1\n", 0644));
    QVERIFY(QFile::link(target, link));
    const int folderMode = fileMode(target);

    // Users keep dotfiles in repositories: a write goes through the link to the file behind it.
    // Anything else there is refused before it is touched.
    const QString failure
        = failureOf([&] { FileUtils::writeSecure(QString::fromUtf8(content), link, 0600); });
    QCOMPARE(failure, content.isEmpty() ? link + QStringLiteral(": not a regular file") : QString());
    QCOMPARE(fileMode(target), content.isEmpty() ? folderMode : 0600);
    QCOMPARE(readFile(target), content);

    // Clearing removes the file behind the link only when it holds what the app writes there,
    // else the link alone; the backup holds what went.
    FileUtils::removeFile(link, m_dir->filePath(QStringLiteral("backup")),
        [](const QByteArray &bytes) { return bytes == "model = \"m\"\n"; });
    QCOMPARE(QFileInfo(link).isSymLink(), written);
    QCOMPARE(QFileInfo::exists(target), !written);
    QCOMPARE(written ? readFile(backup) : QFileInfo(backup).symLinkTarget().toUtf8(),
        written ? content : QFile::encodeName(target));
}

void TestFileUtils::execute_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("input"); // null: standard input inherited
    QTest::addColumn<QString>("expected"); // "!" and the failure text when it fails
    QTest::newRow("untrimmed") << "printf ' sk-1\\n\\n'" << QString() << " sk-1\n\n";
    QTest::newRow("standard error left out")
        << "echo out; head -c 1000000 /dev/zero >&2; echo 2" << QString() << "out\n2\n";
    QTest::newRow("not UTF-8 is empty") << "printf 'a\\377b'" << QString() << "";
    QTest::newRow("input on a pipe") << "cat"
                                     << "sk-密钥\n"
                                     << "sk-密钥\n";
    QTest::newRow("status 44") << "echo 'not found' >&2; exit 44" << QString() << "!本机配置命令失败";
    QTest::newRow("killed") << "kill -9 $$" << QString() << "!本机配置命令失败";
}

void TestFileUtils::execute()
{
    QFETCH(QString, script);
    QFETCH(QString, input);
    QFETCH(QString, expected);
    ToolRunner tools(std::chrono::seconds(30));
    QString output;
    const QString failure = failureOf([&] {
        const QStringList arguments { QStringLiteral("-c"), script };
        output = awaitTask(input.isNull() ? tools.execute(QStringLiteral("/bin/sh"), arguments)
                                          : tools.execute(QStringLiteral("/bin/sh"), arguments, input));
    });
    QCOMPARE(failure.isEmpty() ? output : u'!' + failure, expected);
    // A tool that cannot be started: the system's text, not the command failure.
    const QString missing = m_dir->filePath(QStringLiteral("missing-tool"));
    QVERIFY(failureOf([&] {
        awaitTask(tools.execute(missing, {}));
    }).contains(QString::fromLocal8Bit(std::strerror(ENOENT))));
}

void TestFileUtils::shellQuote_data()
{
    QTest::addColumn<QString>("shell");
    QTest::addColumn<QString>("text");
    for (const QString &shell : { QStringLiteral("/bin/dash"), QStringLiteral("/bin/bash") }) {
        for (const QString &text : { QString(), QStringLiteral("a'b"), QStringLiteral("'x'"),
                 QStringLiteral("a'b \"c\" $HOME ${U} `id` $(x) \\n\\\\ ;|&<>*?~#!{}[]\n\tz"),
                 QStringLiteral("\n渠道 '接口'\n\n") })
            QTest::addRow("%s: %s", qPrintable(shell), qPrintable(text)) << shell << text;
    }
}

void TestFileUtils::shellQuote()
{
    QFETCH(QString, shell);
    QFETCH(QString, text);
    // Placed in a script as the launchers do, the word reads back as the text.
    const QString script = m_dir->filePath(QStringLiteral("print.sh"));
    FileUtils::writeSecure(QStringLiteral("v=") + FileUtils::shellQuote(text)
            + QStringLiteral("\nprintf '%s|%s' \"$v\" ") + FileUtils::shellQuote(text) + u'\n',
        script, 0700);
    ToolRunner tools(std::chrono::seconds(30));
    QCOMPARE(awaitTask(tools.execute(shell, { script })), text + u'|' + text);
}

// A step runs off the window's thread and hands back its result or its failure; a worker that
// goes while a step runs waits for it and ends the awaiting task first (its frame freed:
// LeakSanitizer in the sanitize build).
void TestFileUtils::fileWorker()
{
    auto worker = std::make_unique<FileWorker>();
    const auto elsewhere = [] { return QThread::currentThread() != QCoreApplication::instance()->thread(); };
    QVERIFY(awaitTask(worker->run(elsewhere)));
    const auto failing = [] { throw ConnectError(QStringLiteral("磁盘已满")); };
    QCOMPARE(failureOf([&] { awaitTask(worker->run(failing)); }), QStringLiteral("磁盘已满"));

    std::atomic<bool> running = false;
    bool ended = false;
    const auto slow = [&running] {
        running = true;
        QThread::msleep(200);
    };
    const auto waiting = [&]() -> QCoro::Task<> {
        co_await worker->run(slow);
        ended = true;
    };
    waiting();
    QTRY_VERIFY(running);
    worker.reset();
    QVERIFY(ended);
}

QTEST_GUILESS_MAIN(TestFileUtils)
#include "tst_fileutils.moc"
