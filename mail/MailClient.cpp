#include "mail/MailClient.h"

#include "platform/Services.h"

namespace mail {

MailClient& mailClient() { return platform::seam<MailClient>("the mail client"); }

void fetchEveryMessage(MailSession& session, int count, const EachMessage& each)
{
    for (int number = 1; number <= count; ++number) {
        QByteArray message;
        const Status status = session.fetch(number, message);
        if (each)
            each(number, status, message);
    }
}

} // namespace mail
