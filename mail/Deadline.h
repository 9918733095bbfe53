#pragma once

// A moment that a wait may not pass, and what the user is told when it does.

#include <QString>

#include <chrono>

namespace mail {

using Clock = std::chrono::steady_clock;

struct Deadline {
    Clock::time_point at;
    QString passedText;

    // The one that comes first; on a tie the second (the wider bound, by
    // custom: a reply's deadline that meets the whole check's is the check's).
    // A copy, so that it outlives a temporary passed in.
    static Deadline earlier(const Deadline& first, const Deadline& second)
    {
        return first.at < second.at ? first : second;
    }
};

} // namespace mail
