// Stand-in until the POP3 client lands: every connection fails.
#include "platform/mail/MailLibrary.h"

#include <cstring>

namespace platform {

namespace {
// Keeps no state: setup, option and close calls return 0, while connecting, logging in and
// fetching return -1 whatever the arguments.
class UnavailableMailLibrary final : public MailLibrary {
public:
    int NMailInitializeWinSock() override { return 0; }
    int NMailSetOption(int, int) override { return 0; }
    int NMailEndWinSock() override { return 0; }
    int NMailPop3Connect(const QByteArray&) override { return -1; }
    int NMailPop3Authenticate(int, const QByteArray&, const QByteArray&, int) override { return -1; }
    int NMailPop3GetMailStatus(int, int, QByteArray&, QByteArray&, QByteArray&, QByteArray&, int) override
    {
        return -1;
    }
    int NMailPop3GetMailSize(int, int) override { return -1; }
    int NMailPop3GetMail(int, int, QByteArray&, QByteArray&, QByteArray&, QByteArray&, QByteArray&, int,
                         int) override
    {
        return -1;
    }
    int NMailGetMessage(int, QByteArray& buffer, int* size) override
    {
        // Makes the buffer read as an empty C string; later bytes and *size stay unchanged. The
        // checks keep index 0 in range and skip a null size.
        if (buffer.size() > 0 && size && *size > 0)
            buffer[0] = '\0';
        return 0;
    }
    int NMailPop3Close(int) override { return 0; }
};
} // namespace

MailLibrary& systemMailLibrary()
{
    // Built on the first call; every caller shares this one object, so the reference outlives the
    // call.
    static UnavailableMailLibrary lib;
    return lib;
}

} // namespace platform
