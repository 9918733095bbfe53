#pragma once

// The outcome of a step: success or the user's failure text (Status), or a value (Result).

#include <QString>

#include <optional>
#include <utility>

namespace mail {

// The outcome of one step: success, or a failure with the text the user sees.
class [[nodiscard]] Status {
public:
    static Status success() { return Status(QString(), false); }
    static Status failure(QString text) { return Status(std::move(text), true); }

    bool ok() const { return !m_failed; }
    const QString& text() const { return m_text; }

private:
    Status(QString text, bool failed)
        : m_text(std::move(text))
        , m_failed(failed)
    {
    }
    QString m_text;
    bool m_failed;
};

// What a step gives: its value, or the failure that kept it from being had.
template <typename T> class [[nodiscard]] Result {
public:
    // Implicit, so that a step says `return count;` or `return status;`.
    Result(T value)
        : m_value(std::move(value))
    {
    }
    // A failure (never a success, which carries no value).
    Result(Status failure)
        : m_status(std::move(failure))
    {
        Q_ASSERT(!m_status.ok());
    }

    bool ok() const { return m_value.has_value(); }
    const Status& status() const { return m_status; }
    // The value; only after ok(), which the optional's own check cannot see.
    T& operator*() { return *m_value; } // NOLINT(bugprone-unchecked-optional-access)
    const T& operator*() const { return *m_value; } // NOLINT(bugprone-unchecked-optional-access)
    T* operator->() { return &*m_value; } // NOLINT(bugprone-unchecked-optional-access)
    const T* operator->() const { return &*m_value; } // NOLINT(bugprone-unchecked-optional-access)

private:
    Status m_status = Status::success();
    std::optional<T> m_value;
};

} // namespace mail
