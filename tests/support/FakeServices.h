#pragma once

#include "platform/Beeper.h"
#include "platform/Browser.h"
#include "platform/Clock.h"
#include "platform/MessageBoxes.h"
#include "platform/RandomSource.h"
#include "platform/Services.h"
#include "platform/WindowPlacement.h"

#include <QList>
#include <QQueue>
#include <QStringList>
#include <functional>

// Fakes of the platform services. A test creates a FakeServices and every
// platform call of the system goes to these fakes while it lives; the dial-up
// connections and the mail client are installed by the tests that need them.

class FakeMessageBoxes final : public platform::MessageBoxes {
public:
    // Answers to give, first in first out; Ok (or Yes) when none is queued.
    QQueue<platform::MessageAnswer> answers;
    QList<platform::MessageBoxRequest> shown;
    // Runs while a box is "open", before it is answered.
    std::function<void(const platform::MessageBoxRequest&)> whileOpen;

    platform::MessageAnswer show(const platform::MessageBoxRequest& r) override;
};

class FakeBeeper final : public platform::Beeper {
public:
    int beeps = 0;
    void beep() override { ++beeps; }
};

class FakeRandom final : public platform::RandomSource {
public:
    // Fractions to return in order; when they run out, the sequence repeats.
    QList<double> fractions { 0.0 };
    int draws = 0;
    double nextFraction() override { return fractions.at(draws++ % fractions.size()); }
};

class FakeClock final : public platform::Clock {
public:
    QTime now { 12, 34, 56 };
    QTime currentTime() const override { return now; }
    QString formatTimeOfDay(QTime t) const override { return t.toString(QStringLiteral("HH:mm:ss")); }
};

class FakeBrowser final : public platform::Browser {
public:
    QList<QUrl> opened;
    bool open(const QUrl& address) override
    {
        opened.append(address);
        return true;
    }
};

class FakeWindowPlacement final : public platform::WindowPlacement {
public:
    struct Call {
        QWidget* window;
        bool on;
    };
    QList<Call> calls;
    bool setAlwaysOnTop(QWidget* w, bool on) override
    {
        calls.append({ w, on });
        return true;
    }

    struct BringToFront {
        QWidget* window;
        QByteArray startupId;
        quint32 timestamp;
    };
    QList<BringToFront> broughtToFront;
    bool bringToFront(QWidget* w, const QByteArray& startupId, quint32 timestamp) override
    {
        broughtToFront.append({ w, startupId, timestamp });
        return true;
    }
};

struct FakeServices {
    FakeMessageBoxes boxes;
    FakeBeeper beeper;
    FakeRandom random;
    FakeClock clock;
    FakeBrowser browser;
    FakeWindowPlacement placement;

private:
    platform::ScopedSeam<platform::MessageBoxes> m_boxes { boxes };
    platform::ScopedSeam<platform::Beeper> m_beeper { beeper };
    platform::ScopedSeam<platform::RandomSource> m_random { random };
    platform::ScopedSeam<platform::Clock> m_clock { clock };
    platform::ScopedSeam<platform::Browser> m_browser { browser };
    platform::ScopedSeam<platform::WindowPlacement> m_placement { placement };
};
