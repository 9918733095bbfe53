#include "mail/MailClient.h"

#include "platform/Services.h"

namespace mail {

MailClient& mailClient() { return platform::seam<MailClient>("the mail client"); }

void fetchEveryMessage(MailSession& session, int count, const EachMessage& each)
{
    if (!each) {
        for (int number = 1; number <= count; ++number) {
            qint64 size = 0;
            (void)session.retrieve(number, size);
        }
        return;
    }
    for (int number = 1; number <= count; ++number) {
        QByteArray message;
        const Status status = session.fetch(number, message);
        if (each)
            each(number, status, message);
    }
}

} // namespace mail
