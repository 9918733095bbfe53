#pragma once

// One mail check, run to its end inside the caller (the check-mail icon's click).
void CheckMail();
