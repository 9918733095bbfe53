#pragma once

#include <QByteArray>

namespace platform {

// The mail library: a POP3 client reached through a handful of calls.
// Texts go in as 8-bit UTF-8 bytes. Buffers belong to the caller: the library
// fills them in place, never past their size, and never resizes them.
class MailLibrary {
public:
    virtual ~MailLibrary() = default;

    // Prepares the library; 0 on success.
    virtual int NMailInitializeWinSock() = 0;
    // Option 1 sets the size of the field buffers that callers pass in.
    virtual int NMailSetOption(int option, int value) = 0;
    // Ends the library; no call follows it.
    virtual int NMailEndWinSock() = 0;

    // Connects to a POP3 server: a handle, or -1 on failure.
    virtual int NMailPop3Connect(const QByteArray& server) = 0;
    // Logs in (APOP when apop is not 0): the message count, below 0 on failure.
    virtual int NMailPop3Authenticate(int handle, const QByteArray& userId, const QByteArray& password, int apop) = 0;
    // Fills the fields of message number (1-based): subject, date, from, the
    // whole header. Below 0 on failure.
    virtual int NMailPop3GetMailStatus(int handle, int number, QByteArray& subject, QByteArray& date,
                                       QByteArray& from, QByteArray& header, int flag) = 0;
    // The size of message number in bytes, -1 on failure or an implausible size.
    virtual int NMailPop3GetMailSize(int handle, int number) = 0;
    // Fills the fields and the whole message into body. Below 0 on failure.
    virtual int NMailPop3GetMail(int handle, int number, QByteArray& subject, QByteArray& date, QByteArray& from,
                                 QByteArray& header, QByteArray& body, int flag, int flag2) = 0;
    // Copies the text of the last error, NUL-terminated, into buffer (at most
    // *size bytes, the NUL included).
    virtual int NMailGetMessage(int code, QByteArray& buffer, int* size) = 0;
    // Ends the session and closes the connection.
    virtual int NMailPop3Close(int handle) = 0;
};

// Our own POP3 client.
MailLibrary& systemMailLibrary();

} // namespace platform

// The library's calls as the rest of the system writes them.
int NMailInitializeWinSock();
int NMailSetOption(int option, int value);
int NMailEndWinSock();
int NMailPop3Connect(const QByteArray& server);
int NMailPop3Authenticate(int handle, const QByteArray& userId, const QByteArray& password, int apop);
int NMailPop3GetMailStatus(int handle, int number, QByteArray& subject, QByteArray& date, QByteArray& from,
                           QByteArray& header, int flag);
int NMailPop3GetMailSize(int handle, int number);
int NMailPop3GetMail(int handle, int number, QByteArray& subject, QByteArray& date, QByteArray& from,
                     QByteArray& header, QByteArray& body, int flag, int flag2);
int NMailGetMessage(int code, QByteArray& buffer, int* size);
int NMailPop3Close(int handle);
