/*
 * Builds the Japanese texts the user sees when a check fails, and the question asked before an
 * unencrypted login. Most are a fixed sentence with the host, port or detail filled in. Where a
 * server's reply is quoted, it is first cleaned and shortened by serverText and then added on a
 * line of its own by withServer. Two functions choose between sentences: loginRejected by the
 * response code in the reply, tlsFailed by the kinds of certificate error. No state is kept
 * between calls.
 */
#include "mail/Texts.h"

#include "mail/Authorities.h"
#include "mail/ShownText.h"

#include <QDir>

namespace mail::texts {

namespace {
// A path under the home folder as the user types it: ~/…
QString shortPath(const QString& path)
{
    // The slash at the end keeps a home of /home/ann from matching /home/anna/ca.pem.
    const QString home = QDir::homePath() + QLatin1Char('/');
    return path.startsWith(home) ? QStringLiteral("~/") + path.mid(home.size()) : path;
}

// Longest server text quoted to the user, in bytes.
constexpr int maxServerText = 4096;

QString withServer(const QString& text, const QByteArray& line)
{
    const QString server = serverText(line);
    // A reply with nothing left after cleaning adds no empty quotation.
    if (server.isEmpty())
        return text;
    return text + QStringLiteral("\nサーバーの応答: ") + server;
}

// Upper-cases the code from the reply before comparing, so the code asked for must be given in
// upper case.
bool hasCode(const QByteArray& errLine, const char* code)
{
    // "-ERR [CODE/sub] text": the response code sits right after "-ERR ".
    const QByteArray rest = errLine.mid(4).trimmed();
    if (!rest.startsWith('['))
        return false;
    const int end = rest.indexOf(']');
    if (end < 0)
        return false;
    const QByteArray inner = rest.mid(1, end - 1).toUpper();
    const QByteArray want(code);
    // "-ERR [in-use] busy" yields "IN-USE" and matches. A code with a sub-code matches by its part
    // before the slash, while "LOGIN-DELAYED" does not match "LOGIN-DELAY".
    return inner == want || inner.startsWith(want + '/');
}
} // namespace

// Drops line feeds and tabs as well, which shownText would keep, so that a reply cannot add lines
// of its own to the message. The byte pass comes before decoding; shownText then removes the
// control and bidi characters that only show once decoded.
QString serverText(const QByteArray& line)
{
    QByteArray clean;
    clean.reserve(qMin<qsizetype>(line.size(), maxServerText));
    for (char c : line) {
        // Plain char may be signed; without the cast, bytes from 0x80 up would compare as
        // negative, fall below 0x20 and be dropped, losing all non-ASCII text.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
            continue;
        clean.append(c);
        // The limit counts the bytes kept, not those dropped. It may cut a multi-byte character in
        // two, and decoding copes with the incomplete end.
        if (clean.size() >= maxServerText)
            break;
    }
    // Invalid bytes become U+FFFD, so the text is always valid UTF-8 again.
    return shownText(QString::fromUtf8(clean)).trimmed();
}

QString hostNotFound(const QString& host)
{
    return QStringLiteral("サーバー「%1」が見つかりません。サーバー名を確かめてください。").arg(host);
}

QString connectionRefused(const QString& host, int port)
{
    return QStringLiteral("サーバー「%1」のポート %2 に接続できません(接続を拒否されました)。"
                          "サーバー名とポート番号を確かめてください。")
        .arg(host)
        .arg(port);
}

QString unreachable(const QString& host, int port, const QString& detail)
{
    return QStringLiteral("サーバー「%1」のポート %2 に接続できません(%3)。").arg(host).arg(port).arg(detail);
}

QString connectTimedOut(const QString& host)
{
    return QStringLiteral("サーバー「%1」に接続できません(時間切れ)。ネットワークの接続を確かめてください。").arg(host);
}

QString badServerName(const QString& server)
{
    return QStringLiteral("サーバー名「%1」を読み取れません。「ホスト名」「ホスト名:ポート番号」"
                          "「pop3s://ホスト名」のいずれかで入力してください。")
        .arg(server);
}

QString replyTimedOut()
{
    return QStringLiteral("サーバーから応答がありません(時間切れ)。しばらくしてからもう一度お試しください。");
}

QString tooSlow()
{
    return QStringLiteral("サーバーからのデータが遅すぎるため、受信を中止しました(時間切れ)。"
                          "しばらくしてからもう一度お試しください。");
}

QString checkTooLong() { return QStringLiteral("メールのチェックが上限の時間を超えたため、中止しました(時間切れ)。"); }

QString checkEnded() { return QStringLiteral("プログラムの終了のため、メールのチェックを中止しました。"); }

QString replyTooLarge() { return QStringLiteral("サーバーの応答が大きすぎるため、受信を中止しました。"); }

QString tlsExpected(const QString& host)
{
    return QStringLiteral("サーバー「%1」は前回まで暗号化通信(TLS)に対応していましたが、今回は暗号化できませんでした。"
                          "通信を妨害されているおそれがあるため、ログインせずに接続を中止しました。")
        .arg(host);
}

QString clearLoginQuestion(const QString& host)
{
    return QStringLiteral("サーバー「%1」とは暗号化通信(TLS)ができません。このままログインすると、"
                          "パスワードが暗号化されずにネットワークを流れます。ログインしますか?")
        .arg(host);
}

QString clearLoginNotSent()
{
    return QStringLiteral("暗号化されていない接続のため、ログインしませんでした(パスワードは送っていません)。");
}

QString connectionClosed() { return QStringLiteral("サーバーとの接続が途中で切れました。"); }

QString lineTooLong() { return QStringLiteral("サーバーの応答が長すぎるため、受信を中止しました。"); }

QString protocolError(const QByteArray& line)
{
    return withServer(QStringLiteral("サーバーの応答が POP3 の形式ではありません。"), line);
}

QString greetingRefused(const QByteArray& errLine)
{
    return withServer(QStringLiteral("サーバーが接続を断りました。"), errLine);
}

QString serverRefused(const QByteArray& errLine)
{
    return withServer(QStringLiteral("サーバーが要求を拒否しました。"), errLine);
}

// The two codes are tested before the general text, because that text asks the user to check the
// user ID and password, which these codes do not call into question.
QString loginRejected(const QByteArray& errLine)
{
    if (hasCode(errLine, "IN-USE"))
        return withServer(QStringLiteral("ほかの機器がこのメールボックスを使用中のため、ログインできませんでした。"
                                         "しばらくしてからもう一度チェックしてください。"),
            errLine);
    if (hasCode(errLine, "LOGIN-DELAY"))
        return withServer(QStringLiteral("前回のログインから時間がたっていないため、サーバーがログインを断りました。"
                                         "しばらく時間をおいてからもう一度チェックしてください。"),
            errLine);
    return withServer(QStringLiteral("ログインできませんでした。ユーザーIDとパスワードを確かめてください。"), errLine);
}

QString apopUnavailable()
{
    return QStringLiteral("サーバーが APOP に対応していないため、ログインしませんでした(パスワードは送っていません)。"
                          "APOP の設定を外すか、サーバーを確かめてください。");
}

QString unsafeCredentials()
{
    return QStringLiteral("ユーザーIDまたはパスワードに改行などの制御文字が含まれているため、ログインしませんでした。");
}

QString notConnected() { return QStringLiteral("サーバーに接続していません。"); }

// Notes the kinds of error first and picks the sentence afterwards, so the order of the list does
// not matter for them. An untrusted issuer outranks a validity date, which outranks a name
// mismatch: a certificate both self-signed and expired is reported as untrusted.
QString tlsFailed(
    const QList<QSslError>& errors, const QString& host, const QString& detail, const UserAuthorities& authorities)
{
    bool untrusted = false, expired = false, mismatch = false;
    for (const QSslError& e : errors) {
        switch (e.error()) {
        case QSslError::CertificateUntrusted:
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        case QSslError::CertificateRejected:
        case QSslError::InvalidCaCertificate:
            untrusted = true;
            break;
        case QSslError::CertificateExpired:
        case QSslError::CertificateNotYetValid:
            expired = true;
            break;
        case QSslError::HostNameMismatch:
            mismatch = true;
            break;
        // Other errors set no flag; if none of the three kinds turns up, the first error's own
        // description is shown.
        default:
            break;
        }
    }
    const QString lead = QStringLiteral("サーバー「%1」の証明書を確認できないため、接続を中止しました。").arg(host);
    if (untrusted) {
        QString text = lead + QStringLiteral("証明書の発行者が信頼されていません。");
        // Without a file for the user's own authorities there is nowhere to point the user to, so
        // the advice is left out.
        if (authorities.file.isEmpty())
            return text;
        const QString file = shortPath(authorities.file);
        text
            += QStringLiteral("自分で運用しているサーバーなら、その認証局の証明書を %1 に追加してください。").arg(file);
        // When the file was not used, the reason follows the advice; otherwise a user who had
        // already added the certificate would not learn why it had no effect.
        if (!authorities.unusedBecause.isEmpty())
            text += QStringLiteral("\n%1 は使いませんでした。%2").arg(file, authorities.unusedBecause);
        return text;
    }
    if (expired)
        return lead + QStringLiteral("証明書の有効期限が切れているか、まだ有効になっていません。");
    if (mismatch)
        return lead + QStringLiteral("証明書の名前がサーバー名「%1」と一致しません。").arg(host);
    if (!errors.isEmpty())
        return lead + errors.first().errorString();
    // Reached with an empty error list, when TLS failed for a reason other than the certificate.
    // Both values go into one arg call, so a "%2" within the host is not replaced by the detail.
    return QStringLiteral("サーバー「%1」と暗号化通信(TLS)を始められませんでした。%2").arg(host, detail);
}

QString tlsNotOffered() { return QStringLiteral("サーバーが暗号化通信(TLS)で応答しませんでした。"); }

QString startTlsRefused(const QByteArray& errLine)
{
    return withServer(QStringLiteral("サーバーが暗号化通信(STLS)の開始を断りました。"), errLine);
}

QString startTlsInjection()
{
    // Takes no server line, so what arrived before encryption is not quoted to the user.
    return QStringLiteral("暗号化通信の開始前に不正なデータが送られてきたため、接続を中止しました。");
}

} // namespace mail::texts
