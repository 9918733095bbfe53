#pragma once

// Modal message boxes: what one shows and how the user answered it.
#include <QString>

namespace platform {

enum class MessageIcon { None, Information, Question, Warning, Critical };
enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

// A modal message box. The text is always shown as plain text: some texts
// come from mail servers or from the user.
struct MessageBoxRequest {
    QString text;
    QString title;
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButtons::Ok;
    // Yes/No: the button that has the focus when the box opens, which Enter
    // and Space press. No for a question whose Yes must never be given by a
    // key pressed in passing; Yes stays a click or its access key away.
    MessageAnswer defaultButton = MessageAnswer::Yes;
};

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // Shows the box and waits until the user answers it.
    virtual MessageAnswer show(const MessageBoxRequest& request) = 0;
};

} // namespace platform
