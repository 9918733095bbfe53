// A stand-alone fake POP3 server on loopback, for end-to-end tests and demos.
#include "tests/fakepop3/FakePop3Server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QTimer>

#include <cstdio>

// Turns the command line into a mailbox, a behaviour and TLS settings, hands them to the server
// and only then starts it, because settings reach just the connections accepted after the call.
// The chosen port goes to the port file and to stdout, then a timer copies new commands to the log
// while the event loop runs. Exit code 2 means unusable TLS files, 1 a failure to listen.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Serves a POP3 mailbox of N messages on a loopback port.");
    parser.addHelpOption();
    const QCommandLineOption port("port", "Port to listen on (0: any free port).", "n", "0");
    const QCommandLineOption bind("bind", "Address to listen on.", "address", "127.0.0.1");
    const QCommandLineOption user("user", "User ID of the mailbox.", "id", "user");
    const QCommandLineOption password("password", "Password of the mailbox.", "text", "pass");
    const QCommandLineOption messages("messages", "Number of messages.", "n", "3");
    const QCommandLineOption size("size", "Size of each message in bytes.", "bytes", "2000");
    const QCommandLineOption apop("apop", "Offer APOP (a timestamp in the greeting).");
    const QCommandLineOption noPipelining("no-pipelining", "Leave PIPELINING out of CAPA.");
    // No default here: without --delay the isSet() test below fails and replyDelayMs keeps its own
    // 0.
    const QCommandLineOption delay("delay", "Answer each batch of commands only after this many milliseconds.", "ms");
    const QCommandLineOption portFile("port-file", "Write the chosen port into this file.", "file");
    const QCommandLineOption log("log", "Append every command received to this file.", "file");
    const QCommandLineOption tls("tls", "TLS: implicit or stls (needs --cert and --key).", "mode");
    const QCommandLineOption cert("cert", "Server certificate (PEM).", "file");
    const QCommandLineOption key("key", "Server private key (PEM).", "file");
    parser.addOptions(
        { port, bind, user, password, messages, size, apop, noPipelining, delay, portFile, log, tls, cert, key });
    // Ends the process by itself on --help or on an unknown option, so the code below sees only
    // options that parsed.
    parser.process(app);

    fakepop3::FakePop3Server server;
    fakepop3::Mailbox box;
    box.user = parser.value(user).toUtf8();
    box.password = parser.value(password).toUtf8();
    // toInt() gives 0 for text that is no number, so "--messages abc" asks for an empty mailbox.
    box.messages = fakepop3::FakePop3Server::makeMessages(parser.value(messages).toInt(), parser.value(size).toInt());
    server.setMailbox(box);

    fakepop3::Behaviour behaviour;
    if (parser.isSet(apop))
        behaviour.greeting = "+OK fake POP3 server ready <" + QByteArray::number(QCoreApplication::applicationPid())
            + ".1@fake.example>";
    // Both lists must change, as the server answers CAPA from one before login and from the other
    // after it.
    if (parser.isSet(noPipelining)) {
        behaviour.capaBefore = QList<QByteArray> { "TOP", "UIDL", "USER" };
        behaviour.capaAfter = QList<QByteArray> { "TOP", "UIDL" };
    }
    if (parser.isSet(delay))
        behaviour.replyDelayMs = parser.value(delay).toInt();
    server.setBehaviour(behaviour);

    if (parser.isSet(tls)) {
        QFile certFile(parser.value(cert)), keyFile(parser.value(key));
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "fakepop3: --tls needs readable --cert and --key\n");
            return 2;
        }
        const QList<QSslCertificate> chain = QSslCertificate::fromData(certFile.readAll());
        // Kept in a variable because the key may be parsed twice, and a second readAll() would
        // return nothing.
        const QByteArray keyPem = keyFile.readAll();
        // The key is tried as RSA first and as EC only when that yields a null key.
        QSslKey privateKey(keyPem, QSsl::Rsa);
        if (privateKey.isNull())
            privateKey = QSslKey(keyPem, QSsl::Ec);
        if (chain.isEmpty() || privateKey.isNull()) {
            std::fprintf(stderr, "fakepop3: cannot read the certificate or the key\n");
            return 2;
        }
        const auto mode = parser.value(tls) == "implicit" ? fakepop3::TlsMode::Implicit : fakepop3::TlsMode::StartTls;
        // The server's own certificate must come first in the file; those after it are passed on
        // as the chain.
        server.setTls(mode, chain.first(), privateKey, chain.mid(1));
    }

    const quint16 chosen = server.start(QHostAddress(parser.value(bind)), parser.value(port).toUShort());
    if (chosen == 0) {
        std::fprintf(stderr, "fakepop3: cannot listen on %s:%s\n", qPrintable(parser.value(bind)),
            qPrintable(parser.value(port)));
        return 1;
    }
    // Written before the PORT line, so a caller that waits for that line finds the file complete.
    if (parser.isSet(portFile)) {
        QFile f(parser.value(portFile));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(QByteArray::number(chosen) + "\n");
    }
    std::printf("PORT %u\n", unsigned(chosen));
    // Stdout to a pipe is buffered, and the process then runs on: without the flush a waiting
    // parent would not see the port.
    std::fflush(stdout);

    // Commands go to the log as they arrive.
    QFile logFile(parser.value(log));
    if (parser.isSet(log) && !logFile.open(QIODevice::WriteOnly | QIODevice::Append))
        std::fprintf(stderr, "fakepop3: cannot write %s\n", qPrintable(parser.value(log)));
    // Index of the first command not yet in the log. With 5 commands received and 3 logged, the
    // next tick writes indexes 3 and 4 and leaves 5 here.
    qsizetype logged = 0;
    QTimer poll;
    // Captures locals by reference, which holds because they outlive the event loop and poll,
    // declared last, is destroyed first.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!logFile.isOpen())
            return;
        const QList<QByteArray> all = server.commands();
        for (; logged < all.size(); ++logged)
            logFile.write(all[logged] + "\n");
        // Flushed on each tick so that a kill loses only what arrived since the last one.
        logFile.flush();
    });
    poll.start(100);

    // Runs until it is killed (SIGTERM ends it at once; nothing needs saving).
    const int rc = app.exec();
    server.stop();
    return rc;
}
