#include "mailcheck/CheckMail.h"

#include "dialogs/MsgForm.h"

// Until the POP3 check is in place, every check ends as one without a server
// name does: in the no-new-mail notice.
void CheckMail() { showForm<MsgForm>(); }
