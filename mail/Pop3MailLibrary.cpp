/*
 * Implements the NMail calls on top of mail::Session objects, kept in a map under integer handles.
 * NMailPop3Connect creates a session and its handle, the login and message calls find it again,
 * and NMailPop3Close or NMailEndWinSock destroys it. Failures of the POP3 calls store their text
 * through fail() and return -1; NMailGetMessage then hands out the latest text. Results go into
 * buffers that the caller has already sized, and longer text is cut to fit.
 */
#include "mail/Pop3MailLibrary.h"

#include "mail/Pop3Session.h"

#include <climits>
#include <cstring>

namespace platform {

namespace {
// Copies text into a caller's buffer without resizing it: at most its size,
// NUL-terminated (QByteArray keeps a NUL after its last byte).
void fillBuffer(QByteArray& buffer, const QByteArray& text, qsizetype limit)
{
    // With a buffer of 10000, a limit of 8192 and a text of 9000, 8192 bytes are copied and the
    // NUL goes to index 8192. A text that fills the whole buffer gets no NUL of its own and relies
    // on the one QByteArray keeps.
    const qsizetype room = qMin(buffer.size(), limit);
    if (room <= 0)
        return;
    const qsizetype n = qMin(text.size(), room);
    char* data = buffer.data();
    std::memcpy(data, text.constData(), n);
    if (n < buffer.size())
        data[n] = '\0';
}
} // namespace

Pop3MailLibrary::Pop3MailLibrary(mail::Options options)
    : m_options(std::move(options))
{
}

Pop3MailLibrary::~Pop3MailLibrary() = default;

// Returns -1 so that callers can fail in one statement. A later success does not clear the text.
int Pop3MailLibrary::fail(const QString& text)
{
    m_lastError = text;
    return -1;
}

// The map keeps ownership; the pointer is good until the handle is closed or the map is cleared.
mail::Session* Pop3MailLibrary::session(int handle) const
{
    const auto it = m_sessions.find(handle);
    return it == m_sessions.end() ? nullptr : it->second.get();
}

int Pop3MailLibrary::NMailInitializeWinSock() { return 0; }

int Pop3MailLibrary::NMailSetOption(int option, int value)
{
    // Option 1 caps how much of each field fillFields() copies. Anything else returns -1 and
    // leaves the last error alone.
    if (option == 1 && value > 0) {
        m_fieldSize = value;
        return 0;
    }
    return -1;
}

int Pop3MailLibrary::NMailEndWinSock()
{
    // Destroys the sessions without calling close() on them. The handle counter runs on, so an old
    // handle does not come to mean a new session.
    m_sessions.clear();
    return 0;
}

int Pop3MailLibrary::NMailPop3Connect(const QByteArray& server)
{
    auto session = std::make_unique<mail::Session>(m_options);
    if (mail::Status s = session->open(server); !s.ok())
        return fail(s.text());
    // Only an opened session gets a handle; a failed one is destroyed on return. Handles count up
    // from 1, so after closing 1 of 1 and 2 the next is 3.
    const int handle = m_nextHandle++;
    m_sessions[handle] = std::move(session);
    return handle;
}

int Pop3MailLibrary::NMailPop3Authenticate(int handle, const QByteArray& userId, const QByteArray& password, int apop)
{
    mail::Session* s = session(handle);
    if (!s)
        return fail(mail::texts::notConnected());
    int count = -1;
    if (mail::Status st = s->login(userId, password, apop != 0, count); !st.ok())
        return fail(st.text());
    return count;
}

int Pop3MailLibrary::fillFields(
    mail::Session& session, QByteArray& subject, QByteArray& date, QByteArray& from, QByteArray& header)
{
    const mail::MessageFields f = session.fields();
    fillBuffer(subject, f.subject, m_fieldSize);
    fillBuffer(date, f.date, m_fieldSize);
    fillBuffer(from, f.from, m_fieldSize);
    fillBuffer(header, f.header, m_fieldSize);
    return 0;
}

int Pop3MailLibrary::NMailPop3GetMailStatus(
    int handle, int number, QByteArray& subject, QByteArray& date, QByteArray& from, QByteArray& header, int)
{
    mail::Session* s = session(handle);
    if (!s)
        return fail(mail::texts::notConnected());
    // Must come before fillFields(): fields() takes no message number and so depends on what was
    // retrieved.
    if (mail::Status st = s->retrieve(number); !st.ok())
        return fail(st.text());
    return fillFields(*s, subject, date, from, header);
}

int Pop3MailLibrary::NMailPop3GetMailSize(int handle, int number)
{
    mail::Session* s = session(handle);
    if (!s)
        return fail(mail::texts::notConnected());
    const qint64 size = s->size(number);
    // A negative size means there is no such message. Stopping at INT_MAX - 1 lets a caller add
    // one byte for a NUL without overflowing an int.
    if (size < 0 || size > m_options.maxMessageSize || size > INT_MAX - 1)
        return fail(size < 0 ? mail::texts::noSuchMessage(number) : mail::texts::messageTooLarge(size));
    return static_cast<int>(size);
}

int Pop3MailLibrary::NMailPop3GetMail(int handle, int number, QByteArray& subject, QByteArray& date, QByteArray& from,
    QByteArray& header, QByteArray& body, int, int)
{
    mail::Session* s = session(handle);
    if (!s)
        return fail(mail::texts::notConnected());
    if (mail::Status st = s->retrieve(number); !st.ok())
        return fail(st.text());
    fillFields(*s, subject, date, from, header);
    // The body is bounded by its own buffer alone, not by m_fieldSize.
    fillBuffer(body, s->message(), body.size());
    return 0;
}

// On entry *size is the room the caller offers, on success the bytes written without the NUL. Bad
// arguments return -1 without replacing the stored text.
int Pop3MailLibrary::NMailGetMessage(int, QByteArray& buffer, int* size)
{
    if (!size || *size <= 0 || buffer.isEmpty())
        return -1;
    const qsizetype room = qMin<qsizetype>(buffer.size(), *size) - 1; // leaves room for the NUL
    QByteArray text = m_lastError.toUtf8();
    if (text.size() > room) {
        // Cut at a character boundary, never inside a UTF-8 sequence.
        qsizetype cut = room;
        // For "abé", 4 bytes in UTF-8, and room for 3, text[3] is a continuation byte, so the cut
        // moves back to 2 and leaves "ab".
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        text.truncate(cut);
    }
    char* data = buffer.data();
    std::memcpy(data, text.constData(), text.size());
    data[text.size()] = '\0';
    *size = static_cast<int>(text.size());
    return 0;
}

int Pop3MailLibrary::NMailPop3Close(int handle)
{
    const auto it = m_sessions.find(handle);
    if (it == m_sessions.end())
        return fail(mail::texts::notConnected());
    // close() comes before the erase, which destroys the session and ends the handle.
    it->second->close();
    m_sessions.erase(it);
    return 0;
}

MailLibrary& systemMailLibrary()
{
    // Built on the first call with default options; every caller shares this one library and its
    // handles.
    static Pop3MailLibrary library;
    return library;
}

} // namespace platform
