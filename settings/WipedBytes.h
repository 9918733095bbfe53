#pragma once

// Bytes that may hold a password or a key, overwritten before their memory is freed.
#include <QByteArray>

namespace settings {

// Owns its bytes and overwrites them with zeros when it goes or is given others,
// so that no secret stays behind in freed memory. Bytes are moved in: the copy
// of an array that another still shares would be copied to be wiped, and the
// shared bytes left as they are.
class WipedBytes {
public:
    WipedBytes() = default;
    explicit WipedBytes(QByteArray&& bytes) noexcept;
    // size zero bytes, to be filled in place.
    static WipedBytes zeros(qsizetype size);
    WipedBytes(WipedBytes&& other) noexcept;
    WipedBytes& operator=(WipedBytes&& other) noexcept;
    WipedBytes(const WipedBytes&) = delete;
    WipedBytes& operator=(const WipedBytes&) = delete;
    ~WipedBytes();

    const QByteArray& bytes() const { return m_bytes; }
    qsizetype size() const { return m_bytes.size(); }
    bool isEmpty() const { return m_bytes.isEmpty(); }
    // The bytes as libsodium and the system's calls take them, to read or to fill.
    unsigned char* data() { return reinterpret_cast<unsigned char*>(m_bytes.data()); }
    const unsigned char* data() const { return reinterpret_cast<const unsigned char*>(m_bytes.constData()); }

    // Hands the bytes over as they are: the caller keeps them from then on.
    QByteArray release();
    void swap(WipedBytes& other) noexcept { m_bytes.swap(other.m_bytes); }

private:
    void wipe();

    QByteArray m_bytes;
};

} // namespace settings
