/*
 * Forwards every call to the platform::MailLibrary that mail() supplies, passing the arguments on
 * as they come and returning the library's result unchanged. No state is kept here, so handles,
 * error text and buffer contents belong to the library behind the interface. The handle that
 * NMailPop3Connect returns is what the later POP3 calls take.
 */
#include "platform/Services.h"
#include "mail/MailLibrary.h"

namespace {
// Asked again on each forwarded call rather than kept in a static, so this file holds no reference
// that could outlast the library.
platform::MailLibrary& mail() { return platform::seam<platform::MailLibrary>("the mail library"); }
} // namespace

int NMailInitializeWinSock() { return mail().NMailInitializeWinSock(); }
int NMailSetOption(int option, int value) { return mail().NMailSetOption(option, value); }
int NMailEndWinSock() { return mail().NMailEndWinSock(); }
int NMailPop3Connect(const QByteArray& server) { return mail().NMailPop3Connect(server); }
int NMailPop3Authenticate(int handle, const QByteArray& userId, const QByteArray& password, int apop)
{
    return mail().NMailPop3Authenticate(handle, userId, password, apop);
}
int NMailPop3GetMailStatus(int handle, int number, QByteArray& subject, QByteArray& date, QByteArray& from,
                           QByteArray& header, int flag)
{
    return mail().NMailPop3GetMailStatus(handle, number, subject, date, from, header, flag);
}
int NMailPop3GetMailSize(int handle, int number) { return mail().NMailPop3GetMailSize(handle, number); }
int NMailPop3GetMail(int handle, int number, QByteArray& subject, QByteArray& date, QByteArray& from,
                     QByteArray& header, QByteArray& body, int flag, int flag2)
{
    return mail().NMailPop3GetMail(handle, number, subject, date, from, header, body, flag, flag2);
}
int NMailGetMessage(int code, QByteArray& buffer, int* size) { return mail().NMailGetMessage(code, buffer, size); }
int NMailPop3Close(int handle) { return mail().NMailPop3Close(handle); }
