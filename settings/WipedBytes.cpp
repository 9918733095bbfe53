// Overwriting secret bytes with zeros where the compiler cannot leave it out.
#include "settings/WipedBytes.h"

#include <sodium.h>

#include <utility>

namespace settings {

WipedBytes::WipedBytes(QByteArray&& bytes) noexcept
    : m_bytes(std::move(bytes))
{
}

WipedBytes WipedBytes::zeros(qsizetype size) { return WipedBytes(QByteArray(size, '\0')); }

// The source is left empty, so its destructor has nothing to wipe.
WipedBytes::WipedBytes(WipedBytes&& other) noexcept
    : m_bytes(std::exchange(other.m_bytes, QByteArray()))
{
}

WipedBytes& WipedBytes::operator=(WipedBytes&& other) noexcept
{
    // Without this check, moving an object onto itself would wipe the bytes it should keep.
    if (this != &other) {
        wipe();
        m_bytes = std::exchange(other.m_bytes, QByteArray());
    }
    return *this;
}

WipedBytes::~WipedBytes() { wipe(); }

// Nothing is wiped here; overwriting the bytes becomes the caller's task.
QByteArray WipedBytes::release() { return std::exchange(m_bytes, QByteArray()); }

void WipedBytes::wipe()
{
    // Must come before clear(), which gives up the memory still holding the secret.
    if (!m_bytes.isEmpty())
        sodium_memzero(m_bytes.data(), size_t(m_bytes.size()));
    m_bytes.clear();
}

} // namespace settings
