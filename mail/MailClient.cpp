/*
 * Gives callers the process's mail client, fetched from platform::seam.
 */
#include "mail/MailClient.h"

#include "platform/Services.h"

namespace mail {

MailClient& mailClient() { return platform::seam<MailClient>("the mail client"); }

} // namespace mail
